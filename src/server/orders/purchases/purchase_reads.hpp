#pragma once
// The purchase order's reads: the shared header SELECT and its readers, the
// unit factors, the stored lot and the saved order's read-back.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "documents/stock_ledger.hpp"
#include "orders/purchases/dto.hpp"
#include "orders/purchases/purchase_plan.hpp"
#include "engines/checks/lot_key.hpp"

namespace mervane::shop_settings {
class ShopSettings;
}
namespace mervane::db {
class Session;
class Row;
}  // namespace mervane::db

namespace mervane::handlers::purchases_api {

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
// The same keeping only factors above 0, the first of each unit: a stored
// line's factor as the edit and the delete have always read it, one unit at
// a time.
PurchaseUnitFactors purchase_positive_unit_factors(db::Session& s, const std::vector<std::string>& product_ids);

// What a new order is decided on, in one read per table whatever the number
// of lines: the supplier, the warehouses the request names, the products with
// their base units' rounding rule and unit factors; the switches from the
// shop's settings the request read.
PurchaseContext load_purchase_context(db::Session& s, const CreatePurchaseOrderRequest& req,
                                      const shop_settings::ShopSettings& shop);

// The stored order's header (the edit's select, with " FOR UPDATE" under
// its locks), and the row read into it.
extern const std::string_view kStoredPurchaseHeaderSql;
StoredPurchaseHeader stored_purchase_header(const db::Row& r);

// What an edit is decided on, read under its locks after the order row: the
// header edit reads the order's returns; the rewrite reads the returns that
// forbid it and, when there are none, the stored lines and, in one read per
// table, the products, warehouses, rounding units and unit factors of the
// old and the new lines.
PurchaseEditContext load_purchase_edit_context(db::Session& tx, const UpdatePurchaseOrderRequest& req,
                                               PurchaseEditContext base);

// The lot of a stored line as every purchase path reads it.
std::string stored_purchase_lot(const std::optional<std::string>& lot);

}  // namespace mervane::handlers::purchases_api
