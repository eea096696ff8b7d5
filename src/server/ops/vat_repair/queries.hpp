#pragma once
// SQL of the order-totals repair routes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mervane::db {
class Session;
}
namespace mervane::vat_repair {
struct VatRepairDiff;
}

namespace mervane::handlers::vat_repair_api::queries {

// The distinct customers of the sale orders and suppliers of the purchase
// orders named (none asked for without a query).
std::vector<std::string> sale_order_customers(db::Session& s, const std::vector<std::string>& sale_ids);
std::vector<std::string> purchase_order_suppliers(db::Session& s, const std::vector<std::string>& purchase_ids);

// Every order that has a return: ("sale", id) in id order, then
// ("purchase", id) in id order.
std::vector<std::pair<std::string, std::string>> orders_with_returns(db::Session& s);

// The recomputed revenue, VAT, total, remaining and status written back.
void write_sale_order_totals(db::Session& s, const std::string& id, const vat_repair::VatRepairDiff& d,
                             std::int64_t now);
void write_purchase_order_totals(db::Session& s, const std::string& id, const vat_repair::VatRepairDiff& d,
                                 std::int64_t now);

}  // namespace mervane::handlers::vat_repair_api::queries
