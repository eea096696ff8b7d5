// DELETE /api/deposits/:id: a deposit nothing depends on goes, with its lines
// and its own receipt or payment. Its checks run again under the deposit's row
// lock, so an application or pay-back committed meanwhile is never missed.
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>

#include "accounts/account_rules.hpp"
#include "app_settings/shop_settings.hpp"
#include "auth/current_user.hpp"
#include "blockers/blockers.hpp"
#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/json_codec.hpp"
#include "core/list_query.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/pool.hpp"
#include "documents/document_write.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "handlers/deposits/deposit_store.hpp"
#include "handlers/deposits/handlers.hpp"
#include "http/json_io.hpp"
#include "period_lock/period_lock.hpp"
#include "permissions/sales_scope.hpp"

namespace mervane::handlers::deposits_api {

using core::AppError;

namespace {

// Refuses a deposit that sale orders used or that was paid back, in that order.
void deposit_delete_checks(db::Session& db, const std::string& id, const std::string& status,
                           const std::string& deposit_no) {
    if (status == "completed")
        throw AppError::conflict(fmt::format("Cọc {} đã dùng hết vào đơn bán — không xoá được.", deposit_no));
    auto orders = mervane::blockers::find_blocking_docs(
        db, "sale",
        "SELECT DISTINCT so.id, so.order_no FROM sale_orders so JOIN sale_deposit_apps sda ON sda.sale_order_id = so.id"
        " WHERE sda.deposit_id = $1",
        id);
    if (orders.total > 0) {
        auto message = fmt::format(
            "Cọc {} đã được áp vào đơn {} — không xoá được. Xoá hoặc sửa các đơn dùng cọc này trước rồi mới xoá cọc.",
            deposit_no, mervane::blockers::join_doc_numbers(orders.refs, orders.total));
        throw AppError::blocked(std::move(message), std::move(orders.refs));
    }
    auto paid_back = db.query_one(
        "SELECT COUNT(*), COALESCE(SUM(amount), 0)::float8 FROM (SELECT amount FROM payments WHERE refund_deposit_id = $1"
        " UNION ALL SELECT amount FROM receipts WHERE refund_deposit_id = $1) v",
        id);
    if (paid_back.get<std::int64_t>(0) > 0 || status == "refunded")
        throw AppError::conflict(fmt::format("Cọc {} đã hoàn {}đ cho khách/NCC — không xoá được (xoá sẽ làm lệch quỹ). "
                                             "Xoá phiếu hoàn cọc trước nếu thật sự muốn huỷ cọc.",
                                             deposit_no, core::format_amount(paid_back.get<double>(1))));
}

// The LIKE pattern of the deposit's own vouchers, the id taken literally.
std::string deposit_voucher_pattern(std::string_view id) {
    std::string out = "%#DEP:";
    for (char ch : id) {
        if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
        out += ch;
    }
    out += '%';
    return out;
}

}  // namespace

http::Response delete_deposit(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto q = http::query_params<core::ConfirmQuery>(req);
    db::Pool& pool = *st.pool;
    std::int64_t deposit_date = 0;
    const auto scope = permissions::SalesScope::of(pool, user.id());
    {
        auto c = pool.acquire();
        scope.require_sees(c, permissions::SalesRecord::deposit, id, kDepositGone);
        auto row = c.query_opt("SELECT status, deposit_date, deposit_no FROM deposits WHERE id = $1", id);
        if (!row) throw AppError::not_found(std::string(kDepositGone));
        deposit_date = row->get<std::int64_t>(1);
        deposit_delete_checks(c, id, row->get<std::string>(0), row->get<std::string>(2));
    }
    period_lock::check_period_lock(pool, deposit_date);
    // The shop's settings, read once for the whole delete.
    const auto shop = app_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), "deposit", id, deposit_date);
    const std::string pattern = deposit_voucher_pattern(id);

    // Accounts first, then the deposit row: the one lock order of writes.
    // The deposit's vouchers name the accounts; their amounts are read again
    // under the locks, and an account a voucher moved to meanwhile is locked
    // late, but still locked.
    const char* kDepositReceipts =
        "SELECT account_id, amount FROM receipts WHERE receipt_type = 'deposit' AND description LIKE $1";
    documents::DocLocks locks;
    {
        auto c = pool.acquire();
        for (const auto& r : c.query(kDepositReceipts, pattern)) locks.accounts.push_back(r.get<std::string>(0));
    }
    auto w = documents::begin_document_write(pool, locks, {deposit_date}, {user.id(), "deposit", id, {deposit_date}, &shop});
    db::Tx& tx = w.tx();
    std::vector<accounts::BalanceChange> changes;
    std::vector<std::string> late;
    for (const auto& r : tx.query(kDepositReceipts, pattern)) {
        changes.push_back({r.get<std::string>(0), -r.get<double>(1)});
        if (std::find(locks.accounts.begin(), locks.accounts.end(), r.get<std::string>(0)) == locks.accounts.end())
            late.push_back(r.get<std::string>(0));
    }
    accounts::lock_accounts(tx, late);
    auto locked = tx.query_opt("SELECT status, deposit_no FROM deposits WHERE id = $1 FOR UPDATE", id);
    if (!locked) throw AppError::not_found(std::string(kDepositGone));
    scope.require_sees(tx, permissions::SalesRecord::deposit, id, kDepositGone);
    deposit_delete_checks(tx, id, locked->get<std::string>(0), locked->get<std::string>(1));
    accounts::check_negative_balances(tx, changes, q.confirm_negative_balance.value_or(false), shop);
    tx.exec("DELETE FROM receipts WHERE receipt_type = 'deposit' AND description LIKE $1", pattern);
    tx.exec("DELETE FROM payments WHERE payment_type = 'deposit' AND description LIKE $1", pattern);
    tx.exec("DELETE FROM deposits WHERE id = $1", id);
    w.commit();
    return http::json_value_response(boost::json::object{{"message", "Đã xoá"}});
}

}  // namespace mervane::handlers::deposits_api
