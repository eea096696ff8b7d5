#pragma once
// Request bodies of the customer routes; the answers are built as JSON values
// by the partner routes (keys in ascending byte order).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::customers_api {

struct CreateCustomerRequest {
    std::optional<std::string> code;
    std::string name;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> tax_code;
    std::optional<std::string> customer_group_id;
    std::optional<std::string> sales_employee_id;
    std::optional<double> credit_limit;
    std::optional<std::int32_t> credit_days;  // the column's 32 bits: a larger number is refused, never cut
    std::optional<double> opening_balance;
    std::optional<std::int64_t> opening_balance_date;
    std::optional<bool> no_credit;
    std::optional<std::string> note;
};
MERVANE_RECORD(CreateCustomerRequest,
               (code, name, address, phone, email, tax_code, customer_group_id, sales_employee_id, credit_limit,
                credit_days, opening_balance, opening_balance_date, no_credit, note))

// A patch: absent or null keeps the stored value, except the date, which null clears.
struct UpdateCustomerRequest {
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> tax_code;
    std::optional<std::string> customer_group_id;
    std::optional<std::string> sales_employee_id;
    std::optional<double> credit_limit;
    std::optional<std::int32_t> credit_days;
    std::optional<double> opening_balance;
    std::optional<std::optional<std::int64_t>> opening_balance_date;
    std::optional<bool> no_credit;
    std::optional<std::string> note;
    std::optional<bool> is_active;
};
MERVANE_RECORD(UpdateCustomerRequest,
               (code, name, address, phone, email, tax_code, customer_group_id, sales_employee_id, credit_limit,
                credit_days, opening_balance, opening_balance_date, no_credit, note, is_active))

// The query of /api/customer-name-check.
struct CustomerNameCheckQuery {
    std::optional<std::string> name;
};
MERVANE_RECORD(CustomerNameCheckQuery, (name))

}  // namespace mervane::handlers::customers_api
