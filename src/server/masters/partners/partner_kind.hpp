#pragma once
// Customers and suppliers are twins: the same record shape, the same routes,
// the same rules, over their own tables and with their own words. A
// PartnerKind holds everything in which the two differ; the routes of
// partner_routes.hpp are written once over it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::partners {

struct PartnerKind;
const PartnerKind& customer_kind();
const PartnerKind& supplier_kind();

// A partner write after the body was decoded: every member optional; the
// customer-only members are ignored for suppliers.
struct PartnerInput {
    std::optional<std::string> code, name, address, phone, email, tax_code, group_id, sales_employee_id, note;
    std::optional<double> credit_limit, opening_balance;
    // 32 bits, like the column: a larger number is refused by the body reader.
    std::optional<std::int32_t> credit_days;
    // Absent: keep; engaged and empty (JSON null): clear.
    std::optional<std::optional<std::int64_t>> opening_balance_date;
    std::optional<bool> no_credit, is_active;
};

}  // namespace mervane::partners
