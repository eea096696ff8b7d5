// POST /api/deposits/:id/refund and /cancel: what remains of a deposit goes
// back through a voucher in the opposite direction, linked to the deposit by
// refund_deposit_id, and the deposit's remaining and status follow.
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <cmath>

#include "accounts/account_rules.hpp"
#include "app_settings/shop_settings.hpp"
#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "doc_numbers/doc_numbers.hpp"
#include "documents/cash_vouchers.hpp"
#include "documents/document_write.hpp"
#include "handlers/deposits/deposit_store.hpp"
#include "handlers/deposits/handlers.hpp"
#include "http/json_io.hpp"
#include "period_lock/period_lock.hpp"
#include "permissions/sales_scope.hpp"

namespace mervane::handlers::deposits_api {

using core::AppError;

namespace {

// Null when the body is not an object or lacks the key, so an empty object is a valid request.
const boost::json::value* refund_body_member(const boost::json::value& body, std::string_view key) {
    const auto* o = body.if_object();
    return o ? o->if_contains(key) : nullptr;
}

// Works out the refund from an unlocked read, then locks the deposit and goes on only if it still
// matches. A refund may be partial but must be above zero; a cancel ignores any amount sent,
// returns all that remains and also accepts a deposit with nothing left.
boost::json::value refund_or_cancel_deposit(db::Pool& pool, const std::string& user_id, const std::string& id,
                                            const boost::json::value& body, bool cancel) {
    const auto scope = permissions::SalesScope::of(pool, user_id);
    {
        auto c = pool.acquire();
        // Passes the same message as for a missing deposit.
        scope.require_sees(c, permissions::SalesRecord::deposit, id, kDepositGone);
    }
    // This read takes no lock, so its values are provisional; remaining is compared with the
    // locked row before anything is written.
    auto row = pool.acquire().query_opt(
        "SELECT remaining, status, direction, entity_id, account_id, deposit_no FROM deposits WHERE id = $1", id);
    if (!row) throw AppError::not_found(std::string(kDepositGone));
    const double remaining = row->get<double>(0);
    const auto status = row->get<std::string>(1);
    const auto direction = row->get<std::string>(2);
    const auto entity_id = row->get<std::string>(3);
    const auto deposit_account = row->get<std::optional<std::string>>(4);
    const auto deposit_no = row->get<std::string>(5);
    if (status == "cancelled") throw AppError::conflict(fmt::format("Cọc {} đã huỷ trước đó", deposit_no));
    if (status == "refunded") throw AppError::conflict(fmt::format("Cọc {} đã hoàn trước đó", deposit_no));

    double amount = 0;
    if (cancel) {
        // A negative remainder counts as zero, so such a cancel changes the status without moving
        // money.
        amount = remaining < 0 ? 0 : remaining;
    } else {
        if (remaining <= 0.01) throw AppError::bad_request(fmt::format("Cọc {} không còn tiền để hoàn", deposit_no));
        const auto* a = refund_body_member(body, "amount");
        // An absent or null amount means everything that remains. Boost.JSON keeps integers and
        // doubles as separate kinds, so each numeric kind needs its own branch.
        if (!a || a->is_null()) amount = remaining;
        else if (a->is_double()) amount = a->as_double();
        else if (a->is_int64()) amount = static_cast<double>(a->as_int64());
        else if (a->is_uint64()) amount = static_cast<double>(a->as_uint64());
        else throw AppError::bad_request("Số tiền hoàn cọc không hợp lệ");
        if (!std::isfinite(amount)) throw AppError::bad_request("Số tiền hoàn cọc không hợp lệ");
        if (amount <= 0) throw AppError::bad_request("Số tiền hoàn cọc phải lớn hơn 0");
    }
    // The 0.01 slack forgives rounding in the client's figure. With 100000 remaining, 100000.005
    // passes and is then cut to 100000 by the clamp below, while 100001 is refused.
    if (amount > remaining + 0.01)
        throw AppError::bad_request(fmt::format("Vượt số cọc còn lại ({}đ) — chỉ hoàn được tối đa {}đ.",
                                                core::format_amount(remaining), core::format_amount(remaining)));
    amount = std::min(amount, remaining < 0 ? 0.0 : remaining);
    // At 0.01 or less no voucher is booked and no account is required.
    const bool moves = amount > 0.01;
    std::optional<std::string> account;
    // An account named in the request wins over the deposit's own; a blank or non-text value falls
    // back to the latter.
    if (const auto* a = refund_body_member(body, "account_id"); a && a->is_string() && !core::is_blank(a->as_string()))
        account = std::string(a->as_string());
    else account = deposit_account;
    if (moves && (!account || core::is_blank(*account))) throw AppError::bad_request("Cần chọn tài khoản để hoàn cọc");

    // The refund is dated now, so the period and daily locks are tested against the current time
    // and not the deposit's date.
    const std::int64_t now = auth::unix_now();
    period_lock::check_period_lock(pool, now);
    // The shop's settings, read once for the whole refund.
    const auto shop = app_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user_id, "deposit", id, now);
    std::string description = cancel ? fmt::format("Hoàn cọc khi huỷ hợp đồng {}", deposit_no) : "Hoàn cọc";
    // A text note replaces the default description entirely. Nothing is lost for lookups, as the
    // voucher is linked by deposit id and not by its text.
    if (const auto* n = refund_body_member(body, "note"); n && n->is_string()) description = std::string(n->as_string());
    const auto* confirm = refund_body_member(body, "confirm_negative_balance");
    const bool confirmed = confirm && confirm->is_bool() && confirm->as_bool();

