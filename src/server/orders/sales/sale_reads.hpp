#pragma once
// The reads of sale orders shared by creation, the line rewrite of an update,
// deletion and the order pages: settings, masters of all lines, warehouses,
// stock on hand, the figures the pricing reads, the context of a new order and
// the order read back. Every function runs on the session it is given; none
// begins or commits a transaction, none writes. The writes are in
// sale_order_writer.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "orders/sales/dto.hpp"
#include "orders/sales/sale_plan.hpp"
#include "orders/sales/sale_pricing.hpp"

namespace mervane::db {
class Pool;
class Session;
class Tx;
class Row;
}  // namespace mervane::db

namespace mervane::handlers::sales_api {

inline constexpr std::string_view kSaleOrderGone = "Đơn bán không tồn tại (có thể đã bị xoá)";

// The settings of a sale write, read in one statement on the pool.
SaleSettings read_sale_settings(db::Pool& pool);

// Products, unit factors and rounding units of the lines: three statements,
// however many lines.
SaleMasters load_sale_masters(db::Session& s, const std::vector<std::string>& product_ids);

// The warehouses of the ids (missing ones left out), in one read.
SaleWarehouses read_sale_warehouses(db::Session& s, const std::vector<std::string>& ids);

struct SoldLot {
    std::string product_id, warehouse_id, lot;
};
// The expiry of each sold lot as kept in the lot's own warehouse, else in any
// other, or nothing: one read for the whole order, in the lots' order.
std::vector<std::optional<std::int64_t>> sold_lot_expiries(db::Session& s, const std::vector<SoldLot>& lots);

// Stock on hand of the products, by position.
OnHand read_on_hand(db::Session& tx, const std::vector<std::string>& product_ids);

// What price_sale_lines reads for these lines, a few statements in all: stock
// on hand, the warehouse names, the lots' expiries, the costs and the deposit
// unit factors of the products the deposit items hold.
SalePricingInputs read_sale_pricing_inputs(db::Session& tx, const std::vector<CreateSaleItemRequest>& lines,
                                           std::string_view order_warehouse, const SaleMasters& masters,
                                           const SaleSettings& settings,
                                           const std::vector<UsableDepositItem>& deposit_items,
                                           const StoredLineKeys* stored);

// The part of a new order's context read before the locks, on the pool: the
// customer, the warehouses, the masters and the pay-now account to lock.
SaleContext read_sale_parties(db::Pool& pool, const CreateSaleOrderRequest& req,
                              const std::optional<std::string>& order_warehouse, SaleSettings settings);
// The rest, in one batch on the locked transaction: deposit items, the
// pricing figures, the deposits to spend, the pay-now account and the debt
// before the order.
void load_sale_context(db::Tx& tx, const CreateSaleOrderRequest& req, const std::string& order_warehouse,
                       SaleContext& ctx);

// The stored order an edit starts from, or nothing when it is gone.
std::optional<SaleEditHead> read_sale_edit_head(db::Session& s, std::string_view id);

struct SaleStoredLine {
    std::string product_id;
    std::string unit;
    double quantity = 0;
    std::optional<std::string> lot_serial;
    std::optional<std::string> warehouse_id;
};
std::vector<SaleStoredLine> read_sale_edit_lines(db::Session& s, std::string_view id);

// The rest of what a rewrite of the lines is decided on, in one batch on the
// locked transaction, after the old lines gave their goods back (the stock
// rows take the reversal in the same step, so the stock read here is the
// stock the new lines draw on): what the old lines held, the warehouses, the
// usable deposit items, the pricing figures, the stored fee lines' sum and
// the customer credit the program moved onto the order. `ctx` already holds
// the settings, the head, the order's new warehouse and the masters.
void load_sale_edit_context(db::Session& tx, const UpdateSaleOrderRequest& req, std::string_view order_id,
                            const std::string& customer_id, std::int64_t order_date,
                            const std::vector<SaleStoredLine>& stored_lines, SaleEditContext& ctx);

// The shared SELECT of an order with its names, without a WHERE clause.
extern const std::string_view kSaleOrderSelectSql;
SaleOrderRow sale_order_from_row(const db::Row& row);
std::optional<SaleOrderRow> find_sale_order(db::Session& s, std::string_view id, std::int64_t* wh_count);
std::vector<SaleOrderItemRow> load_sale_order_items(db::Session& s, std::string_view order_id);
std::vector<SaleOrderFeeRow> load_sale_order_fees(db::Session& s, std::string_view order_id);
// The order object: the record's keys sorted, multi_warehouse added, and
// "Nhiều kho" as warehouse name when the lines leave from two or more.
boost::json::value sale_order_to_json(const SaleOrderRow& order, std::int64_t wh_count);
// Cost figures blanked on the order and each of its lines.
void strip_sale_cost_fields(boost::json::value& order);
// {"data": order with lines} as create and update answer it (fees null).
// The answer of a save, read on the saving transaction before it commits: once
// committed, a save is reported as done, never as a failure that invites a
// second, duplicate order. `with_costs`: the caller may see cost fields.
boost::json::value saved_sale_answer(db::Session& s, bool with_costs, std::string_view order_id);

}  // namespace mervane::handlers::sales_api
