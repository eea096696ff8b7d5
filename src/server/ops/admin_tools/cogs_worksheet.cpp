// The cost-of-goods worksheet of one product: its ledger in replay order with
// the running quantity and moving average after each movement, where closed
// months re-based the average, and what each outgoing movement cost.
// Read-only; everything is computed from the ledger on each request.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cmath>
#include <unordered_map>

#include "auth/current_user.hpp"
#include "ops/admin_tools/dto.hpp"
#include "ops/admin_tools/handlers.hpp"
#include "ops/admin_tools/queries.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_number.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/cost_replay/company_replay.hpp"
#include "engines/cost_replay/position_replay.hpp"
#include "engines/valuation/average_cost.hpp"

namespace mervane::handlers::admin_tools_api {

namespace {

// Looked up before the ledger is read, so an unknown id ends in a not-found error instead of an
// empty worksheet.
constexpr db::NamedStatement kCogsWorksheetProductHead{"cogs_worksheet.product_head",
                                                       "SELECT code, name FROM products WHERE id = $1"};

// Running state of one costing key, carried from movement to movement. What a key covers is
// decided in cogs_worksheet: one warehouse and lot, or the whole company's lot-less stock.
struct CogsKeyState {
    double quantity = 0;
    double average = 0;
    // Index of the first anchor not yet passed. It only moves forward, so both the anchors and the
    // key's movements have to arrive in date order.
    std::size_t next_anchor = 0;
    // Not owned. It is set when the key is first met, before any movement is applied, and the
    // vector it points to must outlive the state.
    const std::vector<db::PeriodAnchor>* anchors = nullptr;
};

boost::json::value cogs_opt_text(const std::optional<std::string>& v) {
    if (!v) return nullptr;
    return boost::json::value(*v);
}

// One row of the ledger read by queries::cogs_ledger_sql.
struct CogsMovement {
    std::string warehouse;
    std::optional<std::string> warehouse_name;
    std::string lot;
    std::string direction;
    double qty = 0;
    double unit_cost = 0;
    std::string ref_type;
    std::optional<std::int64_t> doc_date;
    std::optional<std::string> ref_no;
};

// Columns are read by position, so this must change together with the select list of
// queries::cogs_ledger_sql. A null unit cost becomes 0, while the other nullable columns stay
// optional.
CogsMovement cogs_movement_of(const db::Row& r) {
    CogsMovement m;
    m.warehouse = r.get<std::string>(0);
    m.warehouse_name = r.get<std::optional<std::string>>(1);
    m.lot = r.get<std::string>(2);
    m.direction = r.get<std::string>(3);
    m.qty = r.get<double>(4);
    m.unit_cost = r.get<std::optional<double>>(5).value_or(0.0);
    m.ref_type = r.get<std::string>(6);
    m.doc_date = r.get<std::optional<std::int64_t>>(7);
    m.ref_no = r.get<std::optional<std::string>>(8);
    return m;
}

// The closed months' averages dated before the movement: each one that
// re-bases a held average shows as a period-lock row.
void place_cogs_anchors(CogsKeyState& s, const CogsMovement& m, boost::json::array& rows) {
    // A movement without a date counts as day 0, so anchors with a later period_end stay pending
    // for the next dated movement of the key.
    const std::int64_t row_date = m.doc_date.value_or(0);
    // The comparison is strict: with a period_end of 100, a movement dated 100 still uses the old
    // average and one dated 101 uses the re-based one. A single movement may pass several anchors
    // after a quiet stretch.
    while (s.next_anchor < s.anchors->size() && (*s.anchors)[s.next_anchor].period_end < row_date) {
        const auto& anchor = (*s.anchors)[s.next_anchor];
        // With nothing on hand there is no stock to revalue, and an unchanged average needs no
        // row. For example, 5 held at 10 with an anchor of 12 gives a row and a new average of 12,
        // whereas 0 held leaves the average alone.
        if (s.quantity > 1e-9 && std::fabs(s.average - anchor.avg_cost) > 1e-9) {
            s.average = anchor.avg_cost;
            rows.push_back(boost::json::object{{"doc_date", anchor.period_end},
                                               {"ref_type", "period_lock"},
                                               {"ref_no", nullptr},
                                               {"warehouse_name", cogs_opt_text(m.warehouse_name)},
                                               {"lot_serial", m.lot},
                                               {"qty_in", 0.0},
                                               {"unit_cost", nullptr},
                                               {"qty_out", 0.0},
                                               {"cogs_unit", nullptr},
                                               {"line_cogs", 0.0},
                                               {"balance_qty", core::finite_or_null(s.quantity)},
                                               {"balance_avg", core::finite_or_null(anchor.avg_cost)}});
        }
        // Advances even when the anchor changed nothing, so an anchor passed at zero stock is not
        // applied later, once stock has come in.
        ++s.next_anchor;
    }
}

// The movement applied to its key's running quantity and average, and its
// row when shown (`shown`: no warehouse asked, or the one asked). A transfer
// inside the company-wide pool moves no cost. Returns the cost of goods it
// adds to the total.
double apply_cogs_movement(CogsKeyState& s, const CogsMovement& m, bool pooled, bool shown, boost::json::array& rows) {
    const bool opening = m.ref_type == "opening" || m.ref_type == "opening_reverse";
    // Opening entries show no date, though place_cogs_anchors still uses their stored one.
    boost::json::value shown_date =
        opening || !m.doc_date ? boost::json::value(nullptr) : boost::json::value(*m.doc_date);
    const bool incoming = m.direction == "in";
    const double qty = m.qty;

    // Captures the state by reference, so the balance columns hold whatever it contains at the
    // time of the call. Update quantity and average first, then build the row.
    auto row_of = [&](double qty_in, boost::json::value unit, double qty_out, boost::json::value cogs_unit,
                      double line_cogs, const std::string& lot_text) {
        return boost::json::object{{"doc_date", shown_date},
                                   {"ref_type", m.ref_type},
                                   {"ref_no", cogs_opt_text(m.ref_no)},
                                   {"warehouse_name", cogs_opt_text(m.warehouse_name)},
                                   {"lot_serial", lot_text},
                                   {"qty_in", core::finite_or_null(qty_in)},
                                   {"unit_cost", std::move(unit)},
                                   {"qty_out", core::finite_or_null(qty_out)},
                                   {"cogs_unit", std::move(cogs_unit)},
                                   {"line_cogs", core::finite_or_null(line_cogs)},
                                   {"balance_qty", core::finite_or_null(s.quantity)},
                                   {"balance_avg", core::finite_or_null(s.average)}};
    };

    // Both legs of such a transfer stay within one pool, so quantity and average are left
    // untouched. The rows show the current average as the unit cost and a line cost of 0.
    if (pooled && mervane::cost_replay::is_transfer_ref_type(m.ref_type)) {
        if (shown) {
            if (incoming)
                rows.push_back(row_of(qty, qty > 0 ? core::finite_or_null(s.average) : boost::json::value(nullptr), 0.0,
                                      nullptr, 0.0, ""));
            else
                rows.push_back(row_of(0.0, nullptr, qty,
                                      qty > 0 ? core::finite_or_null(s.average) : boost::json::value(nullptr), 0.0,
                                      ""));
        }
        return 0;
    }
    // A movement of another warehouse still shifts the shared quantity and average that later
    // shown rows depend on, so it is applied without a row and adds nothing to the total.
    if (!shown) {
        if (incoming) {
            auto [nq, na] = valuation::apply_movement_cost(s.quantity, s.average, "in", qty, m.unit_cost);
            s.quantity = nq;
            s.average = na;
        } else {
            s.quantity -= qty;
        }
        return 0;
    }
    if (incoming) {
        auto [nq, na] = valuation::apply_movement_cost(s.quantity, s.average, "in", qty, m.unit_cost);
        s.quantity = nq;
        s.average = na;
        rows.push_back(row_of(qty, core::finite_or_null(m.unit_cost), 0.0, nullptr, 0.0, m.lot));
        return 0;
    }
    // An outgoing movement is costed at the average held before it and leaves that average
    // unchanged. With 10 held at 4, issuing 3 gives a line cost of 12 and a balance of 7 at 4.
    const double a = s.average;
    // The length test must come first: size() - 8 is unsigned and would wrap on a shorter type,
    // making compare throw.
    const bool reversal = m.ref_type.size() >= 8 && m.ref_type.compare(m.ref_type.size() - 8, 8, "_reverse") == 0;
    s.quantity -= qty;
    rows.push_back(row_of(0.0, nullptr, qty, core::finite_or_null(a), qty * a, m.lot));
    // An outgoing reversal keeps its line cost in the row but is left out of the total, so
    // total_cogs can be lower than the sum of the line_cogs values.
    return reversal ? 0 : qty * a;
}

}  // namespace

// GET /api/reports/cogs-worksheet?product_id=…&warehouse_id=…
http::Response cogs_worksheet(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<ProductWarehouseQuery>(req);
    permissions::require_finance_view(*st.pool, user.id());
    if (core::is_blank(q.product_id)) throw core::AppError::bad_request("Cần chọn sản phẩm để lập bảng tính giá vốn");
    auto conn = st.pool->acquire();
    auto product = conn.query_opt(kCogsWorksheetProductHead, q.product_id);
    if (!product) throw core::AppError::not_found("Không tìm thấy hàng hoá");
    std::optional<std::string> filter;
    if (q.warehouse_id && !core::is_blank(*q.warehouse_id)) filter = *q.warehouse_id;
    const bool company = mervane::shop_settings::company_cost_scope(conn);

    // Under company-wide costing the average depends on the movements of all warehouses, so the
    // ledger is read whole and the filter only decides which movements are shown.
    const bool filter_in_sql = filter && !company;
    const std::string sql = queries::cogs_ledger_sql(filter_in_sql);
    auto ledger = filter_in_sql
                      ? conn.query(db::NamedStatement::shaped("cogs_worksheet.rows", sql), q.product_id, *filter)
                      : conn.query(db::NamedStatement::shaped("cogs_worksheet.rows", sql), q.product_id);

    const auto anchors = db::all_period_anchors(conn);
    std::vector<db::PeriodAnchor> pooled_anchors;
    if (company) pooled_anchors = mervane::cost_replay::company_anchors(conn, q.product_id);
    // Shared empty list for positions without anchors, so the state's pointer is never null when
    // place_cogs_anchors reads it.
    static const std::vector<db::PeriodAnchor> kNoAnchors;

    std::unordered_map<std::string, CogsKeyState> states;
    boost::json::array rows;
    double total = 0;
    for (const auto& r : ledger) {
        const CogsMovement m = cogs_movement_of(r);
        // Only stock without a lot is pooled; a movement with a lot keeps its own warehouse and
        // lot average even under company-wide costing.
        const bool pooled = company && m.lot.empty();
        // The separator keeps warehouse "A" with lot "BC" apart from "AB" with "C". The pooled key
        // ends at the separator, and under company-wide costing the other keys continue with a
        // non-empty lot, so they cannot collide.
        const std::string key = pooled ? std::string("*\x1f") : m.warehouse + '\x1f' + m.lot;
        auto [it, created] = states.try_emplace(key);
        auto& s = it->second;
        if (created) {
            if (pooled) {
                s.anchors = &pooled_anchors;
            } else {
                auto a = anchors.find(db::StockPositionKey{q.product_id, m.warehouse, m.lot});
                s.anchors = a == anchors.end() ? &kNoAnchors : &a->second;
            }
        }
        // Has to run before the movement is applied, since a re-based average changes the cost of
        // this movement and of those after it.
        place_cogs_anchors(s, m, rows);
        total += apply_cogs_movement(s, m, pooled, !filter || m.warehouse == *filter, rows);
    }
    boost::json::object data{{"product_code", product->get<std::string>(0)},
                             {"product_name", product->get<std::string>(1)},
                             {"rows", std::move(rows)},
                             {"total_cogs", core::finite_or_null(total)}};
    boost::json::object out;
    out["data"] = std::move(data);
    return http::json_value_response(out);
}

}  // namespace mervane::handlers::admin_tools_api
