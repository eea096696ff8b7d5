// The warehouse keeper's mark that a sale order's goods have left the
// warehouse. It moves no stock; the sale order refuses edits while it stands.
#include <fmt/format.h>

#include <string>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "ops/admin_tools/dto.hpp"
#include "ops/admin_tools/handlers.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::admin_tools_api {

namespace {
constexpr std::string_view kSaleOrderMissing = "Không tìm thấy đơn bán";
constexpr std::string_view kConfirmIssueSql =
    "UPDATE sale_orders so SET warehouse_confirmed_at = $1, warehouse_confirmed_by = $2 WHERE so.id = $3";
constexpr std::string_view kUnconfirmIssueSql =
    "UPDATE sale_orders so SET warehouse_confirmed_at = NULL, warehouse_confirmed_by = NULL WHERE so.id = $1";

// The confirmation's one statement, limited to the caller's own orders when
// the caller is: an order handed to a colleague after the check above is
// then not touched. $1.. the statement's own values, the caller's id last.
std::int64_t confirm_own_order(const state::AppState& st, const std::string& user_id, std::string sql,
                               db::ParamList params) {
    const auto scope = permissions::SalesScope::of(*st.pool, user_id);
    if (scope.limited()) {
        params.add(*scope.own_id());
        sql += " AND " +
               fmt::format(fmt::runtime(permissions::sales_scope_condition(permissions::SalesRecord::sale_order)),
                           params.size());
    }
    return st.pool->acquire()
        .run(db::NamedStatement::shaped("warehouse_confirm.confirm_own_order", sql), params)
        .affected();
}
}  // namespace

// POST /api/sales/:id/confirm-warehouse
http::Response confirm_warehouse_issue(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    permissions::require_in_sales_scope(*st.pool, user.id(), permissions::SalesRecord::sale_order, id,
                                        kSaleOrderMissing);
    const std::int64_t now = auth::unix_now();
    const auto n = confirm_own_order(st, user.id(), std::string(kConfirmIssueSql), db::ParamList(now, user.id(), id));
    if (n == 0) throw core::AppError::not_found(std::string(kSaleOrderMissing));
    return http::json_response(ConfirmedAnswer{ConfirmedAt{now}});
}

// POST /api/sales/:id/unconfirm-warehouse: withdrawing needs the view right
// of the feature as well as the add right the permission layer checked.
http::Response unconfirm_warehouse_issue(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    permissions::require_feature(*st.pool, user.id(), "warehouse.confirm",
                                 "Cần quyền \"Xác nhận xuất kho\" mới huỷ xác nhận xuất kho được.");
    permissions::require_in_sales_scope(*st.pool, user.id(), permissions::SalesRecord::sale_order, id,
                                        kSaleOrderMissing);
    const auto n = confirm_own_order(st, user.id(), std::string(kUnconfirmIssueSql), db::ParamList(id));
    if (n == 0) throw core::AppError::not_found(std::string(kSaleOrderMissing));
    return http::json_response(UnconfirmedAnswer{});
}

}  // namespace mervane::handlers::admin_tools_api
