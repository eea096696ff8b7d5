// Correcting a lot code typed wrongly on a purchase line or an opening-stock
// row, and the status the interface asks before it offers the correction.
#include "stock/lots/routes.hpp"

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/record.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "stock/lots/lots.hpp"
#include "stock/lots/queries.hpp"

namespace mervane::handlers::lot_edit_api {

using core::AppError;

struct LotStatusQuery {
    std::string product_id;
    // A missing lot is handled like an empty one: the status is then "not consumed".
    std::optional<std::string> lot_serial;
};
MERVANE_RECORD(LotStatusQuery, (product_id, lot_serial))
struct LotStatus {
    bool consumed = false;
};
MERVANE_RECORD(LotStatus, (consumed))
struct LotStatusAnswer {
    LotStatus data;
};
MERVANE_RECORD(LotStatusAnswer, (data))

struct RenameLotBody {
    std::string new_lot;
};
MERVANE_RECORD(RenameLotBody, (new_lot))
struct LotRenamed {
    std::string id;
    std::string lot_serial;
};
MERVANE_RECORD(LotRenamed, (id, lot_serial))
struct LotRenamedAnswer {
    LotRenamed data;
};
MERVANE_RECORD(LotRenamedAnswer, (data))

namespace {

// Returns the trimmed code, which lots::rename_lot relies on because it does not trim new_lot
// itself: ' L2 ' becomes 'L2', and a code of blanks alone is refused.
std::string new_lot_from(const http::Request& req) {
    auto lot = core::trimmed(http::json_body<RenameLotBody>(req).new_lot);
    if (lot.empty()) throw AppError::bad_request("Mã lô mới không được để trống");
    return lot;
}

// The view borrows the caller's string. The handlers pass a temporary, which lives until the end
// of the full call expression, so the view is valid throughout rename_lot but must not be kept
// longer.
std::optional<std::string_view> lot_view(const std::optional<std::string>& lot) {
    if (!lot) return std::nullopt;
    return std::string_view(*lot);
}

// GET /api/lots/status
http::Response get_lot_status(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto q = http::query_params<LotStatusQuery>(req);
    const auto lot = core::trimmed(q.lot_serial.value_or(""));
    // The empty lot is ruled out before the query, since it would match every row without a lot
    // and report goods that have none as consumed. A false answer does not promise that the rename
    // will succeed: locks, other documents carrying the lot and the new code are judged only
    // there.
    const bool consumed = !lot.empty() && lots::lot_consumed(*st.pool, q.product_id, lot);
    return http::json_response(LotStatusAnswer{LotStatus{consumed}});
}

// POST /api/purchase-order-items/:id/rename-lot
http::Response rename_purchase_item_lot(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    // The new code is checked before the row is looked up, so a blank code gives a bad request
    // even for an unknown id.
    const std::string new_lot = new_lot_from(req);
    auto row = queries::find_purchase_line(*st.pool, id);
    if (!row) throw AppError::not_found("Dòng đơn mua không tồn tại");
    const auto order_date = row->get<std::int64_t>("order_date");
    const auto order_id = row->get<std::string>("order_id");
    const auto shop = shop_settings::ShopSettings::read(*st.pool);
    // These checks refuse a locked purchase before the rename takes its stock key. They do not
    // replace the ones inside it, because a lock may change in between.
    period_lock::check_period_lock(*st.pool, order_date);
    daily_lock::check_daily_lock(*st.pool, shop, user.id(), "purchase", order_id, order_date);
    // The last member carries the daily lock of the opened purchase only, with its one order date.
    // Both pointers refer to the local shop, which outlives the call.
    const lots::LotRenameBy by{
        user.id(), &shop, auth::unix_now(), {user.id(), "purchase", order_id, {order_date}, &shop}};
    lots::rename_lot(*st.pool, by, row->get<std::string>("product_id"), row->get<std::string>("warehouse_id"), new_lot,
                     lot_view(row->get<std::optional<std::string>>("lot_serial")));
    return http::json_response(LotRenamedAnswer{LotRenamed{id, new_lot}});
}

// POST /api/opening-stocks/:id/rename-lot
http::Response rename_opening_stock_lot(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const std::string new_lot = new_lot_from(req);
    auto row = queries::find_opening_stock(*st.pool, id);
    if (!row) throw AppError::not_found("Tồn đầu kỳ không tồn tại");
    const auto created_at = row->get<std::int64_t>("created_at");
    const std::string& user_id = user.id();
    const auto shop = shop_settings::ShopSettings::read(*st.pool);
    // The time is taken once, so the check here and its repetition in the rename judge the row by
    // the same moment.
    const std::int64_t now = auth::unix_now();
    period_lock::check_opening_stock_lock(*st.pool, shop, created_at, now, [&](std::int64_t date) {
        daily_lock::check_daily_lock(*st.pool, shop, user_id, "opening_stock", id, date);
    });
    // The row's own rules are those of every opening row the rename changes:
    // the rename repeats them on its transaction.
    lots::rename_lot(*st.pool, {user_id, &shop, now, {}}, row->get<std::string>("product_id"),
                     row->get<std::string>("warehouse_id"), new_lot,
                     lot_view(row->get<std::optional<std::string>>("lot_serial")));
    // The answer carries the trimmed code, not the text as it was sent.
    return http::json_response(LotRenamedAnswer{LotRenamed{id, new_lot}});
}

}  // namespace

// Each rename asks for the edit right of the kind of row it starts from, although it rewrites both
// purchase lines and opening rows of the lot. Whoever widens what rename_lot changes should keep
// in mind that either right alone reaches it.
std::vector<route_table::Route> routes() {
    return {
        route_table::scope::outside("stock",
                                    {"POST", "/api/opening-stocks/:id/rename-lot", "rename_opening_stock_lot",
                                     rename_opening_stock_lot, route_table::need::edit("master.opening_stocks")}),
        route_table::scope::outside("purchases",
                                    {"POST", "/api/purchase-order-items/:id/rename-lot", "rename_purchase_item_lot",
                                     rename_purchase_item_lot, route_table::need::edit("ops.purchases")}),
        route_table::scope::outside("stock figures", {"GET", "/api/lots/status", "get_lot_status", get_lot_status,
                                                      route_table::need::open_read}),
    };
}

}  // namespace mervane::handlers::lot_edit_api
