#pragma once
// Saving a customer return (create, or edit = undo the stored one and save
// the new content under the same id and number, in one transaction), and the
// give-back of a stored return's cut to its sale order that edit and delete share.
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "returns/return_requests.hpp"

namespace mervane::db {
class Pool;
class Session;
}

namespace mervane::handlers::sale_returns {

// {"data": {"id", "return_no"}}; every refusal is an AppError.
boost::json::value save_sale_return(db::Pool& pool, const std::string& user_id, returns::CreateSaleReturnRequest request,
                                    const std::optional<returns::ReturnEdit>& edit);

// Hands the stored return's cut back to its order: total back = max(0, stored
// total), revenue back scaled by total / gross, VAT the rest; remaining and
// status recomputed from paid.
void give_back_sale_order(db::Session& tx, std::string_view order_id, std::string_view return_id, double stored_total,
                          std::int64_t now);

}  // namespace mervane::handlers::sale_returns
