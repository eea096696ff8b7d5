// Saving, editing and deleting a payment. The body is read as a generic value
// (the confirmations sit beside the record). Locks in the house order: cash
// accounts, the party's money key, the payment row, then the orders.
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
#include "handlers/payments/dto.hpp"
#include "handlers/payments/handlers.hpp"
#include "handlers/payments/payment_store.hpp"
#include "http/json_io.hpp"
#include "period_lock/period_lock.hpp"
#include "voucher_lines/allocation.hpp"
#include "voucher_lines/line_store.hpp"
#include "voucher_lines/voucher_guards.hpp"
#include "voucher_lines/voucher_writes.hpp"

namespace mervane::handlers::payments {

using core::AppError;
namespace vl = voucher_lines;

namespace {

constexpr auto kPaymentKind = vl::VoucherKind::payment;

// A missing list and an empty one count the same: both take the header path, where the amount
// itself must be above zero.
bool payment_has_lines(const CreatePaymentRequest& r) { return r.lines && !r.lines->empty(); }

// The result holds addresses inside r for the lines, the code and the order allocations, so r must
// outlive it.
vl::LineRequest payment_line_request(const CreatePaymentRequest& r) {
    return {&r.lines, &r.expense_code_id, r.amount, &r.allocate_to_orders};
}

// With lines the type is checked on its own; without, together with the
// header code, whose trimmed form then replaces the request's.
void check_payment_type_and_code(db::Session& c, std::string_view type, CreatePaymentRequest& body, bool has_lines) {
    if (has_lines) {
        if (!vl::is_payment_type(type)) throw AppError::bad_request("Loại phiếu chi không hợp lệ");
    } else {
        body.expense_code_id = vl::check_payment_type(c, type, body.expense_code_id);
    }
}

}  // namespace

CreatePaymentRequest parse_payment_request(const boost::json::value& body) {
    return http::decode_body_value<CreatePaymentRequest>(body, "Dữ liệu phiếu chi không hợp lệ: ");
}

// POST /api/payments
http::Response create_payment(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    const boost::json::value value = http::json_value_body(req);
    const auto [confirm_overpay, confirm_negative] = vl::payment_confirm_flags(value);
    auto body = parse_payment_request(value);
    const auto now = mervane::auth::unix_now();
    const bool has_lines = payment_has_lines(body);
    // With lines the stored total comes from them, so the header amount is checked just when there
    // are none. Writing it as !(x > 0) turns away NaN along with zero and negatives.
    if (!has_lines && !(body.amount > 0)) throw AppError::bad_request("Số tiền phải lớn hơn 0");
    // Nothing is stored yet, hence nullopt. The steps below pass DebtTag::none instead of working
    // out a tag from the description, so this check has to come first.
    vl::refuse_debt_tag(std::nullopt, body.description);
    // The setting in force now is saved with the payment, inverted, as fee_affects_debt. An edit
    // reads the stored value first, so changing the setting later does not change how this payment
    // treats its fee.
    const bool fee_is_expense = mervane::app_settings::read_bool_setting(*st.pool, "supplier_fee_is_expense", true);
    const std::string type = body.payment_type.value_or("supplier");
    std::vector<vl::VoucherLine> lines;
    {
        auto c = st.pool->acquire();
        // The count is zero both for an unknown id and for an inactive account, so one message
        // covers the two cases.
        if (c.query_one("SELECT COUNT(*) FROM accounts WHERE id = $1 AND is_active = TRUE", body.account_id)
                .get<std::int64_t>(0) == 0)
            throw AppError::not_found("Tài khoản quỹ không tồn tại hoặc đã ngừng dùng");
        // Goes before the lines are prepared: without lines it may replace body.expense_code_id,
        // the value that the line request points at.
        check_payment_type_and_code(c, type, body, has_lines);
        lines = vl::prepare_voucher_lines(c, kPaymentKind, type, body.purchase_order_id, payment_line_request(body),
                                          !fee_is_expense, vl::DebtTag::none);
        vl::check_voucher_references(c, kPaymentKind, type, body.entity_id, lines);
    }
    const std::int64_t date = body.payment_date.value_or(now);
    mervane::period_lock::check_period_lock(*st.pool, date);
    // From here on the total of the prepared lines, not body.amount, is what the cash check, the
    // payment row and the allocation use.
    const double total = vl::voucher_total(lines);
    // Made before anything is written because the daily lock check takes the document's id.
    const std::string id = core::new_ulid();
    mervane::daily_lock::check_daily_lock(*st.pool, user.id(), "payment", id, date);

    documents::DocLocks locks;
    locks.accounts = {body.account_id};
    vl::add_voucher_parties(locks, kPaymentKind, {{type, body.entity_id}});
    // The debt and cash checks below run inside this transaction, after the locks, so two payments
    // from the same account or to the same supplier are judged one after the other and not against
    // the same old balance.
    db::Tx tx = documents::begin_document_write(*st.pool, locks, {date});
    // Both questions come before the number: a payment waiting for the
    // clerk's answer takes no number from the series.
    if (type == "supplier" && body.entity_id)
        if (auto debt = vl::unlinked_debt_total(lines))
            vl::check_supplier_overpay(tx, *body.entity_id, *debt, 0, confirm_overpay);
    mervane::accounts::check_negative_balance(tx, body.account_id, total, confirm_negative);
    const auto number = mervane::doc_numbers::allocate_doc_number(tx, mervane::doc_numbers::kPaymentNumbers,
                                                                  mervane::doc_numbers::numbering_month(date, now));
    // The header's code and order columns are filled from the prepared lines through
    // only_line_code and only_line_order, not copied from the body. The header, the lines and the
    // allocations share one transaction, so a failure before the commit leaves none of them
    // behind.
    tx.exec("INSERT INTO payments (id, payment_no, payment_date, payment_type, entity_id, account_id, expense_code_id,"
            " amount, description, purchase_order_id, is_opening_balance, created_by, created_at, payee,"
            " fee_affects_debt) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)",
            id, number, date, type, body.entity_id, body.account_id, vl::only_line_code(lines), total,
            body.description, vl::only_line_order(lines), body.is_opening_balance.value_or(false), user.id(), now,
            body.payee, !fee_is_expense);
    vl::save_voucher_lines(tx, id, body.entity_id, lines, kPaymentKind);
    vl::allocate_payment(tx,
                         {body.entity_id, id, type, total, vl::DebtTag::none, body.is_opening_balance.value_or(false)},
                         lines, now);
    tx.commit();
    return http::json_value_response(vl::voucher_saved_answer(kPaymentKind, id, number));
}

// PUT /api/payments/:id
http::Response update_payment(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    const std::string id(req.param("id"));
    const boost::json::value value = http::json_value_body(req);
    const auto [confirm_overpay, confirm_negative] = vl::payment_confirm_flags(value);
    // The version the client last saw; it is compared only once the row is locked.
    const auto expected = mervane::doc_edit::expected_updated_at_from_body(value);
    auto body = parse_payment_request(value);
    const bool has_lines = payment_has_lines(body);
    if (!has_lines && !(body.amount > 0)) throw AppError::bad_request("Số tiền phải lớn hơn 0");
    std::optional<StoredPayment> found;
    {
        // This unlocked read decides which accounts and parties to lock, so it has to come before
        // the transaction. The row lock further down is given the same snapshot.
        auto c = st.pool->acquire();
        found = load_stored_payment(c, id);
    }
    if (!found) throw AppError::not_found("Không tìm thấy phiếu chi");
    const StoredPayment stored = *found;
    const auto now = mervane::auth::unix_now();
    // A body without a date keeps the stored one, whereas a new payment falls back to the current
    // time.
    const std::int64_t date = body.payment_date.value_or(stored.date);

    // Both the old and the new date must be open, since moving a payment changes both periods: an
    // edit from 31 January to 1 February checks January and February. The second daily check is
    // skipped when the date stays the same. The deposit path and the ordinary path each call this
    // once, before their writes.
    auto check_dates_and_account = [&] {
        mervane::period_lock::check_period_lock(*st.pool, stored.date);
        mervane::period_lock::check_period_lock(*st.pool, date);
        mervane::daily_lock::check_daily_lock(*st.pool, user.id(), "payment", id, stored.date);
        if (date != stored.date) mervane::daily_lock::check_daily_lock(*st.pool, user.id(), "payment", id, date);
        auto c = st.pool->acquire();
        vl::check_voucher_account(c, body.account_id, stored.account_id);
    };

    // The stored type decides here, whatever type the body names. A deposit payment has just its
    // date, account and payee passed on for saving, and the return keeps it away from the line and
    // allocation steps below.
    if (stored.voucher_type == "deposit") {
        double new_amount = body.amount;
        // With lines, their sum is the amount compared: lines of 300 and 200 give 500, and the
        // header amount is ignored.
        if (has_lines) {
            new_amount = 0;
            for (const auto& l : *body.lines) new_amount += l.amount;
        }
        vl::refuse_deposit_amount_change(new_amount, stored.amount);
        check_dates_and_account();
        return http::json_value_response(vl::save_deposit_voucher_header(
            *st.pool, kPaymentKind, id, stored, {date, body.account_id, body.payee, expected, confirm_negative}));
    }

    // The fee rule kept with the payment wins; the current setting is used when none is stored.
    // The UPDATE below leaves fee_affects_debt as it is.
    std::optional<bool> stored_fee_is_expense;
    {
        auto c = st.pool->acquire();
        stored_fee_is_expense = mervane::debt::voucher_fee_is_expense(c, "payments", id);
    }
    const bool fee_is_expense =
        stored_fee_is_expense ? *stored_fee_is_expense
                              : mervane::app_settings::read_bool_setting(*st.pool, "supplier_fee_is_expense", true);
    const std::string type = body.payment_type.value_or("supplier");
    {
        auto c = st.pool->acquire();
        check_payment_type_and_code(c, type, body, has_lines);
    }
    // The outer optional says that a stored payment exists, the inner one holds its nullable
    // description. Creating a payment passes an empty outer one.
    vl::refuse_debt_tag(std::optional<std::optional<std::string>>(stored.description), body.description);
    check_dates_and_account();
    const bool opening = body.is_opening_balance.value_or(false);
    const auto new_tag = vl::debt_tag(body.description);
    std::optional<std::string> header_order;
    // With lines the header order stays empty, because an order then belongs to a line. Without
    // them the body's order and the stored link are weighed together.
    if (!has_lines)
        header_order = vl::kept_order_link(
            kPaymentKind, {body.purchase_order_id, new_tag, fee_is_expense, body.expense_code_id, opening, type,
                           body.entity_id, body.allocate_to_orders, stored.entity_id, stored.order_id});
    std::vector<vl::VoucherLine> lines;
    {
        auto c = st.pool->acquire();
        lines = vl::prepare_voucher_lines(c, kPaymentKind, type, header_order, payment_line_request(body),
                                          !fee_is_expense, new_tag);
        vl::check_voucher_references(c, kPaymentKind, type, body.entity_id, lines);
    }
    const double total = vl::voucher_total(lines);

    documents::DocLocks locks;
    // The edit gives money back to the old account and takes it from the new one, so both are
    // locked, and likewise both parties.
    locks.accounts = {stored.account_id, body.account_id};
    vl::add_voucher_parties(locks, kPaymentKind, {{stored.voucher_type, stored.entity_id}, {type, body.entity_id}});
    // Runs while the transaction is being opened, after the account and party locks. It captures
    // by reference, so id and stored must stay alive until then.
    locks.rows = [&](db::Tx& t) { vl::lock_voucher_row(t, kPaymentKind, id, stored); };
    db::Tx tx = documents::begin_document_write(*st.pool, locks, {stored.date, date});
    // Checked under the row lock, so no other edit can slip in between this comparison and the
    // UPDATE.
    mervane::doc_edit::check_document_version(tx, mervane::doc_tables::kPayments, id, expected, "Phiếu chi");
    const auto version = vl::voucher_version(tx, kPaymentKind, id);
    // Read before anything is undone or saved: the overpayment check and the undo both need the
    // lines as they were.
    const auto stored_lines = vl::load_voucher_lines(tx, id, kPaymentKind);
    const auto stored_tag = vl::debt_tag(stored.description);
    if (new_tag == vl::DebtTag::none && type == "supplier" && body.entity_id)
        if (auto debt = vl::unlinked_debt_total(lines)) {
            // What the stored version settled of this supplier counts as
            // owed again, since the edit gives it back first.
            double counted = 0;
            // Counted only when the supplier is unchanged and the stored payment carried no debt
            // tag. Stored lines of 300 that affect debt and 50 that do not give 300.
            if (stored.voucher_type == "supplier" && stored.entity_id && *stored.entity_id == *body.entity_id &&
                stored_tag == vl::DebtTag::none)
                for (const auto& l : stored_lines)
                    if (l.affects_debt) counted += l.amount;
            vl::check_supplier_overpay(tx, *body.entity_id, *debt, counted, confirm_overpay);
        }
    // A positive figure returns money to an account and a negative one takes it out. Raising a
    // payment from 500 to 700 on one account passes +500 and -700, a net of -200.
    mervane::accounts::check_negative_balances(tx, {{stored.account_id, stored.amount}, {body.account_id, -total}},
                                               confirm_negative);
    // Uses the old header and old lines, so it must run before they are overwritten; the new
    // allocation then starts from orders without this payment's earlier share.
    vl::undo_payment_allocations(tx, vl::stored_voucher_header(id, stored), stored_lines, now);
    // updated_at doubles as the version, so it must grow with each edit. With a stored version of
    // 1000 and a clock also at 1000, it becomes 1001, and a client still holding 1000 is noticed.
    tx.exec("UPDATE payments SET payment_date = $1, payment_type = $2, entity_id = $3, account_id = $4,"
            " expense_code_id = $5, amount = $6, description = $7, purchase_order_id = $8, is_opening_balance = $9,"
            " payee = $10, updated_at = $11 WHERE id = $12",
            date, type, body.entity_id, body.account_id, vl::only_line_code(lines), total, body.description,
            vl::only_line_order(lines), opening, body.payee, std::max(now, version + 1), id);
    vl::save_voucher_lines(tx, id, body.entity_id, lines, kPaymentKind);
    // Comes after the undo and the saving of the new lines, in the same transaction, so orders are
    // not seen with the old share removed and the new one absent.
    vl::allocate_payment(tx, {body.entity_id, id, type, total, new_tag, opening}, lines, now);
    tx.commit();
    return http::json_value_response(vl::voucher_saved_answer(kPaymentKind, id, stored.number));
}

// DELETE /api/payments/:id
http::Response delete_payment(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    // Beyond requiring a user, nothing is decided here: the shared voucher delete gets the user,
    // the kind and the id and does the work.
    return http::json_value_response(
        vl::delete_voucher(*st.pool, user.id(), kPaymentKind, std::string(req.param("id")), false));
}

}  // namespace mervane::handlers::payments
