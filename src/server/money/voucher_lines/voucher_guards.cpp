/*
 * Checks a receipt or payment before it is written, and refuses by throwing AppError with a
 * message for the user. The checks share no state and most stand alone, but the row check spans
 * two calls: load_stored_voucher takes a snapshot, and lock_voucher_row later locks the row, reads
 * it again through the same query and compares. Both reads go through guard_snapshot_sql and
 * guard_snapshot_from, so a field added to the snapshot must be added to both SELECT texts, to the
 * reader and, if it matters for conflicts, to the comparison.
 */
#include "money/voucher_lines/voucher_guards.hpp"

#include <algorithm>
#include <cmath>

#include <boost/json/value.hpp>

#include "write_kit/doc_edit/doc_edit.hpp"
#include "engines/debt/debt_reads.hpp"
#include "engines/debt/debt_sql.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::voucher_lines {

using core::AppError;

namespace {

constexpr db::NamedStatement kVoucherLinesExpenseCode{"voucher_lines.expense_code",
                                                      "SELECT id FROM expense_codes WHERE id = $1"};
constexpr db::NamedStatement kVoucherLinesAccountCount{"voucher_lines.account_count",
                                                       "SELECT COUNT(*) FROM accounts WHERE id = $1"};
constexpr db::NamedStatement kVoucherLinesActiveAccountCount{
    "voucher_lines.active_account_count", "SELECT COUNT(*) FROM accounts WHERE id = $1 AND is_active = TRUE"};

// A blank code returns nothing without a query. Otherwise the trimmed text is both looked up and
// returned, so the caller stores exactly what was found. The caller supplies the refusal text,
// since receipts and payments word it differently.
std::optional<std::string> guard_lookup_code(db::Session& s, const std::optional<std::string>& code,
                                             std::string_view missing) {
    auto trimmed = trimmed_non_blank(code);
    if (!trimmed) return std::nullopt;
    if (!s.query_opt(kVoucherLinesExpenseCode, *trimmed)) throw AppError::bad_request(std::string(missing));
    return trimmed;
}

const doc_tables::DocTable& guard_doc_table(voucher_kinds::VoucherKind kind) {
    return kind == voucher_kinds::VoucherKind::receipt ? doc_tables::kReceipts : doc_tables::kPayments;
}

// The two SELECT lists must keep the same column order, because guard_snapshot_from reads either
// one by position: sale_order_id and purchase_order_id, for example, both arrive at index 8.
// COALESCE turns a NULL flag into FALSE and a NULL account into an empty string, as those two
// fields are read as plain values, not optionals.
std::string guard_snapshot_sql(voucher_kinds::VoucherKind kind) {
    if (kind == voucher_kinds::VoucherKind::receipt)
        return "SELECT receipt_no, amount, receipt_date, receipt_type, entity_id, description,"
               " COALESCE(is_opening_balance, FALSE), expense_code_id, sale_order_id, COALESCE(account_id, ''),"
               " created_at FROM receipts WHERE id = $1";
    return "SELECT payment_no, amount, payment_date, payment_type, entity_id, description,"
           " COALESCE(is_opening_balance, FALSE), expense_code_id, purchase_order_id, COALESCE(account_id, ''),"
           " created_at FROM payments WHERE id = $1";
}

VoucherSnapshot guard_snapshot_from(const db::Row& r) {
    VoucherSnapshot v;
    v.number = r.get<std::string>(0);
    v.amount = r.get<double>(1);
    v.date = r.get<std::int64_t>(2);
    v.voucher_type = r.get<std::string>(3);
    v.entity_id = r.get<std::optional<std::string>>(4);
    v.description = r.get<std::optional<std::string>>(5);
    v.is_opening_balance = r.get<bool>(6);
    v.expense_code_id = r.get<std::optional<std::string>>(7);
    v.order_id = r.get<std::optional<std::string>>(8);
    v.account_id = r.get<std::string>(9);
    v.created_at = r.get<std::int64_t>(10);
    return v;
}

}  // namespace

// The request is looked at first, so a request without a tag passes whatever the stored voucher
// says. That lets an edit remove a tag.
void refuse_debt_tag(const std::optional<std::optional<std::string>>& stored_description,
                     const std::optional<std::string>& request_description) {
    if (debt_tag(request_description) == DebtTag::none) return;
    if (stored_description && debt_tag(*stored_description) != DebtTag::none) return;
    throw AppError::bad_request(
        "Thẻ #TANGNO / #GIAMNO chỉ dùng để chỉnh số nợ (không có tiền thật) — hãy lập \"Phiếu điều chỉnh công nợ\" "
        "ở Thu chi – Tài chính › Điều chỉnh công nợ (quỹ không đổi).");
}

std::optional<std::string> check_receipt_expense_code(db::Session& s, const std::optional<std::string>& code) {
    return guard_lookup_code(s, code, "Mã thu/chi không tồn tại — chọn lại mã trong danh mục.");
}

bool is_payment_type(std::string_view t) noexcept {
    return t == "supplier" || t == "customer" || t == "expense" || t == "other";
}

// The type is checked before the code, so an unknown type is refused without a query. Only
// "expense" demands a code: a "supplier" payment with a blank code returns nothing and passes.
std::optional<std::string> check_payment_type(db::Session& s, std::string_view payment_type,
                                              const std::optional<std::string>& code) {
    if (!is_payment_type(payment_type)) throw AppError::bad_request("Loại phiếu chi không hợp lệ");
    auto found = guard_lookup_code(s, code, "Mã chi phí không tồn tại — chọn lại mã chi phí trong danh mục.");
    if (!found && payment_type == "expense")
        throw AppError::bad_request("Phiếu chi loại Chi phí bắt buộc chọn mã chi phí.");
    return found;
}

