#pragma once
// The unit cost an outbound line carries when it is written: the current
// average of the stock it leaves, by lot first, then by the cost scope.
#include <optional>
#include <string_view>

namespace mervane::db {
class Session;
}

namespace mervane::cost_mode {

// A lot given and not blank is tried first (trimmed) and wins when its
// average is above 0. Then: per-warehouse scope averages every row of the
// product in the warehouse, lots included (0 when none); company scope
// averages the lot-less rows of every warehouse, falling back to all rows of
// the product when that is not above 0. Averages weigh positive quantities
// only; without any, the largest stored cost. Database errors throw
// AppError::internal.
double on_hand_avg_cost(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                        std::optional<std::string_view> lot_serial);

}  // namespace mervane::cost_mode
