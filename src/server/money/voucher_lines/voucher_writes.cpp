/*
 * Works on vouchers that are already stored: one function edits the header of a deposit's voucher,
 * another deletes a voucher, and the small helpers give them their names, stamps and answers. Both
 * writes take a snapshot read earlier, list their locks from it, open the document write with
 * those locks, and then check and change rows on its transaction. The commit comes last, so an
 * exception on the way leaves the database as it was. Table names, column names and the sign of
 * the money come from voucher_tables for the kind, which lets one body serve receipts and
 * payments.
 */
#include "money/voucher_lines/voucher_writes.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "auth/tokens.hpp"
#include "documents/accounts/account_rules.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "money/deposits/deposit_vouchers.hpp"
#include "money/voucher_lines/line_reads.hpp"
#include "money/voucher_lines/voucher_plan.hpp"
#include "engines/voucher_kinds/voucher_tables.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::voucher_lines {

void add_voucher_parties(write_kit::DocLocks& locks, voucher_kinds::VoucherKind kind,
                         std::initializer_list<std::pair<std::string_view, std::optional<std::string>>> parties) {
    // The type text is looked at only for a party that has an entity, so a caller may pass the
    // stored columns as they are.
    for (const auto& [type, entity] : parties) {
        if (!entity) continue;
        // The same trimmed id and the same key the allocation is written under.
        std::string id(core::trim_unicode_space(*entity));
        // There are two sides only: a type that is not a customer for this kind goes to the
        // supplier keys, whatever its text is.
        if (voucher_party_is_customer(kind, type))
            locks.customers.push_back(std::move(id));
        else
            locks.suppliers.push_back(std::move(id));
    }
}

std::optional<std::string> only_line_order(const std::vector<VoucherLine>& lines) {
    // The size test also guards front(), which must not be called on an empty list. A null result
    // does not tell no lines, several lines and one line without an order apart.
    return lines.size() == 1 ? lines.front().order_id : std::nullopt;
}
std::optional<std::string> only_line_code(const std::vector<VoucherLine>& lines) {
    return lines.size() == 1 ? lines.front().expense_code_id : std::nullopt;
}

