#pragma once
// The catalogue reads disposals and stocktakes share, batched for all lines.
#include <vector>

#include "stock/disposals/stock_doc_plan.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::stock_disposals_api {

// The lines' products (with whether their base unit must round) and every
// factor above 0 of their units, in two statements whatever the number of
// lines. Database errors throw.
StockDocCatalogue read_stock_doc_catalogue(db::Session& db, const std::vector<StockDocLine>& lines);

}  // namespace mervane::handlers::stock_disposals_api
