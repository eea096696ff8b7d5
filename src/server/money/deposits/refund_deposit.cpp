// POST /api/deposits/:id/refund and /cancel: what remains of a deposit goes
// back through a voucher in the opposite direction, linked to the deposit by
// refund_deposit_id, and the deposit's remaining and status follow.
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/accounts/account_rules.hpp"
#include "write_kit/cash_vouchers.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/document_write.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "money/deposits/deposit_plan.hpp"
#include "money/deposits/deposit_reads.hpp"
#include "money/deposits/handlers.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::deposits_api {

namespace {

constexpr db::NamedStatement kDepositsSetRemaining{"deposits.set_remaining",
                                                   "UPDATE deposits SET remaining = $2, status = $3 WHERE id = $1"};

struct RefundTarget {
    std::string id;
    std::string user_id;
    std::int64_t now = 0;
    bool confirmed = false;
};

// Under the row lock the deposit is read again: a sale, refund or delete that
// committed since the first read refuses this one before any voucher is
// written.
void write_refund_deposit(write_kit::DocumentWrite& w, const RefundDepositPlan& plan, const RefundTarget& t,
                          const permissions::SalesScope& scope, const shop_settings::ShopSettings& shop) {
    db::Tx& tx = w.tx();
    if (plan.guard_outflow) accounts::check_negative_balance(tx, *plan.account, plan.amount, t.confirmed, shop);
    const auto locked = lock_deposit_row(tx, t.id);
    if (locked) scope.require_sees(tx, permissions::SalesRecord::deposit, t.id, kDepositGone);
    refuse_changed_deposit(plan, locked);
    if (plan.moves) {
        // A received deposit is paid back to the customer, a placed one comes
        // back from the supplier.
        w.book_cash({plan.received ? write_kit::cash_vouchers::Direction::payment
                                   : write_kit::cash_vouchers::Direction::receipt,
                     plan.received ? "customer" : "supplier", plan.entity_id, *plan.account, plan.amount,
                     plan.description, t.now, t.user_id, t.now, std::nullopt, std::string_view(t.id)});
    }
    tx.exec(kDepositsSetRemaining, t.id, plan.new_remaining, plan.new_status);
    w.commit();
}

boost::json::value refund_or_cancel_deposit(db::Pool& pool, const std::string& user_id, const std::string& id,
                                            const boost::json::value& body, bool cancel) {
    const auto scope = permissions::SalesScope::of(pool, user_id);
    const auto stored = [&] {
        auto c = pool.acquire();
        scope.require_sees(c, permissions::SalesRecord::deposit, id, kDepositGone);
        return read_stored_deposit(c, id);
    }();
    const auto refund = read_refund_deposit_body(body);
    const auto plan = plan_refund_deposit(refund, stored, cancel);
    const std::int64_t now = auth::unix_now();
    period_lock::check_period_lock(pool, now);
    // The shop's settings, read once for the whole refund.
    const auto shop = shop_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user_id, "deposit", id, now);
    // The one lock order: the account (through its guard), then the deposit
    // row, then the counters. The voucher is booked to the customer or
    // supplier, so the write also queues behind any other write of that
    // party's money.
    write_kit::DocLocks locks;
    if (plan.moves) {
        locks.accounts.push_back(*plan.account);
        (plan.received ? locks.customers : locks.suppliers).push_back(plan.entity_id);
    }
    auto w = write_kit::begin_document_write(pool, locks, {now}, {user_id, "deposit", id, {now}, &shop});
    write_refund_deposit(w, plan, {id, user_id, now, refund.confirmed}, scope, shop);
    boost::json::object data{
        {"refund_amount", plan.amount}, {"new_remaining", plan.new_remaining}, {"status", plan.new_status}};
    return boost::json::object{{"data", std::move(data)}};
}

}  // namespace

http::Response refund_deposit(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto body = http::json_value_body(req);
    return http::json_value_response(refund_or_cancel_deposit(*st.pool, user.id(), id, body, false));
}

http::Response cancel_deposit(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto body = http::json_value_body(req);
    return http::json_value_response(refund_or_cancel_deposit(*st.pool, user.id(), id, body, true));
}

}  // namespace mervane::handlers::deposits_api
