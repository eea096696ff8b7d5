#pragma once
// The reads of an opening stock entry: the catalogue before the locks, the
// stored row of its key under them.
#include <optional>
#include <string>
#include <string_view>

#include "stock/opening/opening_plan.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::opening_stocks_api {

// The product, the warehouse, the row the key has now and the factor of the
// entered unit (trimmed; 1 without one). Database errors throw.
OpeningEntryFacts read_opening_entry_facts(db::Session& db, const UpsertOpeningStockRequest& body,
                                           std::string_view lot_key);

// The row of the key, locked for update; none when the key has no row yet.
std::optional<OpeningStoredRow> load_opening_row(db::Session& tx, const UpsertOpeningStockRequest& body,
                                                 std::string_view lot_key);

}  // namespace mervane::handlers::opening_stocks_api
