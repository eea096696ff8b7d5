/*
 * Supplies the checks, reads, valuations and order write-backs behind saving and deleting a
 * return. One kind object picks the tables, columns and refusal texts, so customer and supplier
 * returns share nearly all of the code. Two checks work on pooled connections; the rest run inside
 * a caller's session or on values already read. Valuation is a chain: the order's lines are read
 * once and grouped by product and unit, each product is checked against what is still returnable,
 * and the prices gathered on the way then value each return line. Refusals leave as thrown
 * AppErrors, so a caller has to finish the checks before it writes.
 */
#include "orders/returns/return_save_steps.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/document_write.hpp"
#include "documents/order_settlement.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "orders/returns/return_rules.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/checks/stock_labels.hpp"

namespace mervane::returns {

namespace {

// Columns are read by position in give_back_sale_order, so their order must stay product,
// quantity, price, unit.
constexpr db::NamedStatement kSaleReturnLineAmounts{
    "sale_returns.line_amounts", "SELECT product_id, quantity::float8, unit_price::float8, unit FROM sale_return_items"
                                 " WHERE sale_return_id = $1"};
// $1 is the whole amount given back and $2 its revenue part. VAT receives the difference, so
// revenue and VAT together rise by exactly $1 whatever the split.
constexpr db::NamedStatement kRestoreSaleOrderRevenue{
    "sale_returns.restore_order_revenue",
    "UPDATE sale_orders SET revenue = revenue + $2, vat_total = vat_total + ($1 - $2) WHERE id = $3"};

}  // namespace

using core::AppError;

// Designated initialisers must follow the order in which the struct declares its fields, so a new
// field goes in at the same place here and in the supplier kind. The table and numbering fields
// are references to shared constants, not copies.
const ReturnSaveKind kSaleReturnSave{
    .tables = kSaleReturnKind,
    .order_items_table = "sale_order_items",
    .order_noun = "đơn bán",
    .order_label = "Đơn bán gốc",
    .traded = "bán",
    .goods_in = true,
    .doc = doc_tables::kSaleReturns,
    .order_doc = doc_tables::kSaleOrders,
    .numbers = numbering::kSaleReturnNumbers,
    .row_label = "Phiếu trả hàng",
    .edited_elsewhere = "Phiếu trả hàng vừa được người khác sửa — tải lại rồi xoá lại.",
    .no_partner = "Chọn khách hàng khi trả hàng không theo đơn",
    .figure_column = "revenue_cut",
    .create_action = "",
    .edit_action = "sửa phiếu khách trả hàng",
    .delete_action = "xoá phiếu khách trả hàng",
};
const ReturnSaveKind kPurchaseReturnSave{
    .tables = kPurchaseReturnKind,
    .order_items_table = "purchase_order_items",
    .order_noun = "đơn mua",
    .order_label = "Đơn mua gốc",
    .traded = "mua",
    .goods_in = false,
    .doc = doc_tables::kPurchaseReturns,
    .order_doc = doc_tables::kPurchaseOrders,
    .numbers = numbering::kPurchaseReturnNumbers,
    .row_label = "Phiếu trả hàng NCC",
    .edited_elsewhere = "Phiếu trả hàng NCC vừa được người khác sửa — tải lại rồi xoá lại.",
    .no_partner = "Chọn nhà cung cấp khi trả hàng không theo đơn",
    .figure_column = "credit_cost",
    .create_action = "lập phiếu trả hàng NCC",
    .edit_action = "sửa phiếu trả hàng NCC",
    .delete_action = "",
};

// Every table and column name below comes from the kinds' constants; only
// values are bound.

std::int64_t check_stored_return(db::Pool& pool, const shop_settings::ShopSettings& shop, const ReturnSaveKind& kind,
                                 const std::string& user_id, const std::string& return_id,
                                 const std::optional<std::string>& order_id) {
    const auto& t = kind.tables;
    std::optional<std::string> stored_order;
    std::int64_t stored_date = 0;
    bool stored_ky_tra = false;
    {
        // The connection goes back to the pool at the end of this block, before the lock checks,
        // which are handed the pool themselves; holding it across them could tie up two
        // connections for one request.
        auto c = pool.acquire();
        auto row = c.query_opt(db::NamedStatement::shaped(
                                   "returns.edit_head",
                                   fmt::format("SELECT {}, return_date, COALESCE(ky_tra, FALSE) FROM {} WHERE id = $1",
                                               t.order_column, t.table)),
                               return_id);
        if (!row) throw AppError::not_found(std::string(t.not_found));
        stored_order = row->get<std::optional<std::string>>(0);
        stored_date = row->get<std::int64_t>(1);
        stored_ky_tra = row->get<bool>(2);
    }
    period_lock::check_period_lock(pool, stored_date);
    mervane::daily_lock::check_daily_lock(pool, shop, user_id, t.ref_type, return_id, stored_date);
    // A return booked in its own period leaves the order's period alone, so only the other case
    // needs that period open. An order row that is no longer found skips the check instead of
    // refusing.
    if (stored_order && !stored_ky_tra) {
        auto c = pool.acquire();
        if (auto o = c.query_opt(
                db::NamedStatement::shaped("returns.order_date",
                                           fmt::format("SELECT order_date FROM {} WHERE id = $1", t.order_table)),
                *stored_order))
            period_lock::check_period_lock(pool, o->get<std::int64_t>(0));
    }
    // Both sides are optionals, so this also refuses adding an order to a return that had none, or
    // dropping the one it had. Two empty values count as equal and pass.
    if (stored_order != order_id)
        throw AppError::bad_request(
            fmt::format("Không đổi được {} gốc của phiếu trả — hãy xoá phiếu rồi lập phiếu mới.", kind.order_noun));
    return stored_date;
}

SourceBooking source_order_booking(db::Pool& pool, const ReturnSaveKind& kind, const shop_settings::ShopSettings& shop,
                                   const std::string& order_id) {
    const auto& t = kind.tables;
    SourceBooking out;
    out.ky_tra = shop.on(shop_settings::Flag::tra_hang_ghi_ky_tra);
    std::int64_t order_date = 0;
    {
        auto c = pool.acquire();
        auto o = c.query_opt(db::NamedStatement::shaped("returns.order_partner",
                                                        fmt::format("SELECT {}, order_date FROM {} WHERE id = $1",
                                                                    t.partner_column, t.order_table)),
                             order_id);
        if (!o) throw AppError::not_found(fmt::format("Không tìm thấy {} gốc", kind.order_noun));
        out.partner_id = o->get<std::string>(0);
        order_date = o->get<std::int64_t>(1);
    }
    // With the setting on, the return counts in its own period and the order's date does not
    // matter. With it off, a locked order period refuses the return here.
    if (!out.ky_tra) period_lock::check_period_lock(pool, order_date);
    return out;
}

// Gathers the keys in a set, so a cell named both by an order line and by the return appears once,
// and iteration follows a fixed sorted order.
std::set<core::StockKey> order_return_stock_keys(db::Session& tx, const ReturnSaveKind& kind,
                                                 const std::string& order_id, const std::vector<std::string>& products,
                                                 const std::string& return_warehouse) {
    const auto& t = kind.tables;
    std::set<core::StockKey> keys;
    for (const auto& k :
         tx.query(db::NamedStatement::shaped(
                      "returns.order_line_keys",
                      fmt::format("SELECT DISTINCT i.product_id, COALESCE(NULLIF(TRIM(i.warehouse_id), ''),"
                                  " o.warehouse_id) FROM {0} i JOIN {1} o ON o.id = i.{2}"
                                  " WHERE i.{2} = $1 AND i.product_id = ANY($2)",
                                  kind.order_items_table, t.order_table, t.order_column)),
                  order_id, products))
        keys.insert({k.get<std::string>(0), k.get<std::string>(1)});
    // Added for every requested product, even one the order never traded from this warehouse,
    // because the return itself names that cell.
    for (const auto& p : products) keys.insert({p, return_warehouse});
    return keys;
}

// Rows arrive sorted by product and then unit, and that order carries through to base_prices and
// the candidate prices. Units are grouped as stored, so spellings that differ only by spaces are
// still separate entries here.
OrderTraded read_order_traded(db::Session& tx, const ReturnSaveKind& kind, const std::string& order_id,
                              const std::vector<std::string>& products,
                              const std::unordered_map<std::string, OrderProductCells>& cells) {
    const auto& t = kind.tables;
    OrderTraded out;
    for (const auto& u :
         tx.query(db::NamedStatement::shaped(
                      "returns.order_traded",
                      fmt::format("SELECT product_id, unit, SUM(quantity)::float8, MAX(unit_price)::float8,"
                                  " COALESCE(SUM(quantity * unit_price), 0)::float8"
                                  " FROM {} WHERE {} = $1 AND product_id = ANY($2)"
                                  " GROUP BY product_id, unit ORDER BY product_id, unit",
                                  kind.order_items_table, t.order_column)),
                  order_id, products))
        out.units[u.get<std::string>(0)].push_back(
            {u.get<std::optional<std::string>>(1), u.get<double>(2), u.get<double>(3), u.get<double>(4)});
    // The order's return movements are summed by the cells' one read, which
    // has to read every return of the order: reading them again per product
    // would double the part of the save that grows with the order's returns.
    for (const auto& [product, c] : cells) {
        // A product without returns gets no entry; check_returnable_product reads a missing entry
        // as zero.
        if (c.returned.empty()) continue;
        double sum = 0;
        for (const auto& [warehouse, qty] : c.returned) sum += qty;
        out.returned[product] = sum;
    }
    return out;
}

// `wanted` is the product's total over all lines of the return, in base units; checking line by
// line would let two lines each pass and together exceed the order. Example: 1 box of 12 at 120
// plus 3 pieces at 11 gives traded 15, paid 153, base prices 10 and 11, and a paid base price of
// 10.2.
ReturnableProduct check_returnable_product(const OrderTraded& traded_units, const ReturnSaveKind& kind,
                                           const UnitFactors& factors, const ReturnProducts& products,
                                           const std::string& product_id, double wanted) {
    const auto found = products.find(product_id);
    const auto label = found == products.end() ? ReturnProduct{}.label : found->second.label;
    ReturnableProduct out;
    double traded = 0;
    bool any = false;
    double paid = 0;
    if (auto units = traded_units.units.find(product_id); units != traded_units.units.end())
        for (const auto& u : units->second) {
            any = true;
            const double f = factors.of(product_id, u.unit);
            traded += u.quantity * f;
            paid += u.amount;
            // A unit with no positive factor has no price per base unit, and dividing by it would
            // put infinity or NaN among the candidates.
            if (f > 0) out.base_prices.push_back(u.top_price / f);
            const std::string name = u.unit ? core::trimmed(*u.unit) : std::string();
            // Units that become equal once trimmed merge into one entry that keeps the higher
            // price, so return_line_value finds a single ceiling per unit name.
            auto same = std::find_if(out.unit_prices.begin(), out.unit_prices.end(),
                                     [&](const ReturnableProduct::UnitPrice& p) { return p.unit == name; });
            if (same == out.unit_prices.end())
                out.unit_prices.push_back({name, u.top_price});
            else
                same->top_price = std::max(same->top_price, u.top_price);
        }
    if (traded > 0) out.paid_base_price = paid / traded;
    if (!any || !(traded > 0))
        throw AppError::bad_request(
            fmt::format("Mặt hàng {} – {} không có trong {} gốc", label.code, label.name, kind.order_noun));
    const auto r = traded_units.returned.find(product_id);
    const double returned = r == traded_units.returned.end() ? 0.0 : r->second;
    // The 0.001 absorbs floating-point drift from factors and sums. With 15 traded and 5 returned,
    // 10.0005 still passes and 10.01 is refused.
    if (wanted > traded - returned + 0.001)
        throw AppError::bad_request(fmt::format(
            "Trả vượt số đã {0}: {1} – {2} đã {0} {3} {4}, đã trả {5}, phiếu này trả {6} (cộng mọi dòng) — chỉ còn "
            "trả được {7}.",
            kind.traded, label.code, label.name, core::format_quantity(traded), label.unit,
            core::format_quantity(returned), core::format_quantity(wanted),
            core::format_quantity(std::max(0.0, traded - returned))));
    // Reaching this point means traded was positive, so paid_base_price has been set.
    return out;
}

ReturnLineValue return_line_value(const ReturnableProduct& traded, const std::optional<std::string>& stored_unit,
                                  double factor) {
    ReturnLineValue out;
    const std::string unit = stored_unit ? core::trimmed(*stored_unit) : std::string();
    // An empty unit never matches, even if the order has lines without a unit; such a return line
    // is valued from the paid base price instead.
    auto own = std::find_if(traded.unit_prices.begin(), traded.unit_prices.end(),
                            [&](const ReturnableProduct::UnitPrice& p) { return !unit.empty() && p.unit == unit; });
    if (own != traded.unit_prices.end()) {
        out.ceiling = own->top_price;
        out.candidates.push_back(own->top_price);
    } else {
        // Uses the average paid, not the highest price. With a paid base price of 10.2, a line in
        // an unused unit of 6 pieces has a ceiling of 61.2, while base prices 10 and 11 give
        // candidates 60 and 66.
        out.ceiling = traded.paid_base_price * factor;
    }
    for (double c : traded.base_prices) out.candidates.push_back(c * factor);
    return out;
}

// Must run while the return's lines are still stored, since the split between revenue and VAT is
// worked out from them.
void give_back_sale_order(write_kit::DocumentWrite& w, std::string_view order_id, std::string_view return_id,
                          double stored_total, std::int64_t now) {
    db::Tx& tx = w.tx();
    std::vector<LineAmount> lines;
    for (const auto& r : tx.query(kSaleReturnLineAmounts, return_id))
        lines.push_back(
            {r.get<std::string>(0), r.get<double>(1), r.get<double>(2), r.get<std::optional<std::string>>(3)});
    const auto cuts = sale_return_cuts(tx, order_id, lines);
    const double back = std::max(0.0, stored_total);
    // Scales the net part by the share of the gross that was really given back: gross 110, net 100
    // and a stored total of 55 give revenue 50 and VAT 5. The cap at 1 keeps revenue from
    // exceeding the net, and a gross near zero skips the division.
    const double revenue_back = cuts.gross > 1e-9 ? cuts.net * std::min(back / cuts.gross, 1.0) : cuts.net;
    tx.exec(kRestoreSaleOrderRevenue, back, revenue_back, order_id);
    w.settle(documents::OrderKind::sale, documents::SettleEvent::return_deleted,
             {std::string(order_id), 0, back, std::nullopt}, now);
}

// No revenue or VAT split is written here, unlike on the sale side; the amount goes to the
// settlement as it was passed, without a floor at zero.
void restore_purchase_order_totals(write_kit::DocumentWrite& w, std::string_view order_id, double amount,
                                   std::int64_t now) {
    w.settle(documents::OrderKind::purchase, documents::SettleEvent::return_deleted,
             {std::string(order_id), 0, amount, std::nullopt}, now);
}

// 2.9999999 becomes 3 and 0.33333 becomes 0.3333. The last line turns a negative zero, such as
// -0.00001 rounds to, into plain zero.
double round4(double x) {
    if (!std::isfinite(x)) return 0;
    double r = std::round(x);
    if (std::abs(x - r) >= 1e-6) r = std::round(x * 10000) / 10000;
    return r == 0 ? 0.0 : r;
}

}  // namespace mervane::returns
