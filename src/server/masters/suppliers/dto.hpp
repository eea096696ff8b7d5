#pragma once
// Request bodies of the supplier routes; the answers are built as JSON values
// by the partner routes (keys in ascending byte order).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::suppliers_api {

struct CreateSupplierRequest {
    std::optional<std::string> code;
    std::string name;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> tax_code;
    std::optional<std::string> supplier_group_id;
    std::optional<double> credit_limit;
    std::optional<std::int32_t> credit_days;  // the column's 32 bits: a larger number is refused, never cut
    std::optional<double> opening_balance;
    std::optional<std::int64_t> opening_balance_date;
    std::optional<std::string> note;
};
MERVANE_RECORD(CreateSupplierRequest, (code, name, address, phone, email, tax_code, supplier_group_id, credit_limit,
                                       credit_days, opening_balance, opening_balance_date, note))

// A patch: absent or null keeps the stored value, except the date, which null clears.
struct UpdateSupplierRequest {
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> tax_code;
    std::optional<std::string> supplier_group_id;
    std::optional<double> credit_limit;
    std::optional<std::int32_t> credit_days;
    std::optional<double> opening_balance;
    std::optional<std::optional<std::int64_t>> opening_balance_date;
    std::optional<std::string> note;
    std::optional<bool> is_active;
};
MERVANE_RECORD(UpdateSupplierRequest, (code, name, address, phone, email, tax_code, supplier_group_id, credit_limit,
                                       credit_days, opening_balance, opening_balance_date, note, is_active))

}  // namespace mervane::handlers::suppliers_api
