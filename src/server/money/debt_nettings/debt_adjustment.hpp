#pragma once
// One-sided debt adjustments: stored in debt_nettings under their own number
// series, counted in the partner's debt through the signed netted_amount only.
#include "write_kit/document_write.hpp"
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervane::db {
class Pool;
class Tx;
}  // namespace mervane::db

namespace mervane::handlers::debt_nettings_api {

// The stored adjustment an update rewrites.
struct AdjustmentEditTarget {
    std::string id;
    std::optional<std::int64_t> expected_updated_at;
    std::int64_t stored_date = 0;
};

// Creates (no target) or rewrites an adjustment from the body, in its own
// transaction, and gives the answer object. Throws AppError.
// `shop`: the settings the request read once.
boost::json::object save_debt_adjustment(const std::optional<AdjustmentEditTarget>& target, db::Pool& pool,
                                         const shop_settings::ShopSettings& shop, const std::string& user_id,
                                         const boost::json::value& body);

// The locks of a netting or adjustment: the money keys of the given
// partners, the ones every write that changes what a partner owes queues on.
write_kit::DocLocks netting_locks(const std::vector<std::string>& customer_ids,
                                  const std::vector<std::string>& supplier_ids);

}  // namespace mervane::handlers::debt_nettings_api
