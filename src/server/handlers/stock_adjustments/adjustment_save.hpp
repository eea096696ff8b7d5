#pragma once
// The one writer of stocktakes, for creation and update alike.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "handlers/stock_adjustments/dto.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::stock_adjustments {

struct AdjustmentEditTarget {
    std::string id;
    std::optional<std::int64_t> expected_updated_at;
};

// {"data": {"adjust_no", "id"}}. Throws AppError.
boost::json::object save_stock_adjustment(db::Pool& pool, const std::string& user_id,
                                          const std::optional<AdjustmentEditTarget>& target,
                                          CreateAdjustmentRequest req);

}  // namespace mervane::handlers::stock_adjustments
