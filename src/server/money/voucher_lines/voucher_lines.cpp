/*
 * Turns a voucher request into the lines to store and holds the rules for kinds, debt and totals.
 * prepare_voucher_lines chooses the route: header_voucher_line builds a single line from the
 * header values, or validate_voucher_lines checks the lines of the request one by one. Both routes
 * settle affects_debt first and then derive line_kind from it, so that order has to stay. The
 * functions at the end work on finished lines and need no database.
 */
#include "money/voucher_lines/voucher_lines.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "engines/debt/debt_tags.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::voucher_lines {

using core::AppError;

namespace {

constexpr db::NamedStatement kVoucherLinesValidateExpenseCode{"voucher_lines.validate_expense_code",
                                                              "SELECT id FROM expense_codes WHERE id = $1"};

// These words double as line kinds: validate_voucher_lines uses the same text as the default for a
// line with a code.
std::string_view voucher_direction_kind(voucher_kinds::VoucherKind kind) {
    return kind == voucher_kinds::VoucherKind::receipt ? "income" : "expense";
}
std::string_view voucher_code_label(voucher_kinds::VoucherKind kind) {
    return kind == voucher_kinds::VoucherKind::receipt ? "mã thu" : "mã chi phí";
}

// Changes only the bytes A to Z, so the bytes of accented UTF-8 letters pass through intact and
// the C locale plays no part.
std::string voucher_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Folds an empty list into no list, so later code has one state to test for.
std::optional<std::vector<std::string>> voucher_non_empty_list(const std::optional<std::vector<std::string>>& list) {
    if (!list || list->empty()) return std::nullopt;
    return list;
}

// The position counts from 1, as the user sees the lines.
AppError voucher_line_refusal(std::size_t position, std::string_view text) {
    return AppError::bad_request(fmt::format("Dòng {}: {}", position, text));
}

}  // namespace

// The increase tag is tested first, so a description holding both tags counts as an increase. The
// other tag is searched for in an upper-cased copy, so "#giamno" matches too.
DebtTag debt_tag(const std::optional<std::string>& description) {
    if (!description) return DebtTag::none;
    if (debt::has_tangno_tag(*description)) return DebtTag::increase;
    auto u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(description->data(), static_cast<std::int32_t>(description->size())));
    u.toUpper(icu::Locale::getRoot());  // root locale: the host language never changes the answer
    std::string upper;
    u.toUTF8String(upper);
    if (upper.find("#GIAMNO") != std::string::npos) return DebtTag::decrease;
    return DebtTag::none;
}

bool is_party_type(std::string_view voucher_type) noexcept {
    return voucher_type == "customer" || voucher_type == "supplier";
}

