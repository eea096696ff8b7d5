#pragma once
// The one writer of stocktakes, for creation and update alike.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "stock/adjustments/dto.hpp"
#include "stock/disposals/stock_doc_lines.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::stock_adjustments_api {

using AdjustmentEditTarget = stock_disposals_api::StockDocEditTarget;

// {"data": {"adjust_no", "id"}}. Throws AppError.
boost::json::object save_stock_adjustment(db::Pool& pool, const std::string& user_id,
                                          const std::optional<AdjustmentEditTarget>& target,
                                          CreateAdjustmentRequest req);

}  // namespace mervane::handlers::stock_adjustments_api
