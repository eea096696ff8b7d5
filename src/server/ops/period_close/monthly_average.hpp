#pragma once
// The monthly-average cost of a month: opening stock plus the month's
// purchases, averaged per product and warehouse (per product under
// company-wide costing), written into the month's sale lines and their stock
// movements.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace mervane::db {
class Tx;
}

namespace mervane::handlers::period_locks_api {

struct MonthlyAverageKey {
    std::string product_id;
    std::string warehouse_id;  // "" under company-wide costing
    bool operator==(const MonthlyAverageKey&) const = default;
};
struct MonthlyAverageKeyHash {
    std::size_t operator()(const MonthlyAverageKey& k) const noexcept;
};
using MonthlyAverageMap = std::unordered_map<MonthlyAverageKey, double, MonthlyAverageKeyHash>;

// Only pairs sold in the month without lot, of products without lot tracking;
// a pair with no stock to average (opening plus purchases at most 1e-7) keeps
// its costs and gets no entry.
MonthlyAverageMap apply_monthly_average_cost(db::Tx& tx, std::int32_t year, std::int32_t month, bool company);

}  // namespace mervane::handlers::period_locks_api
