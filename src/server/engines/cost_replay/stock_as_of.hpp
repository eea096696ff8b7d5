#pragma once
// What the books held of one stock at the end of a local day, and the costs
// a stocktake surplus may enter at: the reads the stocktake save and the
// cost proposal of its entry form share, so both always agree. They run on
// the session given (a loaned connection or the writer's transaction, whose
// own writes they see) and take no locks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engines/cost_replay/position_replay.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::cost_replay {

// The last second (23:59:59 at UTC+7) of the local day holding t; nothing
// when that second lies outside the 64-bit range.
std::optional<std::int64_t> end_of_local_day(std::int64_t t) noexcept;

// The position of (product, warehouse, lot) at the end of as_of's local day.
// A day not yet over reads the balance table (so documents dated later
// already count); a past day replays the ledger up to its last second with
// the closed months' costs. A lot-less key under company-wide costing takes
// the company average. `lot` blank counts as none. Throws AppError
// BadRequest "Ngày chứng từ không hợp lệ" when the day's end overflows,
// AppError internal on a failed read.
Position stock_as_of(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                     std::optional<std::string_view> lot, std::int64_t as_of, std::int64_t now);

// The unit cost of the latest purchase receipt of the product dated at or
// before the cutoff, in this warehouse first, then in any; 0 when none.
double last_purchase_cost(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                          std::int64_t cutoff);

// A company-wide reference cost: the product's weighted on-hand average, else
// its latest purchase receipt cost, else its latest inbound cost, else 0.
double fallback_cost(db::Session& db, std::string_view product_id);

// Where a surplus cost came from.
enum class SurplusCostSource { last_purchase, avg_cost, fallback };
std::string_view surplus_cost_source_label(SurplusCostSource s) noexcept;

struct SurplusCost {
    double unit_cost = 0;
    SurplusCostSource source = SurplusCostSource::fallback;
};

// The choice among the three, given the position found: with the setting on
// and nothing on hand, the latest purchase up to the day's end wins; then the
// position's average when above 0; then the fallback. The reads run lazily,
// only when the rule reaches them.
struct SurplusCostReads {
    double (*last_purchase)(void* ctx) = nullptr;
    double (*fallback)(void* ctx) = nullptr;
    void* ctx = nullptr;
};
SurplusCost choose_surplus_cost(bool prefer_last_purchase, const Position& position, const SurplusCostReads& reads);

// choose_surplus_cost with the reads of this session; `cutoff` the end of
// the document's local day.
SurplusCost surplus_cost(db::Session& db, bool prefer_last_purchase, const Position& position,
                         std::string_view product_id, std::string_view warehouse_id, std::int64_t cutoff);

}  // namespace mervane::cost_replay
