/*
 * Defines the shapes that payment data takes on its way in and out: a create body, the list
 * filters and one result row. Each struct is followed by a MERVANE_RECORD list that repeats its
 * members for the JSON and query codecs, so a new member belongs in both places. In the read
 * handlers a query fills PaymentListQuery, and each database row becomes a PaymentRow before it is
 * encoded.
 */
#pragma once
// Request and row records of /api/payments. The payment body is read as a
// generic value first: the confirmation flags and the version stamp sit
// beside this record, read leniently, and the record is mapped from the value.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_codec.hpp"
#include "core/record.hpp"
#include "voucher_lines/voucher_lines.hpp"

namespace mervane::handlers::payments {

struct CreatePaymentRequest {
    std::optional<std::int64_t> payment_date;
    std::optional<std::string> payment_type;
    std::optional<std::string> entity_id;
    // A plain string, unlike the optional ids around it, and not marked as defaulted in the member
    // rule below.
    std::string account_id;
    std::optional<std::string> expense_code_id;
    double amount = 0;
    std::optional<std::string> description;
    std::optional<std::string> purchase_order_id;
    std::optional<std::string> payee;
    std::optional<bool> is_opening_balance;
    std::optional<std::vector<std::string>> allocate_to_orders;
    std::optional<std::vector<voucher_lines::VoucherLineInput>> lines;
};
MERVANE_RECORD(CreatePaymentRequest, (payment_date, payment_type, entity_id, account_id, expense_code_id, amount,
                                      description, purchase_order_id, payee, is_opening_balance, allocate_to_orders,
                                      lines))

constexpr core::MemberRule mervane_member_rule(const CreatePaymentRequest*, std::string_view member) {
    // Only amount is marked as defaulted, and its initial value is 0. The unnamed pointer
    // parameter carries no data; its type picks this overload for the record.
    core::MemberRule rule;
    rule.defaulted = member == "amount";
    return rule;
}

// Every member is optional: list_payments adds a condition only for the filters that are present,
// so an empty query lists all payments.
struct PaymentListQuery {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<std::string> account_id;
    std::optional<std::string> payment_type;
    std::optional<std::string> entity_id;
    std::optional<std::string> expense_code_id;
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(PaymentListQuery, (page, limit, search, account_id, payment_type, entity_id, expense_code_id, from_date,
                                  to_date, sort_by, sort_dir))

struct PaymentRow {
    std::string id;
    std::string payment_no;
    std::int64_t payment_date = 0;
    std::string payment_type;
    std::optional<std::string> entity_id;
    std::optional<std::string> entity_name;
    std::string account_id;
    std::optional<std::string> account_name;
    std::optional<std::string> expense_code_id;
    // Either the name of the payment's own expense code or, when there is none, the names from its
    // lines joined by commas.
    std::optional<std::string> expense_code_name;
    double amount = 0;
    std::optional<std::string> description;
    std::optional<std::string> purchase_order_id;
    std::optional<std::string> purchase_order_no;
    std::optional<std::string> created_by;
    std::int64_t created_at = 0;
    std::optional<std::string> payee;
    bool is_opening_balance = false;
    // The initial 1 does not survive a database read: payment_row_from overwrites it with the
    // counted lines, which can be 0.
    std::int64_t line_count = 1;
};
MERVANE_RECORD(PaymentRow, (id, payment_no, payment_date, payment_type, entity_id, entity_name, account_id,
                            account_name, expense_code_id, expense_code_name, amount, description, purchase_order_id,
                            purchase_order_no, created_by, created_at, payee, is_opening_balance, line_count))

}  // namespace mervane::handlers::payments
