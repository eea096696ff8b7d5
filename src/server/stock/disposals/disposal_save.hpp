#pragma once
// The one writer of stock disposals, for creation and update alike.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "stock/disposals/dto.hpp"
#include "stock/disposals/stock_doc_lines.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::stock_disposals_api {

using DisposalEditTarget = StockDocEditTarget;

// {"data": {"disposal_no", "id", "total_cost"}}; total_cost null for a
// caller without the finance right. Throws AppError.
boost::json::object save_stock_disposal(db::Pool& pool, const std::string& user_id,
                                        const std::optional<DisposalEditTarget>& target, CreateDisposalRequest req);

}  // namespace mervane::handlers::stock_disposals_api
