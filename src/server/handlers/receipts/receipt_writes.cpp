// Saving, editing and deleting a receipt. Every write is one transaction that
// takes its locks in the house order: cash-account keys, then the party's
// money key, then the receipt row, then the orders the allocation locks.
#include <cmath>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "accounts/account_rules.hpp"
#include "app_settings/readers.hpp"
#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/json_codec.hpp"
#include "core/ulid.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "debt/debt_reads.hpp"
#include "deposits/deposit_vouchers.hpp"
#include "doc_edit/doc_edit.hpp"
#include "doc_numbers/doc_numbers.hpp"
#include "doc_tables/doc_tables.hpp"
#include "documents/document_write.hpp"
#include "handlers/receipts/dto.hpp"
#include "handlers/receipts/handlers.hpp"
#include "http/json_io.hpp"
#include "period_lock/period_lock.hpp"
#include "voucher_lines/allocation.hpp"
#include "voucher_lines/line_store.hpp"
#include "voucher_lines/voucher_guards.hpp"
#include "voucher_lines/voucher_writes.hpp"

namespace mervane::handlers::receipts {

using core::AppError;
namespace vl = voucher_lines;

namespace {

constexpr auto kReceiptKind = vl::VoucherKind::receipt;

// An absent list and an empty list mean the same: the receipt is described by its header amount
// and expense code alone.
bool receipt_has_lines(const CreateReceiptRequest& r) { return r.lines && !r.lines->empty(); }

// Passes addresses of fields inside r, so r must outlive the result, and any correction to
// expense_code_id has to be made before the lines are prepared from it.
vl::LineRequest receipt_line_request(const CreateReceiptRequest& r) {
    return {&r.lines, &r.expense_code_id, r.amount, &r.allocate_to_orders};
}

}  // namespace

// POST /api/receipts
http::Response create_receipt(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    auto body = http::json_body<CreateReceiptRequest>(req);
    const auto now = mervane::auth::unix_now();
    const bool has_lines = receipt_has_lines(body);
    // Written as a negated comparison so that NaN is refused along with zero and negatives. With
    // lines present the header amount is not tested, because the stored total is computed from the
    // lines.
    if (!has_lines && !(body.amount > 0)) throw AppError::bad_request("Số tiền phải lớn hơn 0");
    // A new receipt has no earlier description to compare with, hence the nullopt; update_receipt
    // passes the stored one.
    vl::refuse_debt_tag(std::nullopt, body.description);
    // Read once, before a connection is borrowed below. Its inverse is stored on the row as
    // fee_affects_debt, so a later change of the setting does not alter how this receipt is
    // treated when edited.
    const bool fee_is_expense = mervane::app_settings::read_bool_setting(*st.pool, "supplier_fee_is_expense", true);
    std::vector<vl::VoucherLine> lines;
    std::int64_t date = 0;
    std::string type;
    {
        // The block ends the connection's lifetime before the daily lock check and the
        // transaction, which both go to the pool themselves. Holding one connection while waiting
        // for another could stall requests when the pool is exhausted.
        auto c = st.pool->acquire();
        if (c.query_one("SELECT COUNT(*) FROM accounts WHERE id = $1 AND is_active = TRUE", body.account_id)
                .get<std::int64_t>(0) == 0)
            throw AppError::not_found("Tài khoản quỹ không tồn tại hoặc đã ngừng dùng");
        if (!has_lines) body.expense_code_id = vl::check_receipt_expense_code(c, body.expense_code_id);
        date = body.receipt_date.value_or(now);
        // On the connection already held: a second one is never borrowed.
        mervane::period_lock::check_period_lock(c, date);
        type = body.receipt_type.value_or("customer");
        lines = vl::prepare_voucher_lines(c, kReceiptKind, type, body.sale_order_id, receipt_line_request(body),
                                          !fee_is_expense, vl::DebtTag::none);
        vl::check_voucher_references(c, kReceiptKind, type, body.entity_id, lines);
    }
    // The amount saved is the total of the prepared lines, not body.amount.
    const double total = vl::voucher_total(lines);
    // The id is made before the transaction because the daily lock check already needs it.
    const std::string id = core::new_ulid();
    mervane::daily_lock::check_daily_lock(*st.pool, user.id(), "receipt", id, date);

    // The account the money comes into, then the payer's money key.
    documents::DocLocks locks;
    locks.accounts = {body.account_id};
    vl::add_voucher_parties(locks, kReceiptKind, {{type, body.entity_id}});
    db::Tx tx = documents::begin_document_write(*st.pool, locks, {date});
    const auto number = mervane::doc_numbers::allocate_doc_number(tx, mervane::doc_numbers::kReceiptNumbers,
                                                                  mervane::doc_numbers::numbering_month(date, now));
    // The header's order and expense code are derived from the prepared lines, so header and lines
    // are written from one source. updated_at is left out, which makes created_at the first
    // version of the receipt.
    tx.exec("INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount,"
            " description, sale_order_id, is_opening_balance, expense_code_id, created_by, created_at, payee,"
            " fee_affects_debt) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)",
            id, number, date, type, body.entity_id, body.account_id, total, body.description,
            vl::only_line_order(lines), body.is_opening_balance.value_or(false), vl::only_line_code(lines),
            user.id(), now, body.payee, !fee_is_expense);
    // The lines and the allocation use the id of the row just inserted and share its transaction.
    // Commit comes last, so a throw in any step before it leaves nothing committed.
    vl::save_voucher_lines(tx, id, body.entity_id, lines, kReceiptKind);
    vl::allocate_receipt(tx,
                         {body.entity_id, id, type, total, vl::DebtTag::none, body.is_opening_balance.value_or(false)},
                         lines, now);
    tx.commit();
    return http::json_value_response(vl::voucher_saved_answer(kReceiptKind, id, number));
}

// PUT /api/receipts/:id
http::Response update_receipt(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto body = http::json_body<CreateReceiptRequest>(req);
    require_receipt_in_sales_scope(st, user.id(), id);
    const bool has_lines = receipt_has_lines(body);
    const bool confirmed = body.confirm_negative_balance.value_or(false);

    // Unlocked checks first; everything they read is compared again under
    // the row lock before it is relied on.
    if (!has_lines) {
        if (!(body.amount > 0)) throw AppError::bad_request("Số tiền phải lớn hơn 0");
        auto c = st.pool->acquire();
        body.expense_code_id = vl::check_receipt_expense_code(c, body.expense_code_id);
    }
    // An edit keeps the fee rule the receipt was saved under. The current setting is read only
    // when no stored rule is found, for example when the receipt does not exist, which is reported
    // a little further down.
    std::optional<bool> stored_fee_is_expense;
    {
        auto c = st.pool->acquire();
        stored_fee_is_expense = mervane::debt::voucher_fee_is_expense(c, "receipts", id);
    }
    const bool fee_is_expense =
        stored_fee_is_expense ? *stored_fee_is_expense
                              : mervane::app_settings::read_bool_setting(*st.pool, "supplier_fee_is_expense", true);
    std::optional<vl::VoucherSnapshot> found;
    {
        auto c = st.pool->acquire();
        found = vl::load_stored_voucher(c, kReceiptKind, id);
    }
    if (!found) throw AppError::not_found("Không tìm thấy phiếu thu");
    const vl::VoucherSnapshot stored = *found;
    // Two levels of optional: the outer one says there is a stored receipt, the inner one is its
    // description, which may itself be null.
    vl::refuse_debt_tag(std::optional<std::optional<std::string>>(stored.description), body.description);
    const auto now = mervane::auth::unix_now();
    // An omitted date keeps the stored one, whereas create_receipt falls back to the current time.
    const std::int64_t date = body.receipt_date.value_or(stored.date);
    // Both dates are tested, since an edit can take a receipt out of one period and put it into
    // another. The daily lock follows the same idea and skips its second call when the date has
    // not moved.
    mervane::period_lock::check_period_lock(*st.pool, stored.date);
    mervane::period_lock::check_period_lock(*st.pool, date);
    mervane::daily_lock::check_daily_lock(*st.pool, user.id(), "receipt", id, stored.date);
    if (date != stored.date) mervane::daily_lock::check_daily_lock(*st.pool, user.id(), "receipt", id, date);
    {
        auto c = st.pool->acquire();
        vl::check_voucher_account(c, body.account_id, stored.account_id);
    }

    // The stored type decides, not the one in the request, so sending another receipt_type cannot
    // lead a deposit's receipt into the general path below.
    if (stored.voucher_type == "deposit") {
        // A deposit's receipt follows its deposit: only the date, the account
        // and the payer's name may change here.
        double new_amount = body.amount;
        // When lines are sent, their sum stands for the new amount: lines of 300 and 200 are
        // compared with the stored amount as 500, whatever body.amount says.
        if (has_lines) {
            new_amount = 0;
            for (const auto& l : *body.lines) new_amount += l.amount;
        }
        vl::refuse_deposit_amount_change(new_amount, stored.amount);
        return http::json_value_response(vl::save_deposit_voucher_header(
            *st.pool, kReceiptKind, id, stored,
            {date, body.account_id, body.payee, body.expected_updated_at, confirmed}));
    }

    // The request replaces these fields as a whole: an omitted receipt_type becomes customer and
    // an omitted opening flag becomes false, neither being taken from the stored receipt.
    const std::string type = body.receipt_type.value_or("customer");
    const bool opening = body.is_opening_balance.value_or(false);
    const auto new_tag = vl::debt_tag(body.description);
    // Stays empty when lines are sent. Without lines, the link is worked out from both the new
    // values and the stored party and order.
    std::optional<std::string> header_order;
    if (!has_lines)
        header_order = vl::kept_order_link(
            kReceiptKind, {body.sale_order_id, new_tag, fee_is_expense, body.expense_code_id, opening, type,
                           body.entity_id, body.allocate_to_orders, stored.entity_id, stored.order_id});
    std::vector<vl::VoucherLine> lines;
    {
        auto c = st.pool->acquire();
        lines = vl::prepare_voucher_lines(c, kReceiptKind, type, header_order, receipt_line_request(body),
                                          !fee_is_expense, new_tag);
        vl::check_voucher_references(c, kReceiptKind, type, body.entity_id, lines);
    }
    const double total = vl::voucher_total(lines);

    documents::DocLocks locks;
    // Old and new sides are both locked, because moving a receipt from account A to account B
    // changes both balances, and a change of payer concerns both parties.
    locks.accounts = {stored.account_id, body.account_id};
    vl::add_voucher_parties(locks, kReceiptKind, {{stored.voucher_type, stored.entity_id}, {type, body.entity_id}});
    // Runs inside the new transaction and receives the snapshot taken earlier without a lock. The
    // lambda captures id and stored by reference, so both must stay alive until
    // begin_document_write has run it.
    locks.rows = [&](db::Tx& t) { vl::lock_voucher_row(t, kReceiptKind, id, stored); };
    db::Tx tx = documents::begin_document_write(*st.pool, locks, {stored.date, date});
    // Checked only once the locks are held; done earlier, another save could slip in between the
    // check and the update.
    mervane::doc_edit::check_document_version(tx, mervane::doc_tables::kReceipts, id, body.expected_updated_at, "Phiếu thu");
    const auto version = vl::voucher_version(tx, kReceiptKind, id);
    // Takes the old amount out and puts the new one in, as two entries. Changing 500 to 300 on one
    // account passes -500 and +300, a net of -200; if the account changes too, the old one gets
    // -500 and the new one +300. It comes before any write, with confirmed carrying the user's
    // consent.
    mervane::accounts::check_negative_balances(tx, {{stored.account_id, -stored.amount}, {body.account_id, total}},
                                               confirmed);
    // The orders flagged auto_credit are collected while the old allocations are still in place,
    // then handed to allocate_receipt together with the original creation time.
    vl::AutoCreditContext auto_credit{{}, stored.created_at};
    for (const auto& r :
         tx.query("SELECT sale_order_id FROM receipt_allocations WHERE receipt_id = $1 AND auto_credit = TRUE", id))
        auto_credit.order_ids.push_back(r.get<std::string>(0));
    // The old lines are loaded before the new ones are saved, because undoing needs the lines the
    // old allocation was made with. Undo must also precede the new allocation, or the receipt
    // would count twice.
    const auto stored_lines = vl::load_voucher_lines(tx, id, kReceiptKind);
    vl::undo_receipt_allocations(tx, vl::stored_voucher_header(id, stored), stored_lines, now);
    // The version must rise on every save, even twice within one clock second: with version 1000
    // and now 1000 it stores 1001, with now 1005 it stores 1005. The receipt number, creator,
    // creation time and fee_affects_debt are not touched, so a receipt moved to another month
    // keeps its number.
    tx.exec("UPDATE receipts SET receipt_date = $1, receipt_type = $2, entity_id = $3, account_id = $4, amount = $5,"
            " description = $6, sale_order_id = $7, is_opening_balance = $8, expense_code_id = $9, payee = $10,"
            " updated_at = $11 WHERE id = $12",
            date, type, body.entity_id, body.account_id, total, body.description, vl::only_line_order(lines),
            opening, vl::only_line_code(lines), body.payee, std::max(now, version + 1), id);
    vl::save_voucher_lines(tx, id, body.entity_id, lines, kReceiptKind);
    vl::allocate_receipt(tx, {body.entity_id, id, type, total, new_tag, opening}, lines, now, auto_credit);
    tx.commit();
    return http::json_value_response(vl::voucher_saved_answer(kReceiptKind, id, stored.number));
}

// DELETE /api/receipts/:id
http::Response delete_receipt(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    const auto q = http::query_params<ReceiptConfirmQuery>(req);
    require_receipt_in_sales_scope(st, user.id(), req.param("id"));
    // Deletion is handed the pool, not an open transaction, so no connection is held here when it
    // starts. A missing confirmation counts as false.
    return http::json_value_response(vl::delete_voucher(*st.pool, user.id(), kReceiptKind, std::string(req.param("id")),
                                                        q.confirm_negative_balance.value_or(false)));
}

}  // namespace mervane::handlers::receipts