    // From 500000, refunding 200000 leaves 300000 and "active"; refunding the rest leaves 0 and
    // "refunded". A cancel ends as "cancelled" whatever the figures.
    const double new_remaining = std::max(remaining - amount, 0.0);
    const std::string new_status = cancel ? "cancelled" : new_remaining <= 0.01 ? "refunded" : "active";
    // The one lock order: the account (through its guard), then the deposit
    // row, then the counters. Under the row lock the deposit is read again: a
    // sale, refund or delete that committed since the first read refuses this
    // one before any voucher is written.
    // The voucher is booked to the customer or supplier, so the write also
    // queues behind any other write of that party's money.
    documents::DocLocks locks;
    // With no money to move, neither an account nor a party is named in the locks, and the deposit
    // row lock below guards the change.
    if (moves) {
        locks.accounts.push_back(*account);
        (direction == "received" ? locks.customers : locks.suppliers).push_back(entity_id);
    }
    auto w = documents::begin_document_write(pool, locks, {now}, {user_id, "deposit", id, {now}, &shop});
    db::Tx& tx = w.tx();
    // Only paying back a received deposit takes money out of the account; a placed one brings
    // money in.
    if (moves && direction == "received") accounts::check_negative_balance(tx, *account, amount, confirmed, shop);
    auto locked = tx.query_opt("SELECT remaining, status FROM deposits WHERE id = $1 FOR UPDATE", id);
    if (locked) scope.require_sees(tx, permissions::SalesRecord::deposit, id, kDepositGone);
    // The amount and the new remainder were computed from the first read, so a remainder that has
    // since moved by 0.01 or more must refuse. The negated comparison also refuses NaN.
    if (!locked || locked->get<std::string>(1) == "refunded" || locked->get<std::string>(1) == "cancelled" ||
        !(std::fabs(locked->get<double>(0) - remaining) < 0.01))
        throw AppError::conflict("Cọc vừa thay đổi, tải lại rồi thử lại");
    if (moves) {
        // A received deposit is paid back to the customer, a placed one comes
        // back from the supplier.
        const bool received = direction == "received";
        // The last argument links the voucher to the deposit, and delete_deposit refuses while
        // such a link exists.
        w.book_cash({received ? documents::cash_vouchers::Direction::payment
                              : documents::cash_vouchers::Direction::receipt,
                     received ? "customer" : "supplier", entity_id, *account, amount, description, now, user_id, now,
                     std::nullopt, std::string_view(id)});
    }
    // Writes absolute values instead of subtracting, which is correct only because the row is
    // locked and was just compared with the first read.
    tx.exec("UPDATE deposits SET remaining = $2, status = $3 WHERE id = $1", id, new_remaining, new_status);
    w.commit();
    boost::json::object data{{"refund_amount", amount}, {"new_remaining", new_remaining}, {"status", new_status}};
    return boost::json::object{{"data", std::move(data)}};
}

}  // namespace

http::Response refund_deposit(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto body = http::json_value_body(req);
    return http::json_value_response(refund_or_cancel_deposit(*st.pool, user.id(), id, body, false));
}

// Shares the refund path; the final flag makes it return the whole remainder and close the
// deposit.
http::Response cancel_deposit(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto body = http::json_value_body(req);
    return http::json_value_response(refund_or_cancel_deposit(*st.pool, user.id(), id, body, true));
}

}  // namespace mervane::handlers::deposits_api