boost::json::value voucher_saved_answer(voucher_kinds::VoucherKind kind, const std::string& id,
                                        const std::string& number) {
    boost::json::object data;
    data["id"] = id;
    // The JSON key is the kind's own number column, so the answer uses the same name as the table.
    data[voucher_tables(kind).doc->number_column] = number;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

// A voucher that was not updated yet still has a stamp through created_at, so callers can compare
// it and add to it without a null case.
std::int64_t voucher_version(db::Session& tx, voucher_kinds::VoucherKind kind, std::string_view id) {
    // The table name comes from the kind's constants only.
    return tx
        .query_one(db::NamedStatement::shaped("voucher_lines.voucher_version",
                                              "SELECT COALESCE(updated_at, created_at) FROM " +
                                                  std::string(voucher_tables(kind).header) + " WHERE id = $1"),
                   id)
        .get<std::int64_t>(0);
}

AllocationHeader stored_voucher_header(const std::string& id, const VoucherSnapshot& s) {
    // The values are given by position and must keep the order of AllocationHeader's members. The
    // debt tag is worked out from the description, not stored apart.
    return {s.entity_id, id, s.voucher_type, s.amount, debt_tag(s.description), s.is_opening_balance};
}

void refuse_deposit_amount_change(double new_amount, double stored_amount) {
    // Written as a negated "within" test so that NaN, for which each comparison is false, is
    // refused too. With 100000 stored, 100000.5 passes and 100001 is refused.
    if (!(std::abs(new_amount - stored_amount) <= 0.5))
        throw core::AppError::bad_request(
            "Phiếu này sinh tự động từ phiếu đặt cọc — ở đây chỉ sửa được ngày, tài khoản quỹ, người nộp/nhận. "
            "Muốn đổi số tiền hay khách/NCC: vào màn Đặt cọc (hoàn, huỷ hoặc xoá phiếu cọc rồi lập lại).");
}

boost::json::value save_deposit_voucher_header(db::Pool& pool, const shop_settings::ShopSettings& shop,
                                               voucher_kinds::VoucherKind kind, const std::string& id,
                                               const VoucherSnapshot& stored, const DepositVoucherHeader& header) {
    const auto& t = voucher_tables(kind);
    const auto& table = *t.doc;
    // Both accounts the money moves between; no party: its debt stays.
    write_kit::DocLocks locks;
    // When the account is not changed, the same id stands here twice.
    locks.accounts = {stored.account_id, header.account_id};
    // The callback holds kind, id and stored by reference, so they must outlive the write's
    // opening. Its parameter t is the transaction and hides the voucher tables of the same name
    // outside.
    locks.rows = [&](db::Tx& t) { lock_voucher_row(t, kind, id, stored); };
    write_kit::DailyLock daily{header.user_id, std::string(t.doc->doc_type), id, {stored.date}, &shop};
    if (header.date != stored.date) daily.dates.push_back(header.date);
    // Both dates are handed over, since the edit takes the voucher out of one day and puts it into
    // another.
    auto w = write_kit::begin_document_write(pool, locks, {stored.date, header.date}, daily);
    db::Tx& tx = w.tx();
    // Checked on the write's own transaction and before the first change, so an edit made from an
    // older version stops here.
    mervane::doc_edit::check_document_version(tx, table, id, header.expected_updated_at, t.label);
    const auto version = voucher_version(tx, kind, id);
    // A receipt's money leaves the stored account for the new one; a
    // payment's comes back to the stored account and leaves the new one.
    const double moved = t.money_sign * stored.amount;
    // For a receipt of 500 with sign 1, the stored account gets -500 and the new one +500; for a
    // payment with sign -1 the two are swapped. If both are the same account, the changes add up
    // to zero.
    mervane::accounts::check_negative_balances(tx, {{stored.account_id, -moved}, {header.account_id, moved}},
                                               header.confirm_negative, shop);
    // Only names from the kind's tables are formatted into the text; the values are bound. The
    // stamp must grow with each save, even if the clock has not moved: with version 1000 and a
    // clock at 1000 or behind, 1001 is written.
    tx.exec(db::NamedStatement::shaped(
                "voucher_lines.update_deposit_voucher",
                fmt::format("UPDATE {} SET {} = $1, account_id = $2, payee = $3, updated_at = $4 WHERE id = $5",
                            table.table, table.date_column)),
            header.date, header.account_id, header.payee, std::max(mervane::auth::unix_now(), version + 1), id);
    w.commit();
    return voucher_saved_answer(kind, id, stored.number);
}

boost::json::value delete_voucher(db::Pool& pool, const std::string& user_id, voucher_kinds::VoucherKind kind,
                                  const std::string& id, bool confirm_negative, const permissions::SalesScope* scope) {
    const auto& t = voucher_tables(kind);
    const bool receipt = kind == voucher_kinds::VoucherKind::receipt;
    const std::string noun(t.noun);
    std::optional<VoucherSnapshot> found;
    {
        // The braces give the session up before the checks below, which are handed the pool
        // themselves.
        auto c = pool.acquire();
        found = load_stored_voucher(c, kind, id);
    }
    if (!found) throw core::AppError::not_found("Không tìm thấy " + noun);
    const VoucherSnapshot stored = *found;
    mervane::period_lock::check_period_lock(pool, stored.date);
    // The shop's settings, read once for the whole delete.
    const auto shop = shop_settings::ShopSettings::read(pool);
    // An early answer before locks are taken; the same user, document and date go to
    // begin_document_write again further down.
    mervane::daily_lock::check_daily_lock(pool, shop, user_id, t.doc->doc_type, id, stored.date);
    {
        auto c = pool.acquire();
        // The view points into stored, which lives until the end of the function.
        mervane::deposits::guard_deposit_voucher(
            c, stored.voucher_type,
            stored.description ? std::optional<std::string_view>(*stored.description) : std::nullopt, receipt);
    }
    const auto now = mervane::auth::unix_now();

    write_kit::DocLocks locks;
    locks.accounts = {stored.account_id};
    add_voucher_parties(locks, kind, {{stored.voucher_type, stored.entity_id}});
    locks.rows = [&](db::Tx& t) { lock_voucher_row(t, kind, id, stored); };
    auto w = write_kit::begin_document_write(pool, locks, {stored.date},
                                             {user_id, std::string(t.doc->doc_type), id, {stored.date}, &shop});
    db::Tx& tx = w.tx();
    // A null scope means no limit, and payments pass here whatever the scope is.
    if (scope && receipt) scope->require_sees(tx, permissions::SalesRecord::receipt, id, "Không tìm thấy " + noun);
    // Taking a receipt away takes its money out of the account again;
    // deleting a payment only raises its account: no balance question.
    if (t.money_sign > 0)
        mervane::accounts::check_negative_balance(tx, stored.account_id, stored.amount, confirm_negative, shop);
    // Read on the write's transaction, after its locks and before the DELETE, while the voucher id
    // still leads to its lines and allocations. The undo is planned from these rows and the stored
    // header.
    const auto lines = load_voucher_lines(tx, id, kind);
    const auto rows = load_voucher_allocations(tx, id, kind, lines);
    write_allocation_undo(w, kind, id, plan_allocation_undo(kind, stored_voucher_header(id, stored), lines, rows), now);
    // Runs on the same transaction as the DELETE, so the refund is not undone without the voucher
    // going too. The result is kept for the message.
    const auto deposit = mervane::deposits::undo_deposit_refund(tx, *t.doc, id);
    tx.exec(db::NamedStatement::shaped("voucher_lines.delete_voucher",
                                       "DELETE FROM " + std::string(t.header) + " WHERE id = $1"),
            id);
    w.commit();
    const std::string done = "Đã xoá " + noun;
    boost::json::object answer;
    // Without an undone refund the message is the plain sentence; with one it also names the
    // deposit and what remains of it.
    answer["message"] =
        deposit ? done + " — cọc " + deposit->deposit_no + " còn lại " + core::format_amount(deposit->remaining) + " ₫"
                : done;
    return answer;
}

}  // namespace mervane::voucher_lines
