// DELETE /api/deposits/:id: a deposit nothing depends on goes, with its lines
// and its own receipt or payment. Its checks run again under the deposit's row
// lock, so an application or pay-back committed meanwhile is never missed.
#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "documents/accounts/account_rules.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/document_write.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "money/deposits/deposit_plan.hpp"
#include "money/deposits/deposit_reads.hpp"
#include "money/deposits/handlers.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/list_query.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::deposits_api {

using core::AppError;

namespace {

constexpr db::NamedStatement kDepositsDeleteReceipts{
    "deposits.delete_receipts", "DELETE FROM receipts WHERE receipt_type = 'deposit' AND description LIKE $1"};
constexpr db::NamedStatement kDepositsDeletePayments{
    "deposits.delete_payments", "DELETE FROM payments WHERE payment_type = 'deposit' AND description LIKE $1"};
constexpr db::NamedStatement kDepositsDelete{"deposits.delete", "DELETE FROM deposits WHERE id = $1"};

struct DepositToDelete {
    std::string id;
    std::string pattern;  // of its own vouchers
    bool confirmed = false;
};

// Under the locks: the receipts again (an account a voucher moved to since
// the first read is locked late, but still locked), then the deposit's row
// and its checks again, so an application or pay-back committed meanwhile is
// never missed.
void write_delete_deposit(write_kit::DocumentWrite& w, const DepositToDelete& d, const write_kit::DocLocks& locks,
                          const permissions::SalesScope& scope, const shop_settings::ShopSettings& shop) {
    db::Tx& tx = w.tx();
    const auto receipts = read_deposit_receipts(tx, d.pattern);
    accounts::lock_accounts(tx, accounts_locked_late(receipts, locks.accounts));
    const auto state = read_deposit_delete_state(tx, d.id, true);
    if (!state) throw AppError::not_found(std::string(kDepositGone));
    scope.require_sees(tx, permissions::SalesRecord::deposit, d.id, kDepositGone);
    const auto plan = plan_delete_deposit(*state, receipts);
    accounts::check_negative_balances(tx, plan.changes, d.confirmed, shop);
    tx.exec(kDepositsDeleteReceipts, d.pattern);
    tx.exec(kDepositsDeletePayments, d.pattern);
    tx.exec(kDepositsDelete, d.id);
    w.commit();
}

}  // namespace

http::Response delete_deposit(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<core::ConfirmQuery>(req);
    const DepositToDelete d{std::string(req.param("id")), deposit_voucher_pattern(req.param("id")),
                            q.confirm_negative_balance.value_or(false)};
    db::Pool& pool = *st.pool;
    const auto scope = permissions::SalesScope::of(pool, user.id());
    const auto state = [&] {
        auto c = pool.acquire();
        scope.require_sees(c, permissions::SalesRecord::deposit, d.id, kDepositGone);
        auto s = read_deposit_delete_state(c, d.id, false);
        if (!s) throw AppError::not_found(std::string(kDepositGone));
        refuse_deposit_delete(*s);
        return *s;
    }();
    period_lock::check_period_lock(pool, state.deposit_date);
    // The shop's settings, read once for the whole delete.
    const auto shop = shop_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), "deposit", d.id, state.deposit_date);
    // Accounts first, then the deposit row: the one lock order of writes.
    // The deposit's receipts name the accounts.
    write_kit::DocLocks locks;
    {
        auto c = pool.acquire();
        for (const auto& r : read_deposit_receipts(c, d.pattern)) locks.accounts.push_back(r.account_id);
    }
    auto w = write_kit::begin_document_write(pool, locks, {state.deposit_date},
                                             {user.id(), "deposit", d.id, {state.deposit_date}, &shop});
    write_delete_deposit(w, d, locks, scope, shop);
    return http::json_value_response(boost::json::object{{"message", "Đã xoá"}});
}

}  // namespace mervane::handlers::deposits_api
