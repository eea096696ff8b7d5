#pragma once
// Everything in which receipts and payments differ, in one table, so the
// line store, the allocation, the voucher routes and the vouchers other
// documents book are each written once for both. These texts are the only
// table and column names the voucher code joins into SQL.
#include <string_view>

#include "documents/numbering/doc_numbers.hpp"
#include "engines/voucher_kinds/line_kind_sql.hpp"
#include "platform/doc_tables/doc_tables.hpp"

namespace mervane::voucher_kinds {

struct VoucherTables {
    std::string_view header;       // receipts
    std::string_view lines;        // receipt_lines
    std::string_view alloc;        // receipt_allocations
    std::string_view voucher_col;  // receipt_id
    std::string_view orders;       // sale_orders
    std::string_view order_col;    // sale_order_id
    std::string_view type_col;     // receipt_type
    std::string_view party_col;    // customer_id (of the orders)
    std::string_view party_type;   // "customer": the party whose orders the voucher pays
    std::string_view party_table;  // customers: opening debt of that party
    std::string_view other_type;   // "supplier": the type whose tagged vouchers move the other table
    std::string_view other_table;  // suppliers
    std::string_view order_missing;
    std::string_view order_of_other_party;
    std::string_view over_debt_head;  // "Số tiền vượt công nợ còn lại của đơn (còn phải thu "
    std::string_view over_debt_mid;   // ", thu "
    bool auto_credit = false;         // the allocation table has auto_credit
    VoucherKind kind = VoucherKind::receipt;
    // The voucher as a document: its table (ref type, number and date
    // columns), its number series and the names its texts give it.
    const doc_tables::DocTable* doc = nullptr;         // &kReceipts
    const numbering::NumberSeries* numbers = nullptr;  // &kReceiptNumbers
    std::string_view label;                            // "Phiếu thu"
    std::string_view noun;                             // "phiếu thu"
    std::string_view default_type;                     // "customer": the type of a body that names none
    // +1: the voucher brings money into its account (a receipt); -1: it
    // takes money out, so its saves ask the negative-balance question and a
    // supplier's payment the overpay question.
    double money_sign = 1;
    // The order of the checks before a save's transaction. A receipt checks
    // its header code before anything is read, and on create its closed
    // month before its lines; a payment checks its type and code after the
    // stored voucher is read (a deposit's payment never gets there), and
    // its month after its lines.
    bool header_checks_first = true;
};

inline constexpr VoucherTables kReceiptTables{
    "receipts",
    "receipt_lines",
    "receipt_allocations",
    "receipt_id",
    "sale_orders",
    "sale_order_id",
    "receipt_type",
    "customer_id",
    "customer",
    "customers",
    "supplier",
    "suppliers",
    "Đơn bán gắn với phiếu thu không tồn tại",
    "Đơn bán được gắn không thuộc khách hàng của phiếu thu — chọn đúng khách của đơn.",
    "Số tiền vượt công nợ còn lại của đơn (còn phải thu ",
    ", thu ",
    true,
    VoucherKind::receipt,
    &doc_tables::kReceipts,
    &numbering::kReceiptNumbers,
    "Phiếu thu",
    "phiếu thu",
    "customer",
    1,
    true,
};

inline constexpr VoucherTables kPaymentTables{
    "payments",
    "payment_lines",
    "payment_allocations",
    "payment_id",
    "purchase_orders",
    "purchase_order_id",
    "payment_type",
    "supplier_id",
    "supplier",
    "suppliers",
    "customer",
    "customers",
    "Đơn mua gắn với phiếu chi không tồn tại",
    "Đơn mua được gắn không thuộc nhà cung cấp của phiếu chi — chọn đúng NCC của đơn.",
    "Số tiền vượt công nợ còn lại của đơn (còn phải trả ",
    ", chi ",
    false,
    VoucherKind::payment,
    &doc_tables::kPayments,
    &numbering::kPaymentNumbers,
    "Phiếu chi",
    "phiếu chi",
    "supplier",
    -1,
    false,
};

inline const VoucherTables& voucher_tables(VoucherKind kind) {
    return kind == VoucherKind::receipt ? kReceiptTables : kPaymentTables;
}

}  // namespace mervane::voucher_kinds
