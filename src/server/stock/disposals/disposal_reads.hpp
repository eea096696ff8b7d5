#pragma once
// The reads of a disposal save, batched for all lines.
#include <optional>
#include <string>

#include "stock/disposals/disposal_plan.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::stock_disposals_api {

// Run on the save's transaction under its stock locks, an edit's stored lines
// already given back: the stock and the average cost every line leaves from,
// the product and warehouse names, the edited disposal's number. Database
// errors throw.
DisposalContext load_disposal_context(db::Session& tx, const CreateDisposalRequest& req, const StockDocPlaces& places,
                                      StockDocCatalogue catalogue, bool allow_negative,
                                      const std::optional<std::string>& edited_id);

}  // namespace mervane::handlers::stock_disposals_api
