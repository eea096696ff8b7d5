#pragma once
// SQL of the purchase order routes that purchase_reads.cpp does not hold:
// the list, one order, the lines of the lot consumption view and the price
// suggestion.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orders/purchases/dto.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"

namespace mervane::db {
class Session;
}
namespace mervane::checks {
struct ConsumptionLine;
}

namespace mervane::handlers::purchases_api::queries {

core::Page<boost::json::value> list_purchases(db::Session& s, const PurchaseListQuery& q, const core::Paging& paging);

// The order with its lines as the detail answers it.
std::optional<boost::json::value> find_purchase(db::Session& s, const std::string& id);

// The order's own warehouse; nothing for an order gone.
std::optional<std::string> order_warehouse(db::Session& s, const std::string& id);

// The order's lines in their order, each in base units, in the order's
// warehouse when the line names none.
std::vector<checks::ConsumptionLine> consumption_lines(db::Session& s, const std::string& id,
                                                       const std::string& order_warehouse);

// The priced line the suggestion starts from: the supplier's own newest
// first, then anyone's; cancelled and deleted orders and `exclude` left out.
struct LastPurchasePrice {
    double unit_price = 0;
    std::string unit;
    std::string supplier_name;
    std::string supplier_id;
    bool same_supplier = false;
    std::int64_t order_date = 0;
    std::string order_no;
};
std::optional<LastPurchasePrice> last_purchase_price(db::Session& s, const std::string& product_id,
                                                     const std::optional<std::string>& supplier,
                                                     const std::optional<std::string>& exclude);

}  // namespace mervane::handlers::purchases_api::queries
