#pragma once
// The business lines of a receipt or payment: the line as a client sends it,
// the normalized line the rest of the program stores and allocates, and the
// rule that gives every line its kind. A line's kind and its affects_debt flag
// are always derived here, never taken from the client, so the debt figures
// of the whole program (which sum only debt-affecting lines) cannot be moved
// by a client that labels a line differently.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/voucher_kinds/line_kind_sql.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/record.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::voucher_lines {

// One element of a request's `lines`. `kind` is read as a second name of
// line_kind (giving both is a duplicate). A receipt line uses sale_order_id,
// a payment line purchase_order_id; the other key is read and ignored.
struct VoucherLineInput {
    std::optional<std::string> line_kind;
    std::optional<std::string> expense_code_id;
    double amount = 0;
    std::optional<std::string> sale_order_id;
    std::optional<std::string> purchase_order_id;
    std::optional<std::vector<std::string>> allocate_to_orders;
    std::optional<std::string> note;
};
MERVANE_RECORD(VoucherLineInput,
               (line_kind, expense_code_id, amount, sale_order_id, purchase_order_id, allocate_to_orders, note))

constexpr core::MemberRule mervane_member_rule(const VoucherLineInput*, std::string_view member) {
    core::MemberRule rule;
    rule.may_end_array = true;
    if (member == "line_kind") rule.alias = "kind";
    if (member == "amount") rule.defaulted = true;
    return rule;
}

// A normalized line. Only a debt-affecting line carries an order or an
// allocation list; allocate_to_orders is never an empty list.
struct VoucherLine {
    std::string id;  // empty until saved
    std::string line_kind;
    std::optional<std::string> expense_code_id;
    std::optional<std::string> order_id;
    std::optional<std::vector<std::string>> allocate_to_orders;
    std::optional<std::string> note;
    double amount = 0;
    bool affects_debt = false;
};

// A voucher's debt tag: "#TANGNO" raises a debt without real money,
// "#GIAMNO" lowers it. Found in the upper-cased description, "#TANGNO" first.
enum class DebtTag { none, increase, decrease };
DebtTag debt_tag(const std::optional<std::string>& description);

// "customer" and "supplier", exactly.
bool is_party_type(std::string_view voucher_type) noexcept;

// The trimmed text, nothing when only white space is left.
std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& text);

// "debt", "income" (receipts), "expense" (payments) or "other".
std::string voucher_line_kind(voucher_kinds::VoucherKind kind, std::string_view voucher_type,
                              const std::optional<std::string>& expense_code, bool affects_debt);

// The one line of a voucher sent without lines, made from its header.
VoucherLine header_voucher_line(voucher_kinds::VoucherKind kind, std::string_view voucher_type,
                                const std::optional<std::string>& expense_code, double amount,
                                const std::optional<std::string>& order_id,
                                const std::optional<std::vector<std::string>>& allocate_to_orders,
                                bool fee_affects_debt, bool tagged);

// Checks and normalizes request lines in order; every refusal is AppError
// BadRequest "Dòng n: …". Looks coded lines up in expense_codes on `db`.
std::vector<VoucherLine> validate_voucher_lines(db::Session& db, voucher_kinds::VoucherKind kind,
                                                std::string_view voucher_type,
                                                const std::vector<VoucherLineInput>& lines, bool fee_affects_debt,
                                                bool tagged);

// The header fields the line preparation reads of a receipt or payment body.
struct LineRequest {
    const std::optional<std::vector<VoucherLineInput>>* lines = nullptr;
    const std::optional<std::string>* expense_code_id = nullptr;
    double amount = 0;
    const std::optional<std::vector<std::string>>* allocate_to_orders = nullptr;
};

// The lines of a voucher being saved: its own lines, or the header line when
// it has none. Receipts with lines must be of a known receipt type.
std::vector<VoucherLine> prepare_voucher_lines(db::Session& db, voucher_kinds::VoucherKind kind,
                                               std::string_view voucher_type,
                                               const std::optional<std::string>& header_order_id,
                                               const LineRequest& request, bool fee_affects_debt, DebtTag tag);

// Line positions (from 0) in allocation order: lines with an order, then
// lines with an allocation list, then the rest, each group in list order.
std::vector<std::size_t> voucher_line_order(const std::vector<VoucherLine>& lines);

// The sum of the line amounts; BadRequest when it is not a finite number
// (each line may be finite while their sum overflows).
double voucher_total(const std::vector<VoucherLine>& lines);

// The debt amount of all debt-affecting lines when one of them has no order;
// nothing otherwise (no supplier-overpay question is asked then).
std::optional<double> unlinked_debt_total(const std::vector<VoucherLine>& lines);

}  // namespace mervane::voucher_lines
