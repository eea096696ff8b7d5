#pragma once
// The unit cost an outbound line carries when it is written: the current
// average of the stock it leaves, by lot first, then by the cost scope.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::db {
class Session;
}

namespace mervane::cost_mode {

// A lot given and not blank is tried first (trimmed) and wins when its
// average is above 0. Then: per-warehouse scope averages every row of the
// product in the warehouse, lots included (0 when none); company scope
// averages the lot-less rows of every warehouse, falling back to all rows of
// the product when that is not above 0. Averages weigh positive quantities
// only; without any, the largest stored cost. Database errors throw db::Error.
double on_hand_avg_cost(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                        std::optional<std::string_view> lot_serial);

struct OnHandCostKey {
    std::string product_id;
    std::string warehouse_id;
    std::optional<std::string> lot_serial;
};

// on_hand_avg_cost of every key, in order, bit for bit: the same averages
// over the same rows, with the cost scope read once and each step one
// statement for all keys, so a write's lines cost a few statements in all
// instead of two per line. Database errors throw db::Error.
std::vector<double> on_hand_avg_costs(db::Session& db, const std::vector<OnHandCostKey>& keys);

}  // namespace mervane::cost_mode
