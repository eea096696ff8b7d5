#pragma once
// The writes of a purchase order, each one transaction that either completes
// or leaves nothing behind (each answers the JSON the route sends), and the
// write steps they share: the stock-in, the landed-cost recost of the stored
// lines and the supplier's credit limit.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "documents/stock_ledger.hpp"
#include "orders/purchases/dto.hpp"
#include "people/route_table/route_call.hpp"
#include "engines/checks/lot_key.hpp"

namespace mervane::shop_settings {
class ShopSettings;
}
namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db
namespace mervane::write_kit {
class DocumentWrite;
}

namespace mervane::handlers::purchases_api {

// `route`: the route the save came through, as its audit entry names it.
boost::json::object create_purchase_order_tx(db::Pool& pool, const std::string& user_id, CreatePurchaseOrderRequest req,
                                             const route_table::RouteCall& route);
boost::json::object update_purchase_order_tx(db::Pool& pool, const std::string& user_id, const std::string& id,
                                             const boost::json::value& body, const route_table::RouteCall& route);
boost::json::object delete_purchase_order_tx(db::Pool& pool, const std::string& user_id, const std::string& id);
boost::json::object change_purchase_vat_method(db::Pool& pool, const std::string& user_id, const std::string& id,
                                               const boost::json::value& body, const route_table::RouteCall& route);

using PurchaseTouchedKeys = std::unordered_set<checks::LotKey>;

// Rewrites the unit cost of the order's 'purchase' movements from its stored
// lines: the fees (when included) spread by net amount, else by base
// quantity. Every path that changes a stored order's cost comes here.
PurchaseTouchedKeys recost_purchase_movements(db::Session& tx, std::string_view order_id, bool include_fees);

// The order's lines into stock, one batched write on the document's write
// (which rebuilds the costs of the keys touched).
void post_purchase_stock(write_kit::DocumentWrite& w, std::string_view order_id,
                         const std::vector<documents::stock_ledger::Movement>& movements, std::int64_t movement_at);

// The credit limit after the write: nothing, the owner's override note, or
// the refusal.
std::optional<std::string> check_supplier_credit_limit(db::Session& tx,
                                                       const std::optional<std::string>& over_limit_reason,
                                                       bool confirm_over_limit, std::string_view supplier_id,
                                                       std::string_view user_id, double debt_before,
                                                       const shop_settings::ShopSettings& shop);

}  // namespace mervane::handlers::purchases_api
