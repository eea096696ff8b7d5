#pragma once
// The purchase order's reads: the shared header SELECT and its readers, the
// unit factors, the stored lot and the saved order's read-back.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "documents/stock_ledger.hpp"
#include "handlers/purchases/dto.hpp"
#include "handlers/purchases/purchase_plan.hpp"
#include "stock_checks/lot_key.hpp"

namespace mervane::app_settings {
class ShopSettings;
}
namespace mervane::db {
class Session;
class Row;
}  // namespace mervane::db

namespace mervane::handlers::purchases_api {

inline constexpr std::string_view kPurchaseGone = "Không tìm thấy đơn mua";
inline constexpr std::string_view kPurchaseEditedElsewhere = "Đơn đã được người khác sửa, tải lại";

extern const std::string_view kPurchaseOrderSelectSql;
PurchaseOrderRow purchase_order_from_row(const db::Row& r);
std::vector<PurchaseOrderItemRow> load_purchase_order_items(db::Session& s, std::string_view order_id);
// The enriched order: multi_warehouse, cost_includes_vat, "Nhiều kho", fee_labels.
boost::json::value purchase_order_to_json(const db::Row& row, const PurchaseOrderRow& order);
// {"data": the plain order with its lines}, read on the given session (the
// writers read it inside their transaction, before commit).
boost::json::object saved_purchase_answer(db::Session& s, std::string_view order_id);

// The unit factors of the given products in one read (purchase_unit_factor
// looks a line's up).
PurchaseUnitFactors purchase_unit_factors(db::Session& s, const std::vector<std::string>& product_ids);

// What a new order is decided on, in one read per table whatever the number
// of lines: the supplier, the warehouses the request names, the products with
// their base units' rounding rule and unit factors; the switches from the
// shop's settings the request read.
PurchaseContext load_purchase_context(db::Session& s, const CreatePurchaseOrderRequest& req,
                                      const app_settings::ShopSettings& shop);

// The lot of a stored line as every purchase path reads it.
std::string stored_purchase_lot(const std::optional<std::string>& lot);

}  // namespace mervane::handlers::purchases_api
