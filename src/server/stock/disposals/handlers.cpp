// Stock disposals: goods written off stock with a reason. The list and the
// detail in the units the lines were entered in. The writes are the stock
// documents' shared ones (stock_doc_routes.hpp): two through the one save,
// and the deletion that gives the goods back under the same locks as every
// other stock writer.
#include "stock/disposals/handlers.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <set>

#include "auth/current_user.hpp"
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
#include "platform/db/doc_list_query.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/readers.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "stock/disposals/dto.hpp"
#include "stock/disposals/queries.hpp"
#include "stock/disposals/stock_doc_lines.hpp"

namespace mervane::handlers::stock_disposals_api {

using checks::LotKey;
using core::AppError;

// GET /api/stock-disposals
http::Response list_stock_disposals(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<DisposalListQuery>(req);
    auto paging = core::paging(q.page, q.limit, 50, 200);
    // An offset counts only when no page is given; a missing, zero or negative one becomes 0. So
    // offset=-5 starts at the first row, and with page=3 and offset=10 the 10 is ignored.
    if (!q.page) paging.offset = q.offset && *q.offset > 0 ? *q.offset : 0;
    // The same list object gives both the count and the page, so the total is counted under the
    // very conditions that pick the rows.
    const auto list = queries::disposal_list(q);
    auto c = st.pool->acquire();
    core::Page<boost::json::value> page{{}, paging.limit, paging.page, list.count(c)};
    auto& rows = page.data;
    // Columns are read by position in the order of the select in queries::disposal_page; a column
    // added or moved there shifts the numbers here.
    for (const auto& r : queries::disposal_page(c, list, paging.limit, paging.offset)) {
        boost::json::object o;
        o["id"] = r.get<std::string>(0);
        o["disposal_no"] = r.get<std::string>(1);
        o["disposal_date"] = r.get<std::int64_t>(2);
        o["warehouse_id"] = r.get<std::string>(3);
        o["warehouse_name"] = r.get<std::string>(4);
        o["reason"] = core::text_or_null(r, 5);
        o["total_cost"] = core::finite_or_null(r.get<double>(6));
        o["note"] = core::text_or_null(r, 7);
        o["created_at"] = r.get<std::int64_t>(8);
        rows.emplace_back(std::move(o));
    }
    // The rows are built in full for everyone and the cost is taken out before the response is
    // made. A new cost field in the rows must be added to these keys too.
    if (!permissions::can_view_finance(*st.pool, user.id())) {
        constexpr std::string_view keys[] = {"total_cost"};
        permissions::strip_cost_fields(rows, keys);
    }
    return http::page_response(page, core::PageEcho::limit_total);
}

// GET /api/stock-disposals/:id
http::Response get_stock_disposal(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto h = queries::find_disposal(c, id);
    // Answers not found with the disposal kind's own text before the lines are read, so a missing
    // disposal never looks like an empty one.
    if (!h) throw AppError::not_found(std::string(kDisposalDocKind.gone));
    std::vector<boost::json::value> items;
    for (const auto& r : queries::disposal_lines(c, id)) {
        // Column 10 is the product's base unit, 11 the unit entered on the line and 12 that unit's
        // factor, null when the product has no such unit with a positive factor.
        const auto base_unit = r.get<std::optional<std::string>>(10);
        const auto [unit, factor] =
            line_display_unit(base_unit, r.get<std::optional<std::string>>(11), r.get<std::optional<double>>(12));
        // Quantity and cost are stored per base unit and converted only for display. With a factor
        // of 12, a stored 24 at 500 is shown as 2 at 6000, and the line cost of 12000 holds either
        // way.
        const double qty = r.get<double>(2);
        const double cost = r.get<double>(3);
        boost::json::object o;
        o["base_quantity"] = core::finite_or_null(qty);
        o["base_unit"] = core::text_or_null(r, 10);
        o["base_unit_cost"] = core::finite_or_null(cost);
        o["id"] = r.get<std::string>(0);
        o["line_cost"] = core::finite_or_null(r.get<double>(4));
        o["lot_serial"] = core::text_or_null(r, 5);
        o["product_code"] = core::text_or_null(r, 9);
        o["product_id"] = r.get<std::string>(1);
        o["product_name"] = core::text_or_null(r, 8);
        // The division cannot meet a zero: line_display_unit gives back either a finite factor
        // above 0 or exactly 1.
        o["quantity"] = core::finite_or_null(qty / factor);
        if (unit)
            o["unit"] = *unit;
        else
            o["unit"] = nullptr;
        // The cost is multiplied where the quantity is divided, so quantity times unit cost stays
        // the same in both units.
        o["unit_cost"] = core::finite_or_null(cost * factor);
        o["unit_factor"] = factor;
        o["warehouse_id"] = core::text_or_null(r, 6);
        o["warehouse_name"] = core::text_or_null(r, 7);
        items.emplace_back(std::move(o));
    }
    const bool show_cost = permissions::can_view_finance(*st.pool, user.id());
    // Both unit costs have to go: with one of them and the factor, which stays in the answer, the
    // other could be worked out.
    if (!show_cost) {
        constexpr std::string_view keys[] = {"unit_cost", "base_unit_cost", "line_cost"};
        permissions::strip_cost_fields(items, keys);
    }
    boost::json::object doc;
    doc["disposal_date"] = h->get<std::int64_t>(2);
    doc["disposal_no"] = h->get<std::string>(1);
    doc["id"] = h->get<std::string>(0);
    doc["items"] = boost::json::array(items.begin(), items.end());
    doc["note"] = core::text_or_null(*h, 7);
    doc["reason"] = core::text_or_null(*h, 5);
    // The header's total sits outside the items and is not reached by the stripping above, so it
    // needs its own check of the same right.
    if (show_cost)
        doc["total_cost"] = core::finite_or_null(h->get<double>(6));
    else
        doc["total_cost"] = nullptr;
    // The statement falls back to the creation time, so a disposal that was never edited still has
    // a value here.
    doc["updated_at"] = h->get<std::int64_t>(8);
    doc["warehouse_id"] = h->get<std::string>(3);
    doc["warehouse_name"] = h->get<std::string>(4);
    boost::json::object answer;
    answer["data"] = std::move(doc);
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::stock_disposals_api
