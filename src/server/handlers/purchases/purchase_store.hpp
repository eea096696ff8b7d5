#pragma once
// The purchase order's SQL side: the shared header SELECT and its readers,
// the landed-cost recost, the stock-in and its reversal, the supplier
// credit-limit check and the saved order's read-back.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <boost/json/object.hpp>

#include "documents/stock_ledger.hpp"
#include "handlers/purchases/dto.hpp"
#include "stock_checks/lot_key.hpp"

namespace mervane::app_settings {
class ShopSettings;
}
namespace mervane::db {
class Session;
class Row;
}  // namespace mervane::db

namespace mervane::documents {
class DocumentWrite;
}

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

using PurchaseTouchedKeys = std::unordered_set<stock_checks::LotKey>;

// Rewrites the unit cost of the order's 'purchase' movements from its lines.
PurchaseTouchedKeys recost_purchase_movements(db::Session& tx, std::string_view order_id, bool include_fees);

// One line into stock: its 'in' movement at the line's unit cost (rounded as
// purchase costs are). `lot` is already normalised (none = no lot).
struct PurchaseStockIn {
    std::string product_id;
    std::string warehouse_id;
    std::optional<std::string> lot;
    double base_qty = 0;
    double value = 0;           // purchase unit cost × quantity
    double purchase_cost = 0;   // purchase unit cost per line unit
    std::optional<std::int64_t> expires_at;
};
documents::stock_ledger::Movement purchase_stock_movement(const PurchaseStockIn& in);
// The order's lines into stock, one batched write on the document's write
// (which rebuilds the costs of the keys touched).
void post_purchase_stock(documents::DocumentWrite& w, std::string_view order_id,
                         const std::vector<documents::stock_ledger::Movement>& movements, std::int64_t movement_at);

// The unit factors of the given products in one read: (product, unit name)
// to its conversion factor; purchase_unit_factor gives 1 for a unit without
// a row or with a factor not above 0, as a single lookup would.
using PurchaseUnitFactors = std::map<std::pair<std::string, std::string>, double>;
PurchaseUnitFactors purchase_unit_factors(db::Session& s, const std::vector<std::string>& product_ids);
double purchase_unit_factor(const PurchaseUnitFactors& factors, const std::string& product_id,
                            const std::string& unit) noexcept;

// The lot of a stored line as every purchase path reads it.
std::string stored_purchase_lot(const std::optional<std::string>& lot);

// The supplier's money key, the same one payments take.
void lock_purchase_supplier(db::Session& tx, std::string_view supplier_id);

std::optional<std::string> check_supplier_credit_limit(db::Session& tx,
                                                       const std::optional<std::string>& over_limit_reason,
                                                       bool confirm_over_limit, std::string_view supplier_id,
                                                       std::string_view user_id, double debt_before,
                                                       const app_settings::ShopSettings& shop);

}  // namespace mervane::handlers::purchases_api
