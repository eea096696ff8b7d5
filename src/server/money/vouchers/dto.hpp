/*
 * Plain records that carry voucher data between HTTP and the voucher code: create bodies, list and
 * confirm queries, and the header rows of the lists. Each struct is followed by a MERVANE_RECORD
 * list of its members, and the two must be kept in step by hand. The create bodies also have a
 * mervane_member_rule overload, which sets how single members are treated. Optional members keep
 * "not given" apart from an empty text, zero or false.
 */
#pragma once
// Request and row records of /api/receipts and /api/payments. The payment
// body is read as a generic value first: the confirmation flags and the
// version stamp sit beside its record, read leniently, and the record is
// mapped from the value.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "money/voucher_lines/voucher_lines.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/record.hpp"

namespace mervane::handlers::vouchers_api {

// POST /api/receipts and PUT /api/receipts/:id (the update needs the whole
// record too). confirm_negative_balance and expected_updated_at serve the
// update and are read as strictly as every other member.
struct CreateReceiptRequest {
    // Optional, so a body without a date can be told from one that gives zero.
    std::optional<std::int64_t> receipt_date;
    std::optional<std::string> receipt_type;
    std::optional<std::string> entity_id;
    // Neither optional nor marked as defaulted in the rule below, unlike the other members.
    std::string account_id;
    // The initial 0 is what stays when the body has no amount, which the rule below marks as
    // defaulted.
    double amount = 0;
    std::optional<std::string> description;
    std::optional<std::string> sale_order_id;
    std::optional<std::string> payee;
    std::optional<bool> is_opening_balance;
    std::optional<std::string> expense_code_id;
    // A list that is absent and a list that is empty are different values here; code that reads it
    // must choose how to treat each.
    std::optional<std::vector<std::string>> allocate_to_orders;
    std::optional<bool> confirm_negative_balance;
    // The lines are records of their own, shared with payments. The single order and expense code
    // above stand beside them for a body without lines.
    std::optional<std::vector<voucher_lines::VoucherLineInput>> lines;
    std::optional<std::int64_t> expected_updated_at;
};
MERVANE_RECORD(CreateReceiptRequest, (receipt_date, receipt_type, entity_id, account_id, amount, description,
                                      sale_order_id, payee, is_opening_balance, expense_code_id, allocate_to_orders,
                                      confirm_negative_balance, lines, expected_updated_at))

constexpr core::MemberRule mervane_member_rule(const CreateReceiptRequest*, std::string_view member) {
    // The unnamed pointer only picks the overload for this record and is not read. Members are
    // matched by the text of their name, so renaming amount in the struct means changing it here
    // as well.
    core::MemberRule rule;
    rule.defaulted = member == "amount";
    return rule;
}

// The filter by type bears the kind's own name here, while the shared VoucherListFilter calls it
// voucher_type. Receipts have no expense code filter, unlike payments.
struct ReceiptListQuery {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<std::string> account_id;
    std::optional<std::string> receipt_type;
    std::optional<std::string> entity_id;
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(ReceiptListQuery,
               (page, limit, search, account_id, receipt_type, entity_id, from_date, to_date, sort_by, sort_dir))

// DELETE /api/receipts/:id
struct ReceiptConfirmQuery {
    // Absent and false are distinct values, so the reader has to settle what absence means.
    std::optional<bool> confirm_negative_balance;
};
MERVANE_RECORD(ReceiptConfirmQuery, (confirm_negative_balance))

struct ReceiptRow {
    // The names beside the ids (entity, account, order) are optional, because a row may have no
    // such reference or none that can be found.
    std::string id;
    std::string receipt_no;
    std::int64_t receipt_date = 0;
    std::string receipt_type;
    std::optional<std::string> entity_id;
    std::optional<std::string> entity_name;
    std::string account_id;
    std::optional<std::string> account_name;
    double amount = 0;
    std::optional<std::string> description;
    std::optional<std::string> sale_order_id;
    std::optional<std::string> sale_order_no;
    std::optional<std::string> created_by;
    std::int64_t created_at = 0;
    std::optional<std::string> payee;
    bool is_opening_balance = false;
    std::optional<std::string> expense_code_id;
    // Starts at 1, the count of a simple voucher, until a row's own count is set.
    std::int64_t line_count = 1;
};
MERVANE_RECORD(ReceiptRow, (id, receipt_no, receipt_date, receipt_type, entity_id, entity_name, account_id,
                            account_name, amount, description, sale_order_id, sale_order_no, created_by, created_at,
                            payee, is_opening_balance, expense_code_id, line_count))

struct CreatePaymentRequest {
    // Differs from the receipt body in its order, which is a purchase order, and in having no
    // confirmation flag or stamp of its own.
    std::optional<std::int64_t> payment_date;
    std::optional<std::string> payment_type;
    std::optional<std::string> entity_id;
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
MERVANE_RECORD(CreatePaymentRequest,
               (payment_date, payment_type, entity_id, account_id, expense_code_id, amount, description,
                purchase_order_id, payee, is_opening_balance, allocate_to_orders, lines))

constexpr core::MemberRule mervane_member_rule(const CreatePaymentRequest*, std::string_view member) {
    // The same rule as for receipts, repeated because the overload is chosen by record type;
    // without it amount would not be marked as defaulted for payments.
    core::MemberRule rule;
    rule.defaulted = member == "amount";
    return rule;
}

// list_payments copies these members one by one into VoucherListFilter by position. A new filter
// therefore needs a place in both structs and in that call.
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
    // Filled by payment_row_from from the columns of kPaymentRowSql, whose aliases have the same
    // names as these members.
    std::string id;
    std::string payment_no;
    std::int64_t payment_date = 0;
    std::string payment_type;
    std::optional<std::string> entity_id;
    // Null when the payment's type is neither customer nor supplier, even if entity_id is set.
    std::optional<std::string> entity_name;
    std::string account_id;
    std::optional<std::string> account_name;
    std::optional<std::string> expense_code_id;
    // May hold several names joined by commas while expense_code_id is null, when the codes stand
    // on the lines.
    std::optional<std::string> expense_code_name;
    double amount = 0;
    std::optional<std::string> description;
    std::optional<std::string> purchase_order_id;
    std::optional<std::string> purchase_order_no;
    std::optional<std::string> created_by;
    std::int64_t created_at = 0;
    std::optional<std::string> payee;
    bool is_opening_balance = false;
    std::int64_t line_count = 1;
};
// payment_row_json encodes through this list, so a member set on the struct but left out here
// would not reach the answer.
MERVANE_RECORD(PaymentRow, (id, payment_no, payment_date, payment_type, entity_id, entity_name, account_id,
                            account_name, expense_code_id, expense_code_name, amount, description, purchase_order_id,
                            purchase_order_no, created_by, created_at, payee, is_opening_balance, line_count))

}  // namespace mervane::handlers::vouchers_api
