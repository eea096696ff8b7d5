// The whole-ledger cost tools: the weighted-average replay (preview and
// apply), the rebuild of the stock rows, and the re-application of each
// purchase order's own VAT and fee flags. Each runs in one transaction that
// first takes the ledger-wide lock exclusive: no document saves stock on a
// read the tool is about to rewrite, and none waits on a key the tool holds.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "write_kit/document_write.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "ops/admin_tools/handlers.hpp"
#include "orders/purchase_costs/order_cost_totals.hpp"
#include "orders/purchases/purchase_reads.hpp"
#include "orders/purchases/purchase_writes.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "engines/cost_replay/weighted_replay.hpp"

namespace mervane::handlers::admin_tools_api {

namespace {

// Feeds total_lines, which only the preview reports: a count of all sale lines, whether or not the
// replay would change them.
constexpr db::NamedStatement kCostToolsCostRecalcPreview{"cost_tools.cost_recalc_preview",
                                                         "SELECT COUNT(*) AS c FROM sale_order_items"};
// Ordering by date and then id gives the same recosting order on each run, even for orders of one
// day. A missing VAT flag is read as false here, while fee_in_cost stays nullable so that the loop
// can tell "never set" from "set to false".
constexpr db::NamedStatement kCostToolsRecomputeCostVatFlag{
    "cost_tools.recompute_cost_vat_flag",
    "SELECT id, fee_in_cost, COALESCE(cost_includes_vat, FALSE) FROM purchase_orders ORDER BY order_date, id"};

constexpr std::string_view kRecalcRightRefusal =
    "Bạn chưa được cấp quyền \"Tính lại giá vốn\". Liên hệ chủ cửa hàng để được cấp.";

// Each handler calls this after sign-in and before it begins the ledger transaction, so a refused
// user never makes other documents wait on the lock. The feature key is the one the route table
// names for the three POST tools.
void require_recalc_right(const state::AppState& st, const std::string& user_id) {
    permissions::require_feature(*st.pool, user_id, "admin.recalc_cost", kRecalcRightRefusal);
}

// Takes the payload by value and moves it under "data"; fields such as total_lines have to be
// added to the payload before this call.
http::Response cost_tool_answer(boost::json::value data) {
    boost::json::object out;
    out["data"] = std::move(data);
    return http::json_value_response(out);
}

}  // namespace

// GET /api/tools/cost-recalc-preview: the replay, rolled back.
http::Response cost_recalc_preview(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    require_recalc_right(st, user.id());
    // A plain read ahead of the lock: the count is reported beside the replay's figures and does
    // not feed into them.
    const auto total_lines = st.pool->acquire().query_one(kCostToolsCostRecalcPreview).get<std::int64_t>(0);
    auto w = write_kit::begin_document_write(*st.pool, write_kit::whole_ledger_locks(), {});
    db::Tx& tx = w.tx();
    // The same replay as the apply route, with false as its last argument, so the preview shows
    // the changes that recalculate_cost would make on the same ledger.
    auto result = cost_replay::replay_weighted_average_cost(tx, {}, false);
    // Ends the transaction without keeping anything the replay wrote. The answer is built
    // afterwards from `result` alone, so rendering it does not prolong the transaction.
    tx.rollback();
    auto data = cost_replay::weighted_replay_json(result);
    data.as_object()["total_lines"] = total_lines;
    return cost_tool_answer(std::move(data));
}

// POST /api/tools/recalculate-cost
http::Response recalculate_cost(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    require_recalc_right(st, user.id());
    // Taken before the wait for the lock, so ran_at tells when the request was accepted and can be
    // earlier than the commit if a stock writer was in the way.
    const std::int64_t ran_at = auth::unix_now();
    auto w = write_kit::begin_document_write(*st.pool, write_kit::whole_ledger_locks(), {});
    db::Tx& tx = w.tx();
    auto result = cost_replay::replay_weighted_average_cost(tx, {}, true);
    // Committing before the answer is built means that a commit that throws can't be reported as a
    // finished recalculation.
    w.commit();
    auto data = cost_replay::weighted_replay_json(result);
    data.as_object()["ran_at"] = ran_at;
    return cost_tool_answer(std::move(data));
}

// POST /api/admin/recompute-inventory-cost
http::Response recompute_inventory_cost(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    require_recalc_right(st, user.id());
    auto w = write_kit::begin_document_write(*st.pool, write_kit::whole_ledger_locks(), {});
    db::Tx& tx = w.tx();
    // Works from the movements as they stand; unlike the VAT and fee tool below, this route does
    // not recost purchase movements first.
    auto summary = cost_replay::rebuild_inventory_from_movements(tx, std::nullopt);
    w.commit();
    return cost_tool_answer(cost_replay::rebuild_summary_json(summary));
}

// POST /api/admin/recompute-cost-vat-flag: each purchase order recosted with
// the flags it was saved with; no flag is written.
http::Response recompute_cost_vat_flag(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    require_recalc_right(st, user.id());
    // Only echoed in the answer as cost_includes_vat. The costs below follow each order's own
    // flags, so switching the shop setting does not change what this loop computes.
    const bool vat_setting =
        mervane::shop_settings::ShopSettings::read(*st.pool).on(mervane::shop_settings::Flag::gia_von_gom_vat);
    // The optional keeps three cases apart: fees included, fees left out, and no choice saved.
    struct OrderFlags {
        std::string id;
        std::optional<bool> fee_in_cost;
        bool cost_includes_vat;
    };
    std::vector<OrderFlags> orders;
    auto rows = st.pool->acquire().query(kCostToolsRecomputeCostVatFlag);
    for (const auto& r : rows) orders.push_back({r.get<std::string>(0), r.get<std::optional<bool>>(1), r.get<bool>(2)});
    std::int64_t movements_updated = 0;
    auto w = write_kit::begin_document_write(*st.pool, write_kit::whole_ledger_locks(), {});
    db::Tx& tx = w.tx();
    for (const auto& o : orders) {
        // The condition tests whether a flag was saved, not its value: a saved false gives false
        // without asking for the totals. Only an order with no saved flag goes to
        // purchase_order_cost_totals, which reads in the same transaction.
        const bool fees =
            o.fee_in_cost ? *o.fee_in_cost : purchase_costs::purchase_order_cost_totals(tx, o.id, o.cost_includes_vat);
        // Adds up the sizes of the returned lists: two orders giving 2 and 3 entries make 5, and
        // an order giving none adds 0.
        movements_updated +=
            static_cast<std::int64_t>(handlers::purchases_api::recost_purchase_movements(tx, o.id, fees).size());
    }
    // Has to come after the loop and in the same transaction, since the stock rows are derived
    // from the movements just recosted. Run earlier, it would rebuild them from the old purchase
    // costs.
    auto summary = cost_replay::rebuild_inventory_from_movements(tx, std::nullopt);
    w.commit();
    auto data = cost_replay::rebuild_summary_json(summary);
    auto& obj = data.as_object();
    obj["cost_includes_vat"] = vat_setting;
    // Counts the orders read, including those for which no movement was updated, so it can be
    // larger than zero while purchase_movements_updated is zero.
    obj["purchase_orders_in_scope"] = static_cast<std::int64_t>(orders.size());
    obj["purchase_movements_updated"] = movements_updated;
    obj["method"] = "reapply_per_order_vat_then_replay";
    return cost_tool_answer(std::move(data));
}

}  // namespace mervane::handlers::admin_tools_api
