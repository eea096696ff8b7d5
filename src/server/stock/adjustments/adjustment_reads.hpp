#pragma once
// The reads of a stocktake save, on its transaction under its stock locks.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stock/adjustments/adjustment_plan.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::stock_adjustments_api {

// Read before an edit's stored lines are given back: the stored number and
// date, and, when the date stays, the book quantity every stored line
// counted. A new document has no stored part and no books yet. Database
// errors throw.
AdjustmentContext load_adjustment_context(db::Session& tx, const CreateAdjustmentRequest& req,
                                          stock_disposals_api::StockDocCatalogue catalogue, bool may_cost,
                                          bool prefer_last_purchase, const std::optional<std::string>& edited_id,
                                          std::int64_t date);

// Where and when the books of a line are read.
struct AdjustmentBookDates {
    std::string id;            // the document's, whose own movements an edit leaves out
    std::int64_t date = 0;     // the booked date
    std::int64_t day_end = 0;  // the last second of its local day
    std::int64_t now = 0;
};

// The books of the lines of one round (distinct products, so distinct keys):
// a new document reads the stock at the end of its day as the earlier rounds
// left it; an edit reads what the books held just before the document's own
// instant, leaving the document out. Then the surplus fallbacks the rule may
// reach. Throws AppError BadRequest "Ngày chứng từ không hợp lệ" when the
// day's end overflows.
void load_adjustment_books(db::Session& tx, const CreateAdjustmentRequest& req,
                           const stock_disposals_api::StockDocPlaces& places, const std::vector<std::size_t>& round,
                           const AdjustmentBookDates& at, AdjustmentContext& ctx);

// Every line's books at once, for a new document dated today and for an
// edit: the counted products' stock rows and latest inbound costs (the plan
// folds the count's own lines into them), an edit's books per key as above,
// and the last purchase costs the rule may reach, one read per key.
void load_adjustment_stock(db::Session& tx, const CreateAdjustmentRequest& req,
                           const stock_disposals_api::StockDocPlaces& places, const AdjustmentBookDates& at,
                           AdjustmentContext& ctx);

}  // namespace mervane::handlers::stock_adjustments_api
