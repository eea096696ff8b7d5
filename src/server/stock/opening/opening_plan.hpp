#pragma once
// What an opening stock entry decides, without the database: the refusals of
// the entry itself, its quantity and cost in base units, and what the stored
// row and the ledger become.
#include <cstdint>
#include <optional>
#include <string>

#include "engines/checks/negative_stock.hpp"
#include "stock/opening/dto.hpp"

namespace mervane::handlers::opening_stocks_api {

// What the checks before the locks read of the entry's catalogue.
struct OpeningEntryFacts {
    std::optional<bool> product_tracks_lot;  // none: no such product
    bool warehouse_found = false;
    // The row of the same key as it was before the locks: only the lock rules
    // use it, judging the row's entry date.
    std::optional<std::string> existing_id;
    std::optional<std::int64_t> existing_created_at;
    double factor = 1;  // of the entered unit (trimmed); 1 without one
};

// In this order: NotFound "Không tìm thấy mặt hàng", NotFound "Không tìm thấy
// kho", BadRequest for a quantity or a cost that is negative or not finite,
// BadRequest for a lot-tracked product without a lot. `lot` is normalised.
void check_opening_entry(const UpsertOpeningStockRequest& body, const std::optional<std::string>& lot,
                         const OpeningEntryFacts& facts);

// The row of the entry's key read under the stock lock.
struct OpeningStoredRow {
    std::string id;
    double quantity = 0;
    double unit_cost = 0;
};

struct OpeningPlan {
    std::string id;       // the stored row's, else `new_id`
    bool update = false;  // the row exists: it is updated in place
    double base_qty = 0;
    double base_cost = 0;
    std::optional<std::string> unit;  // as stored: trimmed, none when blank
    bool post = false;                // an "in" movement of base_qty at base_cost
    bool stamp_expiry = false;        // nothing moves in, but the expiry is kept
    // What the row held, for the snapshot taken before it changes; the row
    // shrinking is checked against stock already issued unless negative
    // stock is allowed.
    checks::LotQuantities previous;
    bool check_shrink = false;
};

// A caller who may not see costs keeps the stored row's cost.
OpeningPlan plan_opening(const UpsertOpeningStockRequest& body, const std::optional<std::string>& lot,
                         const OpeningEntryFacts& facts, const std::optional<OpeningStoredRow>& stored, bool sees_cost,
                         bool allow_negative, const std::string& new_id);

}  // namespace mervane::handlers::opening_stocks_api
