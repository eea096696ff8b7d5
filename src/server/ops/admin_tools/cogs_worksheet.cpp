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
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_number.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "stock/cost_replay/company_replay.hpp"
#include "stock/cost_replay/position_replay.hpp"

namespace mervane::handlers::admin_tools_api {

namespace {

constexpr std::string_view kCogsDocNoSql =
    "CASE m.ref_type WHEN 'sale' THEN (SELECT order_no FROM sale_orders WHERE id=m.ref_id) WHEN 'purchase' THEN "
    "(SELECT order_no FROM purchase_orders WHERE id=m.ref_id) WHEN 'sale_return' THEN (SELECT return_no FROM "
    "sale_returns WHERE id=m.ref_id) WHEN 'purchase_return' THEN (SELECT return_no FROM purchase_returns WHERE "
    "id=m.ref_id) WHEN 'transfer' THEN (SELECT transfer_no FROM stock_transfers WHERE id=m.ref_id) WHEN 'disposal' "
    "THEN (SELECT disposal_no FROM stock_disposals WHERE id=m.ref_id) WHEN 'adjustment' THEN (SELECT adjust_no FROM "
    "stock_adjustments WHERE id=m.ref_id) WHEN 'consignment' THEN (SELECT consign_no FROM consignment_outs WHERE "
    "id=m.ref_id) WHEN 'consignment_return' THEN (SELECT return_no FROM consignment_returns WHERE id=m.ref_id) ELSE "
    "NULL END";

struct CogsKeyState {
    double quantity = 0;
    double average = 0;
    std::size_t next_anchor = 0;
    const std::vector<db::PeriodAnchor>* anchors = nullptr;
};

boost::json::value cogs_opt_text(const std::optional<std::string>& v) {
    if (!v) return nullptr;
    return boost::json::value(*v);
}

}  // namespace

// GET /api/reports/cogs-worksheet?product_id=…&warehouse_id=…
http::Response cogs_worksheet(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<ProductWarehouseQuery>(req);
    permissions::require_finance_view(*st.pool, user.id());
    if (core::is_blank(q.product_id)) throw core::AppError::bad_request("Cần chọn sản phẩm để lập bảng tính giá vốn");
    auto conn = st.pool->acquire();
    auto product = conn.query_opt("SELECT code, name FROM products WHERE id = $1", q.product_id);
    if (!product) throw core::AppError::not_found("Không tìm thấy hàng hoá");
    std::optional<std::string> filter;
    if (q.warehouse_id && !core::is_blank(*q.warehouse_id)) filter = *q.warehouse_id;
    const bool company = mervane::shop_settings::company_cost_scope(conn);

    const auto eff = db::effective_movement_sql("m");
    std::string sql = "SELECT m.warehouse_id, w.name AS warehouse_name, COALESCE(m.lot_serial,'') AS lot_serial, " +
                      eff.direction + " AS movement_type, " + eff.quantity +
                      " AS quantity, m.unit_cost, COALESCE(m.ref_type,'') AS ref_type, " + db::movement_date_sql("m") +
                      " AS doc_date, " + std::string(kCogsDocNoSql) +
                      " AS ref_no FROM inventory_movements m LEFT JOIN warehouses w ON w.id = m.warehouse_id WHERE "
                      "m.product_id = $1";
    const bool filter_in_sql = filter && !company;
    if (filter_in_sql) sql += " AND m.warehouse_id = $2";
    sql += "\n ORDER BY " + db::movement_order_sql("m");
    auto ledger = filter_in_sql ? conn.query(sql, q.product_id, *filter) : conn.query(sql, q.product_id);

    const auto anchors = db::all_period_anchors(conn);
    std::vector<db::PeriodAnchor> pooled_anchors;
    if (company) pooled_anchors = mervane::cost_replay::company_anchors(conn, q.product_id);
    static const std::vector<db::PeriodAnchor> kNoAnchors;

    std::unordered_map<std::string, CogsKeyState> states;
    boost::json::array rows;
    double total = 0;
    for (const auto& r : ledger) {
        const std::string warehouse = r.get<std::string>(0);
        const auto warehouse_name = r.get<std::optional<std::string>>(1);
        const std::string lot = r.get<std::string>(2);
        const std::string direction = r.get<std::string>(3);
        const double qty = r.get<double>(4);
        const double unit_cost = r.get<std::optional<double>>(5).value_or(0.0);
        const std::string ref_type = r.get<std::string>(6);
        const auto doc_date = r.get<std::optional<std::int64_t>>(7);
        const auto ref_no = r.get<std::optional<std::string>>(8);

        const bool pooled = company && lot.empty();
        const std::string key = pooled ? std::string("*\x1f") : warehouse + '\x1f' + lot;
        auto [it, created] = states.try_emplace(key);
        auto& s = it->second;
        if (created) {
            if (pooled) {
                s.anchors = &pooled_anchors;
            } else {
                auto a = anchors.find(db::StockPositionKey{q.product_id, warehouse, lot});
                s.anchors = a == anchors.end() ? &kNoAnchors : &a->second;
            }
        }
        const std::int64_t row_date = doc_date.value_or(0);
        while (s.next_anchor < s.anchors->size() && (*s.anchors)[s.next_anchor].period_end < row_date) {
            const auto& anchor = (*s.anchors)[s.next_anchor];
            if (s.quantity > 1e-9 && std::fabs(s.average - anchor.avg_cost) > 1e-9) {
                s.average = anchor.avg_cost;
                rows.push_back(boost::json::object{{"doc_date", anchor.period_end},
                                                   {"ref_type", "period_lock"},
                                                   {"ref_no", nullptr},
                                                   {"warehouse_name", cogs_opt_text(warehouse_name)},
                                                   {"lot_serial", lot},
                                                   {"qty_in", 0.0},
                                                   {"unit_cost", nullptr},
                                                   {"qty_out", 0.0},
                                                   {"cogs_unit", nullptr},
                                                   {"line_cogs", 0.0},
                                                   {"balance_qty", core::finite_or_null(s.quantity)},
                                                   {"balance_avg", core::finite_or_null(anchor.avg_cost)}});
            }
            ++s.next_anchor;
        }
        const bool opening = ref_type == "opening" || ref_type == "opening_reverse";
        boost::json::value shown_date =
            opening || !doc_date ? boost::json::value(nullptr) : boost::json::value(*doc_date);
        const bool shown = !filter || warehouse == *filter;
        const bool incoming = direction == "in";

        auto row_of = [&](double qty_in, boost::json::value unit, double qty_out, boost::json::value cogs_unit,
                          double line_cogs, const std::string& lot_text) {
            return boost::json::object{{"doc_date", shown_date},
                                       {"ref_type", ref_type},
                                       {"ref_no", cogs_opt_text(ref_no)},
                                       {"warehouse_name", cogs_opt_text(warehouse_name)},
                                       {"lot_serial", lot_text},
                                       {"qty_in", core::finite_or_null(qty_in)},
                                       {"unit_cost", std::move(unit)},
                                       {"qty_out", core::finite_or_null(qty_out)},
                                       {"cogs_unit", std::move(cogs_unit)},
                                       {"line_cogs", core::finite_or_null(line_cogs)},
                                       {"balance_qty", core::finite_or_null(s.quantity)},
                                       {"balance_avg", core::finite_or_null(s.average)}};
        };

        if (pooled && mervane::cost_replay::is_transfer_ref_type(ref_type)) {
            if (shown) {
                if (incoming)
                    rows.push_back(row_of(qty, qty > 0 ? core::finite_or_null(s.average) : boost::json::value(nullptr),
                                          0.0, nullptr, 0.0, ""));
                else
                    rows.push_back(row_of(0.0, nullptr, qty,
                                          qty > 0 ? core::finite_or_null(s.average) : boost::json::value(nullptr), 0.0,
                                          ""));
            }
            continue;
        }
        if (!shown) {
            if (incoming) {
                auto [nq, na] = db::apply_movement_cost(s.quantity, s.average, "in", qty, unit_cost);
                s.quantity = nq;
                s.average = na;
            } else {
                s.quantity -= qty;
            }
            continue;
        }
        if (incoming) {
            auto [nq, na] = db::apply_movement_cost(s.quantity, s.average, "in", qty, unit_cost);
            s.quantity = nq;
            s.average = na;
            rows.push_back(row_of(qty, core::finite_or_null(unit_cost), 0.0, nullptr, 0.0, lot));
        } else {
            const double a = s.average;
            const bool reversal = ref_type.size() >= 8 && ref_type.compare(ref_type.size() - 8, 8, "_reverse") == 0;
            if (!reversal) total += qty * a;
            s.quantity -= qty;
            rows.push_back(row_of(0.0, nullptr, qty, core::finite_or_null(a), qty * a, lot));
        }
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
