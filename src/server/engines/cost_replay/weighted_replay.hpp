#pragma once
// The weighted-average cost replay: walks the stock ledger again in document
// order, rewrites the unit costs of outbound movements, of the inbound legs of
// transfers and sale returns and the cost price of sale lines, rebuilds the
// inventory rows and reports what changed. It always writes, on the caller's
// transaction; a preview is the same call in a transaction rolled back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boost::json {
class value;
}

namespace mervane::db {
class Session;
}

namespace mervane::cost_replay {

struct ReplayScope {
    // Only these products' movements, lines and stock rows (none = every product).
    std::optional<std::vector<std::string>> product_ids;
    // Movements and lines dated before it keep their cost but still feed the averages.
    std::optional<std::int64_t> from_date;
};

struct ReplayChange {
    std::string product_id;
    std::string product_code;  // "" when the product row is gone
    std::string product_name;
    std::string warehouse_id;
    std::string lot_serial;  // "" for no lot
    double old_quantity = 0;
    double new_quantity = 0;
    double old_avg_cost = 0;
    double new_avg_cost = 0;
    bool operator==(const ReplayChange&) const = default;
};

struct WeightedReplayResult {
    std::int64_t updated_lines = 0;
    std::int64_t movements_updated = 0;
    std::int64_t inventory_rows_updated = 0;  // average moved by more than 0.005 or quantity by more than 1e-6
    std::vector<ReplayChange> changes;        // the first 500 of them, by (product, warehouse, lot)
    bool applied = false;
};

// Throws on any failed statement (the caller drops its transaction).
WeightedReplayResult replay_weighted_average_cost(db::Session& db, const ReplayScope& scope, bool applied);

// {"applied", "changes", "inventory_rows_updated", "method": "weighted_average_replay",
// "movements_updated", "updated_lines"}; numbers that are not finite as null.
boost::json::value weighted_replay_json(const WeightedReplayResult& result);

}  // namespace mervane::cost_replay
