// Customer returns: list, detail, what is returnable, create, edit, delete.
#include "handlers/sale_returns/handlers.hpp"

#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "app_settings/readers.hpp"
#include "core/app_error.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "doc_edit/doc_edit.hpp"
#include "doc_tables/doc_tables.hpp"
#include "documents/document_write.hpp"
#include "handlers/sale_returns/sale_return_save.hpp"
#include "http/json_io.hpp"
#include "partners/partner_locks.hpp"
#include "period_lock/period_lock.hpp"
#include "permissions/sales_scope.hpp"
#include "returns/return_checks.hpp"
#include "returns/return_reads.hpp"
#include "returns/return_rules.hpp"
#include "stock_checks/negative_stock.hpp"
#include "stock_locks/stock_locks.hpp"

namespace mervane::handlers::sale_returns {

using core::AppError;

http::Response list_sale_returns(const app::AppState& st, http::Request& req) {
    mervane::auth::require_user(st, req);
    const auto q = http::query_params<returns::ReturnListQuery>(req);
    return http::json_value_response(returns::list_returns(*st.pool, returns::kSaleReturnKind, q));
}

http::Response get_sale_return(const app::AppState& st, http::Request& req) {
    mervane::auth::require_user(st, req);
    return http::json_value_response(returns::return_detail(*st.pool, returns::kSaleReturnKind, req.param("id")));
}

http::Response get_sale_returnable(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    // What is left to return shows the order's lines: someone else's order
    // does not exist for a salesperson limited to their own.
    mervane::permissions::require_in_sales_scope(*st.pool, user.id(), mervane::permissions::SalesRecord::sale_order,
                                                 req.param("sale_order_id"), "Không tìm thấy đơn bán gốc");
    return http::json_value_response(returns::sale_returnable(*st.pool, req.param("sale_order_id")));
}

// Passing no ReturnEdit makes save_sale_return create a document with a fresh id and number; the
// update handler calls the same function with one.
http::Response create_sale_return(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    auto body = http::json_body<returns::CreateSaleReturnRequest>(req);
    return http::json_value_response(save_sale_return(*st.pool, user.id(), std::move(body), std::nullopt));
}

http::Response update_sale_return(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    const std::string id(req.param("id"));
    // The body is kept as a JSON value because it is read twice: once for the expected updated_at,
    // once for the fields of the request.
    const boost::json::value body = http::json_value_body(req);
    const auto expected = doc_edit::expected_updated_at_from_body(body);
    returns::CreateSaleReturnRequest request = http::decode_body_value<returns::CreateSaleReturnRequest>(body, "Dữ liệu phiếu trả không hợp lệ: ");
    return http::json_value_response(
        save_sale_return(*st.pool, user.id(), std::move(request), returns::ReturnEdit{id, expected}));
}

// DELETE /api/sale-returns/:id: the goods leave stock again at the cost they
// came in at, the order gets its cut back, the rows go; one transaction.
http::Response delete_sale_return(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    db::Pool& pool = *st.pool;
    const std::string id(req.param("id"));
    // These values are read before the transaction because they decide which locks to take. The
    // order, the customer and the stock keys are compared again once the row lock is held.
    std::optional<std::string> order_id;
    std::int64_t return_date = 0;
    bool ky_tra = false;
    std::optional<std::string> customer;
    std::set<core::StockKey> first_keys;
    {
        // The block ends the life of this connection before the checks below, which are given the
        // pool and not this connection.
        auto c = pool.acquire();
        auto row = c.query_opt("SELECT sale_order_id, return_date, COALESCE(ky_tra, FALSE), customer_id"
                               " FROM sale_returns WHERE id = $1",
                               id);
        if (!row) throw AppError::not_found("Không tìm thấy phiếu trả hàng");
        order_id = row->get<std::optional<std::string>>(0);
        return_date = row->get<std::int64_t>(1);
        ky_tra = row->get<bool>(2);
        customer = row->get<std::optional<std::string>>(3);
        // The keys to lock; read again under the row lock.
        first_keys = returns::movement_stock_keys(c, "sale_return", id);
    }
    // Both checks use the stored date and run before the transaction opens, so a locked day or
    // period refuses the delete before any row is locked.
    period_lock::check_period_lock(pool, return_date);
    mervane::daily_lock::check_daily_lock(pool, user.id(), "sale_return", id, return_date);
    // Deleting also rewrites the order's totals, so the period of the order's own date must be
    // open too. A return with ky_tra set skips this check, and so does one whose order row is not
    // found.
    if (order_id && !ky_tra) {
        auto c = pool.acquire();
        if (auto o = c.query_opt("SELECT order_date FROM sale_orders WHERE id = $1", *order_id))
            period_lock::check_period_lock(c, o->get<std::int64_t>(0));
    }
    const std::int64_t now = mervane::auth::unix_now();
    const bool allow_negative = app_settings::read_bool_setting(pool, "allow_negative_stock", false);

    // The stock keys, the customer's money key, the order row, the return row.
    documents::DocLocks locks;
    locks.stock = first_keys;
    if (customer) locks.customers.push_back(*customer);
    // The lambda captures order_id by reference, so order_id must stay alive and unchanged for as
    // long as locks is in use.
    if (order_id)
        locks.rows = [&](db::Tx& t) { doc_edit::lock_document_row(t, doc_tables::kSaleOrders, *order_id, "Đơn bán gốc"); };
    db::Tx tx = documents::begin_document_write(pool, locks, {return_date});
    doc_edit::lock_document_row(tx, doc_tables::kSaleReturns, id, "Phiếu trả hàng");
    // Lock, then read: the header as it stands under the row lock decides.
    auto head = tx.query_one("SELECT sale_order_id, total::float8, customer_id FROM sale_returns WHERE id = $1", id);
    // The locks were chosen from the first read. If the order or the customer differs now, the
    // wrong rows are held, so the delete stops with a conflict and the user has to reload.
    if (head.get<std::optional<std::string>>(0) != order_id || head.get<std::optional<std::string>>(2) != customer)
        throw AppError::conflict("Phiếu trả hàng vừa được người khác sửa — tải lại rồi xoá lại.");
    const double stored_total = head.get<double>(1);
    // Each stock key the return moves now must be among the locked ones. A key that has dropped
    // out since the first read is accepted, as it only means one lock too many.
    for (const auto& k : returns::movement_stock_keys(tx, "sale_return", id))
        if (!first_keys.contains(k))
            throw AppError::conflict("Phiếu trả hàng vừa được người khác sửa — tải lại rồi xoá lại.");
    // What the return brought in, summed per product, warehouse and normalised lot: two inbound
    // movements of 3 and 2 in the same cell count as 5.
    stock_checks::LotQuantities removal;
    for (const auto& m : tx.query("SELECT product_id, warehouse_id, lot_serial, quantity::float8 FROM inventory_movements"
                                  " WHERE ref_type = 'sale_return' AND ref_id = $1 AND movement_type = 'in'",
                                  id))
        removal[{m.get<std::string>(0), m.get<std::string>(1),
                 core::lot_text(core::normalize_lot(m.get<std::optional<std::string>>(2)))}] += m.get<double>(3);
    // The snapshot has to be taken before the movements are reversed, because
    // check_inbound_still_covered is handed it afterwards as the state before the delete.
    const auto snapshot = stock_checks::check_stock_availability(tx, removal);
    returns::reverse_doc_movements(tx, "sale_return", id);
    // With allow_negative_stock switched on this check is skipped, and the goods may leave even if
    // that takes the stock below zero.
    if (!allow_negative) returns::check_inbound_still_covered(tx, snapshot, removal, "xoá phiếu khách trả hàng");
    // This must run before the lines are deleted: give_back_sale_order reads them from
    // sale_return_items to work out how much of the total is revenue. It uses the total read under
    // the row lock.
    if (order_id) give_back_sale_order(tx, *order_id, id, stored_total, now);
    tx.exec("DELETE FROM sale_return_items WHERE sale_return_id = $1", id);
    tx.exec("DELETE FROM sale_returns WHERE id = $1", id);
    tx.commit();
    boost::json::object answer;
    answer["message"] = "Đã xoá phiếu trả hàng";
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::sale_returns
