#pragma once
// Saving a supplier return (create, or edit = undo the stored one and save
// the new content under the same id and number, in one transaction), and the
// statement that hands a stored return's total back to its purchase order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "returns/return_requests.hpp"

namespace mervane::db {
class Pool;
class Session;
}

namespace mervane::handlers::purchase_returns {

boost::json::value save_purchase_return(db::Pool& pool, const std::string& user_id,
                                        returns::CreatePurchaseReturnRequest request,
                                        const std::optional<returns::ReturnEdit>& edit);

// total + amount; remaining and status recomputed from paid, old values on the right.
void restore_purchase_order_totals(db::Session& tx, std::string_view order_id, double amount, std::int64_t now);

// 0 for non-finite; whole within 1e-6; else four decimals.
double round4(double x);

}  // namespace mervane::handlers::purchase_returns
