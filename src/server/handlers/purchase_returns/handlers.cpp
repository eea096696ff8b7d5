// Supplier returns: list, detail, what is returnable, create, edit, delete.
#include "handlers/purchase_returns/handlers.hpp"

#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "doc_edit/doc_edit.hpp"
#include "doc_tables/doc_tables.hpp"
#include "documents/document_write.hpp"
#include "handlers/purchase_returns/purchase_return_save.hpp"
#include "http/json_io.hpp"
#include "partners/partner_locks.hpp"
#include "period_lock/period_lock.hpp"
#include "returns/return_reads.hpp"
#include "returns/return_rules.hpp"
#include "stock_locks/stock_locks.hpp"

namespace mervane::handlers::purchase_returns {

using core::AppError;

http::Response list_purchase_returns(const app::AppState& st, http::Request& req) {
    // The returned user is not needed; the call is there to stop a request that has none before
    // any data is read.
    mervane::auth::require_user(st, req);
    const auto q = http::query_params<returns::ReturnListQuery>(req);
    // The kind constant selects supplier returns in the list and detail code, which takes the kind
    // as a parameter.
    return http::json_value_response(returns::list_returns(*st.pool, returns::kPurchaseReturnKind, q));
}

http::Response get_purchase_return(const app::AppState& st, http::Request& req) {
    mervane::auth::require_user(st, req);
    return http::json_value_response(returns::return_detail(*st.pool, returns::kPurchaseReturnKind, req.param("id")));
}

http::Response get_purchase_returnable(const app::AppState& st, http::Request& req) {
    mervane::auth::require_user(st, req);
    // Keyed by the purchase order, not by a return, so it can be asked before any return exists.
    return http::json_value_response(returns::purchase_returnable(*st.pool, req.param("purchase_order_id")));
}

http::Response create_purchase_return(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    auto body = http::json_body<returns::CreatePurchaseReturnRequest>(req);
    // The empty last argument marks a new return; an edit goes through the same save with a
    // ReturnEdit.
    return http::json_value_response(save_purchase_return(*st.pool, user.id(), std::move(body), std::nullopt));
}

http::Response update_purchase_return(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    const std::string id(req.param("id"));
    // Kept as a generic value because two things are read from it: the version the client last saw
    // and the return itself.
    const boost::json::value body = http::json_value_body(req);
    const auto expected = doc_edit::expected_updated_at_from_body(body);
    returns::CreatePurchaseReturnRequest request = http::decode_body_value<returns::CreatePurchaseReturnRequest>(body, "Dữ liệu phiếu trả không hợp lệ: ");
    return http::json_value_response(
        save_purchase_return(*st.pool, user.id(), std::move(request), returns::ReturnEdit{id, expected}));
}

// DELETE /api/purchase-returns/:id: the goods come back into stock, the order
// gets the return's total back, the rows go; one transaction.
http::Response delete_purchase_return(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    db::Pool& pool = *st.pool;
    const std::string id(req.param("id"));
    constexpr std::string_view kEditedElsewhere = "Phiếu trả hàng NCC vừa được người khác sửa — tải lại rồi xoá lại.";
    std::optional<std::string> order_id;
    std::int64_t return_date = 0;
    bool ky_tra = false;
    std::optional<std::string> supplier;
    // The stock keys seen before locking; they decide what gets locked and are compared with a
    // second read later.
    std::set<core::StockKey> first_keys;
    {
        auto c = pool.acquire();
        auto row = c.query_opt("SELECT purchase_order_id, return_date, COALESCE(ky_tra, FALSE), supplier_id"
                               " FROM purchase_returns WHERE id = $1",
                               id);
        if (!row) throw AppError::not_found("Không tìm thấy phiếu trả hàng NCC");
        order_id = row->get<std::optional<std::string>>(0);
        return_date = row->get<std::int64_t>(1);
        ky_tra = row->get<bool>(2);
        supplier = row->get<std::optional<std::string>>(3);
        // The keys to lock; read again under the row lock.
        first_keys = returns::movement_stock_keys(c, "purchase_return", id);
    }
    // The return's own date must be open in both the period lock and the daily lock before any
    // lock is taken.
    period_lock::check_period_lock(pool, return_date);
    mervane::daily_lock::check_daily_lock(pool, user.id(), "purchase_return", id, return_date);
    // Unless ky_tra is set, the original order's date must also lie in an open period, so a return
    // dated in an open month can still be refused because of an older order. An order row that is
    // not found is passed over here.
    if (order_id && !ky_tra) {
        auto c = pool.acquire();
        if (auto o = c.query_opt("SELECT order_date FROM purchase_orders WHERE id = $1", *order_id))
            period_lock::check_period_lock(c, o->get<std::int64_t>(0));
    }
    const std::int64_t now = mervane::auth::unix_now();

    // The stock keys, the supplier's money key, the order row, the return row.
    documents::DocLocks locks;
    locks.stock = first_keys;
    if (supplier) locks.suppliers.push_back(*supplier);
    // Set only when there is an order. The lambda refers to order_id, which therefore has to
    // outlive the opening of the transaction.
    if (order_id)
        locks.rows = [&](db::Tx& t) {
            doc_edit::lock_document_row(t, doc_tables::kPurchaseOrders, *order_id, "Đơn mua gốc");
        };
    db::Tx tx = documents::begin_document_write(pool, locks, {return_date});
    // Taken after the order row, which the callback has already locked; keeping this sequence
    // avoids deadlocks with writers that follow the same one.
    doc_edit::lock_document_row(tx, doc_tables::kPurchaseReturns, id, "Phiếu trả hàng NCC");
    // Lock, then read: an edit committed before the row lock may have changed
    // the total; the amount handed back is the one the return holds now.
    auto head =
        tx.query_one("SELECT purchase_order_id, total::float8, supplier_id FROM purchase_returns WHERE id = $1", id);
    // The order and the supplier chose the locks, so if either has changed the locks held are the
    // wrong ones and the delete must stop. A changed total is no conflict, because it is read
    // afresh here.
    if (head.get<std::optional<std::string>>(0) != order_id || head.get<std::optional<std::string>>(2) != supplier)
        throw AppError::conflict(std::string(kEditedElsewhere));
    const double total = head.get<double>(1);
    // A key that was not locked means a conflict, while a key that has gone is harmless. After
    // locking A and B, finding only A passes, but finding A and C is refused.
    for (const auto& k : returns::movement_stock_keys(tx, "purchase_return", id))
        if (!first_keys.contains(k)) throw AppError::conflict(std::string(kEditedElsewhere));
    // Runs while the return's rows still exist, and in the same transaction as the deletes, so
    // stock and document change together.
    returns::reverse_doc_movements(tx, "purchase_return", id);
    // Uses the total read under the row lock, so the order gets back what the return holds at this
    // moment. A return without an order has nothing to restore.
    if (order_id) restore_purchase_order_totals(tx, *order_id, total, now);
    // The items go before the return they refer to, so no item is left pointing at a missing row.
    tx.exec("DELETE FROM purchase_return_items WHERE purchase_return_id = $1", id);
    tx.exec("DELETE FROM purchase_returns WHERE id = $1", id);
    tx.commit();
    boost::json::object answer;
    answer["message"] = "Đã xoá phiếu trả hàng";
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::purchase_returns
