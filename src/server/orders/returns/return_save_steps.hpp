#pragma once
// The steps the customer-return and the supplier-return saves share, told
// apart by one description of each side's tables and texts: the checks of
// the stored return an edit replaces, the source order's partner and booking
// period, the stock keys of the order's lines, and what is still returnable
// of a product of the order.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "documents/numbering/doc_numbers.hpp"
#include "orders/returns/return_reads.hpp"
#include "orders/returns/return_requests.hpp"
#include "orders/returns/return_rules.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/doc_tables/doc_tables.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::shop_settings {
class ShopSettings;
}

namespace mervane::write_kit {
class DocumentWrite;
}

namespace mervane::returns {

struct ReturnSaveKind {
    const ReturnKind& tables;            // return, line and order tables, ref_type, not-found text
    std::string_view order_items_table;  // sale_order_items
    std::string_view order_noun;         // "đơn bán"; texts say "{noun} gốc"
    std::string_view order_label;        // "Đơn bán gốc", the row lock's label
    std::string_view traded;             // "bán": "đã bán", "Trả vượt số đã bán"
    // A customer's return brings goods in; a return to the supplier sends
    // them out. Its stock checks, placement, costs and order figures follow.
    bool goods_in = true;
    const doc_tables::DocTable& doc;        // kSaleReturns
    const doc_tables::DocTable& order_doc;  // kSaleOrders
    const numbering::NumberSeries& numbers;
    std::string_view row_label;         // "Phiếu trả hàng", the return row lock's label
    std::string_view edited_elsewhere;  // Conflict of a delete whose return moved meanwhile
    std::string_view no_partner;        // "Chọn khách hàng khi trả hàng không theo đơn"
    std::string_view figure_column;     // revenue_cut | credit_cost
    // The actions the stock-cover refusal names: goods that left with the
    // return (to the supplier) are checked on create and edit, goods that
    // came in with it (from the customer) on edit and delete.
    std::string_view create_action;  // "lập phiếu trả hàng NCC"; empty: not checked
    std::string_view edit_action;    // "sửa phiếu khách trả hàng"
    std::string_view delete_action;  // "xoá phiếu khách trả hàng"; empty: not checked
};
extern const ReturnSaveKind kSaleReturnSave;
extern const ReturnSaveKind kPurchaseReturnSave;

// The stored return an edit replaces, on pooled connections: NotFound with
// the kind's text; its date passes the period and daily locks, and so does
// its source order's date unless the return was booked in its own period;
// the source order may not change (BadRequest "Không đổi được {noun} gốc của
// phiếu trả — hãy xoá phiếu rồi lập phiếu mới."). Returns the stored date.
// The daily lock takes the settings the save read for its request.
std::int64_t check_stored_return(db::Pool& pool, const shop_settings::ShopSettings& shop, const ReturnSaveKind& kind,
                                 const std::string& user_id, const std::string& return_id,
                                 const std::optional<std::string>& order_id);

struct SourceBooking {
    std::string partner_id;
    bool ky_tra = false;  // booked in the return's own period
};
// The source order's partner (NotFound "Không tìm thấy {noun} gốc") and the
// booking setting; a return booked into the order's period needs that
// period open.
SourceBooking source_order_booking(db::Pool& pool, const ReturnSaveKind& kind, const shop_settings::ShopSettings& shop,
                                   const std::string& order_id);

// The (product, warehouse) cells of the order's lines of the returned
// products (a blank line warehouse is the order's), with the return's own
// warehouse for each product.
std::set<core::StockKey> order_return_stock_keys(db::Session& tx, const ReturnSaveKind& kind,
                                                 const std::string& order_id, const std::vector<std::string>& products,
                                                 const std::string& return_warehouse);

// What the order traded of one product, for valuing its return lines.
struct ReturnableProduct {
    struct UnitPrice {
        std::string unit;  // trimmed, as return lines store it
        double top_price = 0;
    };
    std::vector<double> base_prices;     // each unit's highest price per base unit, in unit order
    std::vector<UnitPrice> unit_prices;  // each unit the order used, with the highest price of its lines
    double paid_base_price = 0;          // what the order took per base unit, over all its lines
};
// What the order traded of the returned products, per product and unit
// (quantity, highest price, amount) in unit order, and what its returns took
// back, added up over the warehouses of the order's cells (read once, after
// the locks, for the check and the placement alike): one statement.
struct OrderTraded {
    struct Unit {
        std::optional<std::string> unit;
        double quantity = 0;
        double top_price = 0;
        double amount = 0;  // sum of quantity x price
    };
    std::unordered_map<std::string, std::vector<Unit>> units;
    std::unordered_map<std::string, double> returned;
};
OrderTraded read_order_traded(db::Session& tx, const ReturnSaveKind& kind, const std::string& order_id,
                              const std::vector<std::string>& products,
                              const std::unordered_map<std::string, OrderProductCells>& cells);
// What the order traded of the product in base units, less what its returns
// took back, must cover `wanted`: BadRequest "Mặt hàng {code} – {name} không
// có trong {noun} gốc" and "Trả vượt số đã {traded}: …". Pure.
ReturnableProduct check_returnable_product(const OrderTraded& traded, const ReturnSaveKind& kind,
                                           const UnitFactors& factors, const ReturnProducts& products,
                                           const std::string& product_id, double wanted);

struct ReturnLineValue {
    double ceiling = 0;              // the most a line may be valued at per line unit
    std::vector<double> candidates;  // the order's prices in the line unit, its own unit's first
};
// A return line is worth what the order took for its unit: the highest price
// of the order's lines in that very unit; in a unit the order did not use,
// the price paid per base unit times the unit's factor. `stored_unit` is the
// unit the line is stored with, `factor` its base units. Pure.
ReturnLineValue return_line_value(const ReturnableProduct& traded, const std::optional<std::string>& stored_unit,
                                  double factor);

// Hands a stored customer return's cut back to its sale order: total back =
// max(0, stored total), revenue back scaled by total / gross, VAT the rest;
// remaining and status recomputed from paid.
void give_back_sale_order(write_kit::DocumentWrite& w, std::string_view order_id, std::string_view return_id,
                          double stored_total, std::int64_t now);

// A stored supplier return's total back onto its purchase order: total +
// amount; remaining and status recomputed from paid, old values on the right.
void restore_purchase_order_totals(write_kit::DocumentWrite& w, std::string_view order_id, double amount,
                                   std::int64_t now);

// 0 for non-finite; whole within 1e-6; else four decimals.
double round4(double x);

}  // namespace mervane::returns
