// Stocktakes: the document list or the stock on hand of one warehouse at the
// end of a day (what the entry form fills system quantities from), the cost
// proposal of a surplus and the detail. The writes are the stock documents'
// shared ones (stock_doc_routes.hpp) over the one save.
#include "stock/adjustments/handlers.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <map>
#include <set>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/json_number.hpp"
#include "platform/core/json_row_text.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "stock/adjustments/dto.hpp"
#include "stock/adjustments/on_hand.hpp"
#include "stock/adjustments/queries.hpp"
#include "engines/checks/negative_stock.hpp"
#include "engines/cost_replay/stock_as_of.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "stock/disposals/stock_doc_lines.hpp"

namespace mervane::handlers::stock_adjustments_api {

using checks::LotKey;
using core::AppError;

namespace {

// Answers the on-hand branch of the list route. The date given picks a local day, not an instant:
// any time within a day is moved to that day's end before the stock is read, and no date means
// today. The answer's as_of is that day end, so it can be later than the time the caller sent.
http::Response adjustment_on_hand(const state::AppState& st, const std::string& user_id, const std::string& warehouse,
                                  std::optional<std::int64_t> as_of) {
    const auto cutoff = cost_replay::end_of_local_day(as_of.value_or(auth::unix_now()));
    // A date for which no day end can be worked out is refused here, before any stock is read.
    if (!cutoff) throw AppError::bad_request("Ngày chứng từ không hợp lệ");
    auto data = on_hand_as_of(*st.pool, warehouse, *cutoff, auth::unix_now());
    // Costs come off while the rows are still in data; two lines down they are moved into the
    // answer.
    if (!permissions::can_view_finance(*st.pool, user_id)) strip_on_hand_costs(data);
    boost::json::object answer;
    answer["data"] = std::move(data);
    answer["as_of"] = *cutoff;
    return http::json_value_response(answer);
}

}  // namespace

// GET /api/stock-adjustments
http::Response list_stock_adjustments(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<AdjustmentListQuery>(req);
    // One route gives two kinds of answer. A warehouse id that is missing or only whitespace falls
    // through to the document list; the trim only decides the branch, and the id is passed on as
    // it came.
    if (q.on_hand_warehouse_id && !core::trim_unicode_space(*q.on_hand_warehouse_id).empty())
        return adjustment_on_hand(st, user.id(), *q.on_hand_warehouse_id, q.as_of);
    auto paging = core::paging(q.page, q.limit, 50, 200);
    // A page number wins over an offset. Without a page, the caller's offset is taken as the row
    // to start from, and a missing, zero or negative one becomes 0: offset 30 starts at 30, offset
    // -5 at 0.
    if (!q.page) paging.offset = q.offset && *q.offset > 0 ? *q.offset : 0;
    const auto list = queries::adjustment_list(q);
    auto c = st.pool->acquire();
    // The total comes from the same list object that the page is read with below, so a change to
    // the filters belongs in that object, where it reaches both the count and the rows.
    core::Page<boost::json::value> page{{}, paging.limit, paging.page, list.count(c)};
    for (const auto& r : queries::adjustment_page(c, list, paging.limit, paging.offset)) {
        // Columns are read by position, so the indexes have to follow the order of the page
        // query's select list. Only the note is read as one that may be null.
        boost::json::object o;
        o["id"] = r.get<std::string>(0);
        o["adjust_no"] = r.get<std::string>(1);
        o["adjust_date"] = r.get<std::int64_t>(2);
        o["warehouse_id"] = r.get<std::string>(3);
        o["warehouse_name"] = r.get<std::string>(4);
        o["note"] = core::text_or_null(r, 5);
        o["created_at"] = r.get<std::int64_t>(6);
        o["item_count"] = r.get<std::int64_t>(7);
        page.data.emplace_back(std::move(o));
    }
    return http::page_response(page, core::PageEcho::limit_total);
}

// GET /api/stock-adjustments/suggest-cost
http::Response suggest_stock_adjustment_cost(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<SuggestCostQuery>(req);
    const std::int64_t now = auth::unix_now();
    const std::int64_t as_of = q.as_of.value_or(now);
    // The day end serves as the check on the date and as the limit for the cost search; the stock
    // position below is given the caller's own date together with the current time.
    const auto cutoff = cost_replay::end_of_local_day(as_of);
    if (!cutoff) throw AppError::bad_request("Ngày chứng từ không hợp lệ");
    const bool prefer_last_purchase =
        shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::kiem_ke_thua_gia_nhap_gan_nhat);
    // The lot is a view into the text held by q, so q has to stay alive and unchanged until the
    // last use of lot. A blank lot is treated as no lot.
    std::optional<std::string_view> lot;
    if (q.lot_serial && !core::trim_unicode_space(*q.lot_serial).empty()) lot = *q.lot_serial;
    auto c = st.pool->acquire();
    // The position is worked out first because the cost derivation takes it as input; its quantity
    // is also what goes out as system_qty.
    const auto position = cost_replay::stock_as_of(c, q.product_id, q.warehouse_id, lot, as_of, now);
    const auto cost =
        cost_replay::surplus_cost(c, prefer_last_purchase, position, q.product_id, q.warehouse_id, *cutoff);
    boost::json::object data;
    // Without the finance right the cost is an explicit null, so the key stays in the answer; the
    // source label and the system quantity are still sent.
    if (permissions::can_view_finance(*st.pool, user.id()))
        data["unit_cost"] = core::finite_or_null(cost.unit_cost);
    else
        data["unit_cost"] = nullptr;
    data["source"] = cost_replay::surplus_cost_source_label(cost.source);
    data["system_qty"] = core::finite_or_null(position.quantity);
    boost::json::object answer;
    answer["data"] = std::move(data);
    return http::json_value_response(answer);
}