// Comparing the trimmed ids decides which rule applies: an account that stays the same only has to
// exist, a changed one must also be active. COUNT(*) yields one row even when nothing matches, so
// query_one fits and 0 means not found.
void check_voucher_account(db::Session& s, const std::string& request_account, const std::string& stored_account) {
    if (core::trim_unicode_space(request_account) == core::trim_unicode_space(stored_account)) {
        if (s.query_one(kVoucherLinesAccountCount, request_account).get<std::int64_t>(0) == 0)
            throw AppError::not_found("Tài khoản quỹ không tồn tại");
        return;
    }
    if (s.query_one(kVoucherLinesActiveAccountCount, request_account).get<std::int64_t>(0) == 0)
        throw AppError::not_found("Tài khoản quỹ không tồn tại hoặc đã ngừng dùng — chọn tài khoản đang sử dụng");
}

// The two exits come before the query, so the debt is read only when the question may have to be
// asked.
void check_supplier_overpay(db::Session& s, std::string_view supplier_id, double amount, double counted, bool confirmed,
                            const shop_settings::ShopSettings& shop) {
    if (confirmed) return;
    if (!shop.on(shop_settings::Flag::confirm_supplier_overpay)) return;
    double debt = 0;
    // A missing row or a NULL sum counts as a debt of 0.
    if (auto row = s.query_opt(db::NamedStatement::shaped("voucher_lines.supplier_debt", debt::supplier_debt_query()),
                               supplier_id))
        debt = row->get<std::optional<double>>(0).value_or(0);
    refuse_supplier_overpay(debt, amount, counted);
}

// With debt 100, counted 50 and amount 180, base is 150 and excess 30, so confirmation is asked.
// An amount of 150.5 leaves an excess of exactly 0.5 and passes. With debt -200 and counted 50 the
// base is 0, not -150, so credit the supplier already holds does not inflate the excess.
void refuse_supplier_overpay(double debt, double amount, double counted) {
    const double base = std::max(0.0, debt + counted);
    const double excess = amount - base;
    if (excess <= 0.5) return;
    throw AppError::needs_confirm("supplier_overpay", "Cần xác nhận: Đang nợ NCC " + core::format_amount(base) +
                                                          " ₫, chi " + core::format_amount(amount) +
                                                          " ₫ — số chi vượt nợ " + core::format_amount(excess) +
                                                          " ₫. Ghi phần vượt là tiền trả trước cho NCC?");
}

std::pair<bool, bool> payment_confirm_flags(const boost::json::value& body) {
    const auto* o = body.if_object();
    if (!o) return {false, false};
    // A missing key, the string "true" and the number 1 all give false. The is_bool test must stay
    // ahead of get_bool, which does not check the type itself.
    auto flag = [&](std::string_view key) {
        auto it = o->find(key);
        return it != o->end() && it->value().is_bool() && it->value().get_bool();
    };
    return {flag("confirm_overpay"), flag("confirm_negative_balance")};
}

// Takes no lock itself. It serves for the first read and again inside lock_voucher_row, where the
// lock is already held.
std::optional<VoucherSnapshot> load_stored_voucher(db::Session& s, voucher_kinds::VoucherKind kind,
                                                   std::string_view id) {
    auto row = s.query_opt(db::NamedStatement::shaped("voucher_lines.stored_voucher", guard_snapshot_sql(kind)), id);
    if (!row) return std::nullopt;
    return guard_snapshot_from(*row);
}

// The order matters: lock, read again, compare. If the row were read before the lock, another
// transaction could commit a change between the two steps and the comparison would miss it.
void lock_voucher_row(db::Session& tx, voucher_kinds::VoucherKind kind, std::string_view id,
                      const VoucherSnapshot& snap) {
    const bool receipt = kind == voucher_kinds::VoucherKind::receipt;
    try {
        doc_edit::lock_document_row(tx, guard_doc_table(kind), id, receipt ? "Phiếu thu" : "Phiếu chi");
    } catch (const AppError& e) {
        // Only NotFound is reworded, to say that the voucher has just been deleted; other errors
        // go on unchanged.
        if (e.kind() != AppError::Kind::NotFound) throw;
        throw AppError::not_found(receipt ? "Phiếu thu vừa bị người khác xoá — tải lại danh sách."
                                          : "Phiếu chi vừa bị người khác xoá — tải lại danh sách.");
    }
    // The row is ours now: what it holds cannot change before we commit.
    const auto now = load_stored_voucher(tx, kind, id);
    // The !now test comes first, so the comparisons after it never touch an empty optional.
    // Amounts may differ by up to 0.001: 100 against 100.0005 is unchanged, 100 against 100.002 is
    // a conflict. Optional fields compare by presence as well as value, so a NULL description that
    // became an empty string counts as a change. The number and created_at are not compared.
    const bool changed = !now || std::fabs(now->amount - snap.amount) > 0.001 || now->date != snap.date ||
                         now->voucher_type != snap.voucher_type || now->entity_id != snap.entity_id ||
                         now->description != snap.description || now->is_opening_balance != snap.is_opening_balance ||
                         now->expense_code_id != snap.expense_code_id || now->order_id != snap.order_id ||
                         now->account_id != snap.account_id;
    if (changed)
        throw AppError::conflict(receipt ? "Phiếu thu vừa được người khác sửa — tải lại phiếu rồi thao tác lại."
                                         : "Phiếu chi vừa được người khác sửa — tải lại phiếu rồi thao tác lại.");
}

}  // namespace mervane::voucher_lines
