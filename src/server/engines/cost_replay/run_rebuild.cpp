#include "engines/cost_replay/run_rebuild.hpp"

#include <optional>

#include "platform/db/inventory_ledger.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/cost_replay/company_replay.hpp"
#include "engines/cost_replay/replay_io.hpp"

namespace mervane::cost_replay {

namespace {

constexpr db::NamedStatement kProductMovementCounts{
    "cost_replay.product_movement_counts",
    "SELECT p.id, COALESCE(m.n, 0) FROM products p LEFT JOIN (SELECT product_id,"
    " COUNT(*) AS n FROM inventory_movements GROUP BY product_id) m ON m.product_id ="
    " p.id ORDER BY p.id"};

}  // namespace

std::vector<std::vector<std::string>> product_runs(db::Session& db, std::int64_t movements) {
    std::vector<std::vector<std::string>> runs(1);
    std::int64_t in_run = 0;
    for (const auto& r : db.query(kProductMovementCounts)) {
        const auto n = r.get<std::int64_t>(1);
        if (in_run > 0 && in_run + n > movements) {
            runs.emplace_back();
            in_run = 0;
        }
        runs.back().push_back(r.get<std::string>(0));
        in_run += n;
    }
    return runs;
}

std::int64_t rebuild_inventory_in_runs(db::Session& db, const std::vector<std::vector<std::string>>& runs) {
    const auto anchors = db::all_period_anchors(db);
    std::optional<CompanyAnchors> company;
    if (shop_settings::company_cost_scope(db)) company = all_company_anchors(db);
    std::int64_t changed = 0;
    for (const auto& run : runs) {
        const detail::ProductFilter products(run);
        const auto ledger = detail::load_replay_ledger(db, products);
        changed +=
            detail::rebuild_from_ledger(db, ledger, anchors, company ? &*company : nullptr, products).rows_changed;
    }
    return changed;
}

}  // namespace mervane::cost_replay
