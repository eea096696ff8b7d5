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
    mervane::auth::require_user(st, req);
    const auto q = http::query_params<returns::ReturnListQuery>(req);
    return http::json_value_response(returns::list_returns(*st.pool, returns::kPurchaseReturnKind, q));
}

http::Response get_purchase_return(const app::AppState& st, http::Request& req) {
    mervane::auth::require_user(st, req);
    return http::json_value_response(returns::return_detail(*st.pool, returns::kPurchaseReturnKind, req.param("id")));
}

http::Response get_purchase_returnable(const app::AppState& st, http::Request& req) {
    mervane::auth::require_user(st, req);
    return http::json_value_response(returns::purchase_returnable(*st.pool, req.param("purchase_order_id")));
}

http::Response create_purchase_return(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    auto body = http::json_body<returns::CreatePurchaseReturnRequest>(req);
    return http::json_value_response(save_purchase_return(*st.pool, user.id(), std::move(body), std::nullopt));
}

http::Response update_purchase_return(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    const std::string id(req.param("id"));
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
    {
        auto c = pool.acquire();
        auto row = c.query_opt("SELECT purchase_order_id, return_date, COALESCE(ky_tra, FALSE) FROM purchase_returns"
                               " WHERE id = $1",
                               id);
        if (!row) throw AppError::not_found("Không tìm thấy phiếu trả hàng NCC");
        order_id = row->get<std::optional<std::string>>(0);
        return_date = row->get<std::int64_t>(1);
        ky_tra = row->get<bool>(2);
    }
    period_lock::check_period_lock(pool, return_date);
    mervane::daily_lock::check_daily_lock(pool, user.id(), "purchase_return", id, return_date);
    if (order_id && !ky_tra) {
        auto c = pool.acquire();
        if (auto o = c.query_opt("SELECT order_date FROM purchase_orders WHERE id = $1", *order_id))
            period_lock::check_period_lock(pool, o->get<std::int64_t>(0));
    }
    const std::int64_t now = mervane::auth::unix_now();

    db::Tx tx = pool.begin();
    const auto first_keys = returns::movement_stock_keys(tx, "purchase_return", id);
    stock_locks::lock_inventory_keys(tx, first_keys);
    period_lock::check_period_lock(tx, return_date);
    // The partner's money key after the stock keys, before any row.
    if (auto who = tx.query_opt("SELECT supplier_id FROM purchase_returns WHERE id = $1", id); who && !who->is_null(0))
        mervane::partners::lock_supplier_money(tx, who->get<std::string>(0));
    if (order_id) doc_edit::lock_document_row(tx, doc_tables::kPurchaseOrders, *order_id, "Đơn mua gốc");
    doc_edit::lock_document_row(tx, doc_tables::kPurchaseReturns, id, "Phiếu trả hàng NCC");
    // Lock, then read: an edit committed before the row lock may have changed
    // the total; the amount handed back is the one the return holds now.
    auto head = tx.query_one("SELECT purchase_order_id, total::float8 FROM purchase_returns WHERE id = $1", id);
    if (head.get<std::optional<std::string>>(0) != order_id) throw AppError::conflict(std::string(kEditedElsewhere));
    const double total = head.get<double>(1);
    for (const auto& k : returns::movement_stock_keys(tx, "purchase_return", id))
        if (!first_keys.contains(k)) throw AppError::conflict(std::string(kEditedElsewhere));
    returns::reverse_doc_movements(tx, "purchase_return", id);
    if (order_id) restore_purchase_order_totals(tx, *order_id, total, now);
    tx.exec("DELETE FROM purchase_return_items WHERE purchase_return_id = $1", id);
    tx.exec("DELETE FROM purchase_returns WHERE id = $1", id);
    tx.commit();
    boost::json::object answer;
    answer["message"] = "Đã xoá phiếu trả hàng";
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::purchase_returns