// GET /api/stock-adjustments/:id
http::Response get_stock_adjustment(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto h = queries::find_adjustment(c, id);
    if (!h) throw AppError::not_found(std::string(stock_disposals_api::kAdjustmentDocKind.gone));
    std::vector<boost::json::value> items;
    for (const auto& r : queries::adjustment_lines(c, id)) {
        // Column 11 is the base unit, which is also sent as base_unit. The factor says how many
        // base units make one display unit.
        const auto [unit, factor] = stock_disposals_api::line_display_unit(r.get<std::optional<std::string>>(11),
                                                                           r.get<std::optional<std::string>>(12),
                                                                           r.get<std::optional<double>>(13));
        const double system = r.get<double>(2), actual = r.get<double>(3), diff = r.get<double>(4);
        const double cost = r.get<double>(5);
        boost::json::object o;
        // Stored figures are per base unit: quantities are divided by the factor and the cost is
        // multiplied by it, which leaves the line's value unchanged. With factor 12, an actual of
        // 24 at cost 5 shows as 2 at 60, and both come to 120. The factor is a divisor, so it must
        // not be zero.
        o["actual_qty"] = core::finite_or_null(actual / factor);
        o["base_actual_qty"] = core::finite_or_null(actual);
        o["base_diff_qty"] = core::finite_or_null(diff);
        o["base_system_qty"] = core::finite_or_null(system);
        o["base_unit"] = core::text_or_null(r, 11);
        o["base_unit_cost"] = core::finite_or_null(cost);
        o["diff_qty"] = core::finite_or_null(diff / factor);
        o["id"] = r.get<std::string>(0);
        o["lot_serial"] = core::text_or_null(r, 6);
        o["product_code"] = core::text_or_null(r, 10);
        o["product_id"] = r.get<std::string>(1);
        o["product_name"] = core::text_or_null(r, 9);
        o["system_qty"] = core::finite_or_null(system / factor);
        // The key is always present, with null when the line has no display unit.
        if (unit)
            o["unit"] = *unit;
        else
            o["unit"] = nullptr;
        o["unit_cost"] = core::finite_or_null(cost * factor);
        o["unit_factor"] = factor;
        o["warehouse_id"] = core::text_or_null(r, 7);
        o["warehouse_name"] = core::text_or_null(r, 8);
        items.emplace_back(std::move(o));
    }
    if (!permissions::can_view_finance(*st.pool, user.id())) {
        // Both costs have to go together: unit_factor stays in the line, and either cost could be
        // worked out from the other with it.
        constexpr std::string_view keys[] = {"unit_cost", "base_unit_cost"};
        permissions::strip_cost_fields(items, keys);
    }
    boost::json::object doc;
    doc["adjust_date"] = h->get<std::int64_t>(2);
    doc["adjust_no"] = h->get<std::string>(1);
    doc["id"] = h->get<std::string>(0);
    // The lines are copied here, so the cost fields have to be stripped from items before this
    // point.
    doc["items"] = boost::json::array(items.begin(), items.end());
    doc["note"] = core::text_or_null(*h, 5);
    doc["updated_at"] = h->get<std::int64_t>(6);
    doc["warehouse_id"] = h->get<std::string>(3);
    doc["warehouse_name"] = h->get<std::string>(4);
    boost::json::object answer;
    answer["data"] = std::move(doc);
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::stock_adjustments_api
