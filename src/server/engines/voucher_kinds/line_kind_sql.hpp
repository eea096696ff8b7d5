#pragma once
// How a receipt or payment row is read as business lines: the SQL expressions
// that give the kind of its one mirror line and whether that line moves the
// partner's debt. The voucher handlers, the mirror trigger and the backfill of
// old vouchers all use these, so a voucher gets the same line whichever path
// wrote it.
#include <string>
#include <string_view>

namespace mervane::voucher_kinds {

enum class VoucherKind { receipt, payment };

// TRUE when the row's amount counts in the partner's debt: no expense code
// (NULL or empty), or the fee is marked as a debt (fee_affects_debt, NULL =
// FALSE), or the description carries #TANGNO / #GIAMNO in any letter case.
// `row` is the SQL alias of the voucher row (NEW, h, ...).
std::string voucher_line_affects_debt_sql(std::string_view row);

// A CASE expression over the row giving 'debt', 'income' (receipts),
// 'expense' (payments) or 'other'. `party_column` is receipt_type or
// payment_type.
std::string voucher_line_kind_sql(VoucherKind kind, std::string_view row, std::string_view party_column);

}  // namespace mervane::voucher_kinds
