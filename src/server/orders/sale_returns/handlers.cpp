// Customer returns: list, detail, what is returnable, create, edit, delete.
#include "orders/sale_returns/handlers.hpp"

#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "orders/returns/return_reads.hpp"
#include "orders/returns/return_save.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::sale_returns_api {

using core::AppError;

namespace {

// A salesperson's return is one of their own orders, else of their own
// customers; asked before the save reads anything of the return or its
// order, and again by the save under its locks.
void require_return_links(const state::AppState& st, const permissions::SalesScope& scope,
                          const returns::CreateSaleReturnRequest& r) {
    if (!scope.limited()) return;
    auto c = st.pool->acquire();
    if (r.sale_order_id && !core::is_blank(*r.sale_order_id))
        scope.require_link(c, permissions::SalesRecord::sale_order, core::trimmed(*r.sale_order_id));
    else if (r.customer_id && !core::is_blank(*r.customer_id))
        scope.require_link(c, permissions::SalesRecord::customer, core::trimmed(*r.customer_id));
}

}  // namespace

http::Response list_sale_returns(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<returns::ReturnListQuery>(req);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    return http::page_response(returns::list_returns(*st.pool, returns::kSaleReturnKind, q, &scope));
}

http::Response get_sale_return(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    return http::json_value_response(
        returns::return_detail(*st.pool, returns::kSaleReturnKind, req.param("id"), &scope));
}

http::Response get_sale_returnable(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    // What is left to return shows the order's lines: someone else's order
    // does not exist for a salesperson limited to their own.
    permissions::require_in_sales_scope(*st.pool, user.id(), permissions::SalesRecord::sale_order,
                                        req.param("sale_order_id"), "Không tìm thấy đơn bán gốc");
    return http::json_value_response(returns::sale_returnable(*st.pool, req.param("sale_order_id")));
}

http::Response create_sale_return(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<returns::CreateSaleReturnRequest>(req);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    require_return_links(st, scope, body);
    return http::json_value_response(returns::save_return(
        *st.pool, user.id(), returns::kSaleReturnSave, returns::return_input(std::move(body)), std::nullopt, &scope));
}

http::Response update_sale_return(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const boost::json::value body = http::json_value_body(req);
    const auto expected = doc_edit::expected_updated_at_from_body(body);
    returns::CreateSaleReturnRequest request =
        http::decode_body_value<returns::CreateSaleReturnRequest>(body, "Dữ liệu phiếu trả không hợp lệ: ");
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    if (scope.limited()) {
        auto c = st.pool->acquire();
        scope.require_sees(c, permissions::SalesRecord::sale_return, id, returns::kSaleReturnKind.not_found);
    }
    require_return_links(st, scope, request);
    return http::json_value_response(returns::save_return(*st.pool, user.id(), returns::kSaleReturnSave,
                                                          returns::return_input(std::move(request)),
                                                          returns::ReturnEdit{id, expected}, &scope));
}

// DELETE /api/sale-returns/:id: the goods leave stock again at the cost they
// came in at, the order gets its cut back, the rows go; one transaction.
http::Response delete_sale_return(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    return http::json_value_response(
        returns::delete_return(*st.pool, user.id(), returns::kSaleReturnSave, std::string(req.param("id")), &scope));
}

}  // namespace mervane::handlers::sale_returns_api
