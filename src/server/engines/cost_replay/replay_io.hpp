#pragma once
// The reads and batched writes shared by the inventory rebuild and the
// weighted-average replay (inside this folder only).
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/named_statement.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "engines/cost_replay/weighted_replay_core.hpp"

namespace mervane::cost_replay::detail {

using ProductFilter = std::optional<std::vector<std::string>>;

// The ledger of the products (all when none), in replay order.
std::vector<ReplayMovement> load_replay_ledger(db::Session& db, const ProductFilter& products);

// Stored inventory rows of the products, by key.
std::unordered_map<checks::LotKey, Position> read_inventory(db::Session& db, const ProductFilter& products);

// UPDATE … FROM unnest(ids, values), a few thousand rows per statement.
void write_costs(db::Session& db, const db::NamedStatement& update_sql, const std::vector<std::string>& ids,
                 const std::vector<double>& costs);

// The rebuild proper, from a ledger already in memory.
RebuildSummary rebuild_from_ledger(db::Session& db, const std::vector<ReplayMovement>& ledger,
                                   const db::AllPeriodAnchors& anchors, const CompanyAnchors* company,
                                   const ProductFilter& products);

}  // namespace mervane::cost_replay::detail