// Blank text and absent text both become nullopt, so callers need only one test. The result owns
// its text.
std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto t = core::trim_unicode_space(*text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// On a party voucher a line is "debt" when it has no code or affects debt, and otherwise takes the
// voucher's direction. For example, a customer receipt with a code that does not affect debt gives
// "income". On other vouchers affects_debt is ignored: no code gives "other", a code gives the
// direction.
std::string voucher_line_kind(voucher_kinds::VoucherKind kind, std::string_view voucher_type,
                              const std::optional<std::string>& expense_code, bool affects_debt) {
    const bool blank = !trimmed_non_blank(expense_code);
    if (is_party_type(voucher_type)) return blank || affects_debt ? "debt" : std::string(voucher_direction_kind(kind));
    return blank ? "other" : std::string(voucher_direction_kind(kind));
}

// Builds the line without a lookup or a refusal; amount and code are copied as given, so checking
// them is up to the caller. Order links are filled only when the line affects debt, the same rule
// that validate_voucher_lines applies.
VoucherLine header_voucher_line(voucher_kinds::VoucherKind kind, std::string_view voucher_type,
                                const std::optional<std::string>& expense_code, double amount,
                                const std::optional<std::string>& order_id,
                                const std::optional<std::vector<std::string>>& allocate_to_orders,
                                bool fee_affects_debt, bool tagged) {
    VoucherLine line;
    line.affects_debt = !trimmed_non_blank(expense_code) || fee_affects_debt || tagged;
    line.line_kind = voucher_line_kind(kind, voucher_type, expense_code, line.affects_debt);
    line.expense_code_id = expense_code;
    if (line.affects_debt) {
        line.order_id = trimmed_non_blank(order_id);
        line.allocate_to_orders = voucher_non_empty_list(allocate_to_orders);
    }
    line.amount = amount;
    return line;
}

// Stops at the first line that fails, so the order of the checks decides which message the user
// sees. Lines are returned only when all of them pass.
std::vector<VoucherLine> validate_voucher_lines(db::Session& db, voucher_kinds::VoucherKind kind,
                                                std::string_view voucher_type,
                                                const std::vector<VoucherLineInput>& lines, bool fee_affects_debt,
                                                bool tagged) {
    if (lines.empty()) throw AppError::bad_request("Phiếu phải có ít nhất một dòng nghiệp vụ.");
    if (tagged && lines.size() != 1) throw AppError::bad_request("Phiếu có thẻ #TANGNO/#GIAMNO chỉ được có một dòng.");
    const bool party = is_party_type(voucher_type);
    const std::string_view label = voucher_code_label(kind);
    const std::string_view direction = voucher_direction_kind(kind);
    std::vector<VoucherLine> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& in = lines[i];
        const std::size_t n = i + 1;
        // isfinite refuses NaN and infinity; the second test refuses zero and negative amounts.
        if (!std::isfinite(in.amount) || !(in.amount > 0)) throw voucher_line_refusal(n, "số tiền phải lớn hơn 0.");
        auto code = trimmed_non_blank(in.expense_code_id);
        std::string requested = voucher_lower_ascii(core::trim_unicode_space(in.line_kind.value_or("")));
        // A missing kind is filled in from the rest of the line: a code gives the voucher's
        // direction, no code gives "debt" on a party voucher and "other" elsewhere.
        if (requested.empty()) requested = code ? std::string(direction) : party ? "debt" : "other";
        if (requested == "debt") {
            if (!party)
                throw voucher_line_refusal(
                    n, "nghiệp vụ trả nợ / thu nợ cần phiếu có đối tượng (khách hàng / nhà cung cấp).");
            // A debt line keeps its code only where fees count in the debt.
            if (!fee_affects_debt && !tagged) code.reset();
        } else if (requested == "income" || requested == "expense") {
            if (!code) throw voucher_line_refusal(n, fmt::format("chọn {}.", label));
        } else if (requested == "other") {
            if (party && !code)
                throw voucher_line_refusal(
                    n, fmt::format("dòng thu/chi khác của phiếu có đối tượng phải chọn {} (không mã là trả/thu nợ).",
                                   label));
        } else {
            throw voucher_line_refusal(n, "loại nghiệp vụ không hợp lệ.");
        }
        // Still needed after the branches above: a line of kind "other" without a code passes them
        // when the voucher has no party.
        if (kind == voucher_kinds::VoucherKind::payment && voucher_type == "expense" && !code)
            throw voucher_line_refusal(n, "phiếu chi loại Chi phí bắt buộc chọn mã chi phí.");
        // Runs after the debt branch, so a code dropped there is not looked up.
        if (code && !db.query_opt(kVoucherLinesValidateExpenseCode, *code))
            throw voucher_line_refusal(n, fmt::format("{} không tồn tại — chọn lại trong danh mục.", label));
        VoucherLine line;
        // A coded line stays out of the debt unless fees count in it or the voucher is tagged.
        // Such a line also loses the order links the request sent.
        line.affects_debt = !code || fee_affects_debt || tagged;
        if (line.affects_debt) {
            line.order_id = trimmed_non_blank(kind == voucher_kinds::VoucherKind::receipt ? in.sale_order_id
                                                                                          : in.purchase_order_id);
            line.allocate_to_orders = voucher_non_empty_list(in.allocate_to_orders);
        }
        // The stored kind is derived afresh and may differ from the requested one: "other" with a
        // code on a supplier payment, where the line does not affect debt, is stored as "expense".
        // This must come before the code is moved away on the next line.
        line.line_kind = voucher_line_kind(kind, voucher_type, code, line.affects_debt);
        line.expense_code_id = std::move(code);
        line.note = trimmed_non_blank(in.note);
        line.amount = in.amount;
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<VoucherLine> prepare_voucher_lines(db::Session& db, voucher_kinds::VoucherKind kind,
                                               std::string_view voucher_type,
                                               const std::optional<std::string>& header_order_id,
                                               const LineRequest& request, bool fee_affects_debt, DebtTag tag) {
    const bool tagged = tag != DebtTag::none;
    // Every receipt is held to the three receipt types, with or without lines:
    // a stray type would make its money count for no party and vanish from
    // every debt figure.
    if (kind == voucher_kinds::VoucherKind::receipt && voucher_type != "customer" && voucher_type != "supplier" &&
        voucher_type != "other")
        throw AppError::bad_request("Loại phiếu thu không hợp lệ");
    const auto& lines = *request.lines;
    // An absent list and an empty one are treated alike, so the refusal of empty lists in
    // validate_voucher_lines is not reached from here.
    if (!lines || lines->empty())
        return {header_voucher_line(kind, voucher_type, *request.expense_code_id, request.amount, header_order_id,
                                    *request.allocate_to_orders, fee_affects_debt, tagged)};
    return validate_voucher_lines(db, kind, voucher_type, *lines, fee_affects_debt, tagged);
}

// Returns indexes into lines and leaves the vector itself alone. Lines tied to one order come
// first, then lines with a list of orders, then the rest. For lines with no link, a list, an order
// and no link, the result is 2, 1, 0, 3; the stable sort keeps 0 ahead of 3.
std::vector<std::size_t> voucher_line_order(const std::vector<VoucherLine>& lines) {
    auto rank = [&](std::size_t i) {
        if (lines[i].order_id) return 0;
        if (lines[i].allocate_to_orders && !lines[i].allocate_to_orders->empty()) return 1;
        return 2;
    };
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    return order;
}

double voucher_total(const std::vector<VoucherLine>& lines) {
    double total = 0;
    for (const auto& l : lines) total += l.amount;
    // Finite amounts can still add up to infinity, as two lines of 1e308 do, so the sum needs its
    // own check.
    if (!std::isfinite(total)) throw AppError::bad_request("Tổng số tiền của phiếu không hợp lệ — số quá lớn.");
    return total;
}

// One debt line without an order_id is enough to return the sum of all debt lines, linked ones
// included. Debt lines of 100 with an order and 50 without, plus a fee of 20 outside the debt,
// give 150. If the 50 had an order too, or there were no debt lines, the result would be nothing.
// A list in allocate_to_orders does not count as a link here.
std::optional<double> unlinked_debt_total(const std::vector<VoucherLine>& lines) {
    bool unlinked = false;
    double total = 0;
    for (const auto& l : lines) {
        if (!l.affects_debt) continue;
        total += l.amount;
        if (!l.order_id) unlinked = true;
    }
    if (!unlinked) return std::nullopt;
    return total;
}

}  // namespace mervane::voucher_lines
