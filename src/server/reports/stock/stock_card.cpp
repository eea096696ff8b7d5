// The stock card: movements one by one, newest first.
#include <boost/json/value.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <span>

#include "auth/current_user.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/report_values.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/report_queries.hpp"
#include "reports/stock/handlers.hpp"
#include "reports/stock/report_limits.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::handlers::stock_reports_api {

using core::row_f64;
using core::row_i64;
using core::row_opt_i64;
using core::row_opt_string;
using core::row_string;

namespace {

// JSON has no NaN or infinity, so a value that is not finite is sent as null.
boost::json::value stock_card_number(double x) {
    if (!std::isfinite(x)) return nullptr;
    return x;
}

boost::json::value stock_card_opt(const std::optional<std::string>& t) {
    if (!t) return nullptr;
    return boost::json::value(*t);
}

// The span covers the array's own elements, so the rows are changed in place; nothing may be
// pushed to the array while it is in use.
void stock_card_strip(boost::json::array& rows, std::span<const std::string_view> keys) {
    permissions::strip_cost_fields(std::span<boost::json::value>(rows.data(), rows.size()), keys);
}

}  // namespace

// GET /api/reports/inventory-detail
http::Response stock_card_report(const state::AppState& st, http::Request& req) {
    // The user is settled before the query is read; the same user decides at the end whether costs
    // are shown.
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::ProductWarehouseReportQuery>(req);
    // A missing start becomes 0 and not 1, because openings are dated 0 and belong to an open
    // range.
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kReportRangeOpenEnd);
    const std::string doc_date = valuation::movement_doc_date_expr();
    db::ParamList params(from, to);
    std::string filter;
    // As in the other reports, a filter adds its value and then takes params.size() as its number.
    // An id given but empty still filters.
    if (q.product_id) {
        params.add(*q.product_id);
        filter += " AND m.product_id = $" + std::to_string(params.size());
    }
    if (q.warehouse_id) {
        params.add(*q.warehouse_id);
        filter += " AND m.warehouse_id = $" + std::to_string(params.size());
    }
    // The default is 500 rows and the maximum 2000: a limit of 5000 becomes 2000 and -5 becomes 0.
    // It is bound last, since the text takes its LIMIT placeholder from params.size().
    params.add(report_row_limit(q.limit, 500, 2000));
    // The stored document date filters and orders the movements; only the
    // newest `limit` rows are then joined to their document numbers and
    // expiry: the card reads the range of the ledger, the joins a page of it.
    const std::string sql =
        "SELECT c.id, c.movement_type, c.quantity::float8 AS quantity, c.unit_cost::float8 AS unit_cost,"
        " c.ref_type, c.ref_id, c.created_at::int8 AS created_at, c.doc_date, c.lot_serial,"
        " (SELECT i.expires_at FROM inventory i WHERE i.product_id = c.product_id AND i.warehouse_id = c.warehouse_id"
        "  AND COALESCE(i.lot_serial, '') = COALESCE(c.lot_serial, '') LIMIT 1)::int8 AS expires_at,"
        " p.code AS product_code, p.name AS product_name, p.unit, w.name AS warehouse_name,"
        " COALESCE(so.order_no, po.order_no, sr.return_no, pr.return_no, st.transfer_no, sd.disposal_no,"
        "  sa.adjust_no, co.consign_no) AS reference_no"
        " FROM (SELECT m.id, m.movement_type, m.quantity, m.unit_cost, m.ref_type, m.ref_id, m.created_at,"
        "  m.lot_serial, m.product_id, m.warehouse_id, " +
        doc_date +
        "::int8 AS doc_date"
        "  FROM inventory_movements m JOIN products p0 ON p0.id = m.product_id"
        "  JOIN warehouses w0 ON w0.id = m.warehouse_id"
        "  WHERE " +
        doc_date + " >= $1 AND " + doc_date + " <= $2" + filter + "  ORDER BY " + doc_date +
        " DESC, COALESCE(m.ref_id, '') DESC, m.created_at DESC, m.id DESC"
        "  LIMIT $" +
        std::to_string(params.size()) +
        ") c"
        " JOIN products p ON p.id = c.product_id JOIN warehouses w ON w.id = c.warehouse_id"
        " LEFT JOIN sale_orders so ON so.id = c.ref_id LEFT JOIN purchase_orders po ON po.id = c.ref_id"
        " LEFT JOIN sale_returns sr ON sr.id = c.ref_id LEFT JOIN purchase_returns pr ON pr.id = c.ref_id"
        " LEFT JOIN stock_transfers st ON st.id = c.ref_id LEFT JOIN stock_disposals sd ON sd.id = c.ref_id"
        " LEFT JOIN stock_adjustments sa ON sa.id = c.ref_id LEFT JOIN consignment_outs co ON co.id = c.ref_id"
        " ORDER BY c.doc_date DESC, COALESCE(c.ref_id, '') DESC, c.created_at DESC, c.id DESC";
    // In the text, the joins to p0 and w0 drop movements without a product or warehouse before the
    // limit counts, so the outer joins do not shorten the page. The outer ORDER BY repeats the
    // inner one because a join need not keep a subquery's order. The acquired session is a
    // temporary, gone at the end of this statement, so it is not held while the rows are built and
    // the finance right is looked up.
    auto result = st.pool->acquire().run(db::NamedStatement::shaped("stock_card.rows", sql), params);
    boost::json::array rows;
    for (const auto& r : result) {
        const double qty = row_f64(r, "quantity"), cost = row_f64(r, "unit_cost");
        auto lot = row_opt_string(r, "lot_serial");
        // A lot of spaces is shown as null, but only here: the SQL has already looked up the
        // expiry by the lot as stored, so such a lot does not take the expiry of stock without a
        // lot.
        if (lot && core::is_blank(*lot)) lot.reset();
        boost::json::object o;
        o["created_at"] = row_i64(r, "created_at");
        o["doc_date"] = row_i64(r, "doc_date");
        if (auto e = row_opt_i64(r, "expires_at"))
            o["expires_at"] = *e;
        else
            o["expires_at"] = nullptr;
        o["id"] = row_string(r, "id");
        o["lot_serial"] = stock_card_opt(lot);
        o["movement_type"] = row_string(r, "movement_type");
        o["product_code"] = row_string(r, "product_code");
        o["product_name"] = row_string(r, "product_name");
        o["quantity"] = stock_card_number(qty);
        o["reference_id"] = stock_card_opt(row_opt_string(r, "ref_id"));
        o["reference_no"] = stock_card_opt(row_opt_string(r, "reference_no"));
        o["reference_type"] = stock_card_opt(row_opt_string(r, "ref_type"));
        // Computed from unrounded figures, since rounding waits until the whole answer is built: 3
        // at 1234.56789 gives 3703.70367, sent as 3704, while the unit cost is sent as 1234.5679.
        o["total_value"] = stock_card_number(qty * cost);
        o["unit"] = row_string(r, "unit");
        o["unit_cost"] = stock_card_number(cost);
        o["warehouse_name"] = row_string(r, "warehouse_name");
        rows.push_back(std::move(o));
    }
    // The total goes along with the unit cost, because dividing it by the quantity would give the
    // cost back. This must happen before rows is moved into the answer.
    if (!permissions::can_view_finance(*st.pool, user.id())) {
        static constexpr std::string_view cost_keys[] = {"unit_cost", "total_value"};
        stock_card_strip(rows, cost_keys);
    }
    boost::json::object o;
    o["data"] = std::move(rows);
    // The range actually used is echoed, so an open one comes back as 0 and the largest 64-bit
    // integer.
    o["from"] = from;
    o["to"] = to;
    return http::json_value_response(core::round_report_values(std::move(o)));
}

}  // namespace mervane::handlers::stock_reports_api
