/*
 * Carries sale data between the client's JSON or query string, the handlers and the SQL reads.
 * Request records hold what was sent, row records hold what the reads return, and the answers are
 * written from them. An optional member keeps a value that was not sent apart from a zero or an
 * empty text that was. Every struct is followed by a MERVANE_RECORD that names its members in
 * declaration order, so the two have to be changed together.
 */
#pragma once
// The records of the sale order routes: the bodies clients send, the list
// query, and the order, line and fee rows the answers are built from.
// Absent members stay absent; what a missing value means is decided by the
// code that uses the record, never here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::sales_api {

// One order line as the client sends it. sort_order is 32 bits because the
// column is: a larger number is refused when the body is read, never cut.
struct CreateSaleItemRequest {
    std::string product_id;
    std::string unit;
    double quantity = 0;
    double unit_price = 0;
    // Absent is not the same as 0 here, while SaleOrderItemRow holds plain numbers: by the time a
    // line is read back, each of these has a definite value.
    std::optional<double> discount_pct;
    std::optional<double> discount_amount;
    std::optional<double> vat_pct;
    std::optional<std::string> lot_serial;
    std::optional<std::string> note;
    std::optional<std::int32_t> sort_order;
    std::optional<std::string> warehouse_id;
};
MERVANE_RECORD(CreateSaleItemRequest, (product_id, unit, quantity, unit_price, discount_pct, discount_amount, vat_pct,
                                       lot_serial, note, sort_order, warehouse_id))

struct CreateSaleFeeRequest {
    std::string label;
    double amount = 0;
};
MERVANE_RECORD(CreateSaleFeeRequest, (label, amount))

// POST /api/sales. deposit_id and deposit_amount are read for their types
// only: the customer's open deposits are applied by the order itself.
struct CreateSaleOrderRequest {
    std::optional<std::int64_t> order_date;
    std::string customer_id;
    // create_sale hands this to require_sales_owner_create, absent or not, before anything is
    // saved, so the right to sell under that name is checked first.
    std::optional<std::string> employee_id;
    std::optional<std::string> warehouse_id;
    // A plain vector, so code holding the record cannot tell a list left out from an empty one;
    // the update body can.
    std::vector<CreateSaleItemRequest> items;
    std::optional<std::string> note;
    std::optional<double> paid;
    std::optional<std::string> payment_account_id;
    std::optional<std::string> deposit_id;
    std::optional<double> deposit_amount;
    // These three have no counterpart in UpdateSaleOrderRequest, so a decoded update carries no
    // values for them; the labelled fees below appear in both.
    std::optional<double> extra_fee_1;
    std::optional<double> extra_fee_2;
    std::optional<double> extra_fee_3;
    std::optional<std::vector<CreateSaleFeeRequest>> fees;
};
MERVANE_RECORD(CreateSaleOrderRequest,
               (order_date, customer_id, employee_id, warehouse_id, items, note, paid, payment_account_id, deposit_id,
                deposit_amount, extra_fee_1, extra_fee_2, extra_fee_3, fees))

// PUT /api/sales/:id: every member absent keeps that part of the order.
struct UpdateSaleOrderRequest {
    std::optional<std::int64_t> order_date;
    std::optional<std::string> customer_id;
    std::optional<std::string> employee_id;
    std::optional<std::string> warehouse_id;
    // Three states matter: absent keeps the stored lines, an empty list is a value that was sent,
    // and a filled list brings complete lines in the same shape as on creation.
    std::optional<std::vector<CreateSaleItemRequest>> items;
    std::optional<std::string> note;
    std::optional<std::vector<CreateSaleFeeRequest>> fees;
    std::optional<double> paid;
    std::optional<std::string> payment_account_id;
};
MERVANE_RECORD(UpdateSaleOrderRequest,
               (order_date, customer_id, employee_id, warehouse_id, items, note, fees, paid, payment_account_id))

struct SaleListQuery {
    // Both go through paging_from_zero with 20 and 1000 before any SQL sees them; the raw values
    // are not used as limit or offset.
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<std::string> customer_id;
    std::optional<std::string> employee_id;
    // Matches the order's own warehouse or that of at least one of its lines.
    std::optional<std::string> warehouse_id;
    std::optional<std::string> status;
    // Both ends are inclusive and either may be left out: from 100 to 200 keeps orders dated
    // exactly 100 and exactly 200.
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    // Looked up by exact name in kSaleSortColumns; the text itself never becomes part of the SQL.
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(SaleListQuery, (page, limit, search, customer_id, employee_id, warehouse_id, status, from_date, to_date,
                               sort_by, sort_dir))

struct SaleOrderItemRow {
    std::string id;
    std::string sale_order_id;
    std::string product_id;
    std::optional<std::string> product_name;
    std::optional<std::string> product_code;
    std::string unit;
    double quantity = 0;
    double unit_price = 0;
    double discount_pct = 0;
    double discount_amount = 0;
    double vat_pct = 0;
    double vat_amount = 0;
    double line_total = 0;
    // Present in the record whoever asks. Withholding cost figures happens later, on the finished
    // JSON, when get_sale finds that the user may not view finance.
    double cost_price = 0;
    std::optional<std::string> lot_serial;
    std::optional<std::string> note;
    std::int32_t sort_order = 0;
    std::optional<std::string> warehouse_id;
    std::optional<std::string> warehouse_name;
};
MERVANE_RECORD(SaleOrderItemRow, (id, sale_order_id, product_id, product_name, product_code, unit, quantity, unit_price,
                                  discount_pct, discount_amount, vat_pct, vat_amount, line_total, cost_price,
                                  lot_serial, note, sort_order, warehouse_id, warehouse_name))

struct SaleOrderFeeRow {
    std::string id;
    std::string sale_order_id;
    std::string label;
    double amount = 0;
};
MERVANE_RECORD(SaleOrderFeeRow, (id, sale_order_id, label, amount))

// One sale order with the names joined in. items and fees are filled only by
// the routes that show the order's lines.
struct SaleOrderRow {
    std::string id;
    std::string order_no;
    std::int64_t order_date = 0;
    std::string customer_id;
    std::optional<std::string> customer_name;
    std::optional<std::string> customer_code;
    std::optional<std::string> employee_id;
    std::optional<std::string> employee_name;
    std::string warehouse_id;
    std::optional<std::string> warehouse_name;
    double subtotal = 0;
    double discount_total = 0;
    double revenue = 0;
    double vat_total = 0;
    // Already lowered by saved returns, as revenue is. An order sold for 700 with 50 returned
    // holds 650 here, and get_sale sends the 50 beside it as returned_total.
    double total = 0;
    double paid = 0;
    double remaining = 0;
    std::string status;
    std::optional<std::string> note;
    std::optional<std::string> created_by;
    std::optional<std::string> updated_by;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::string> deposit_id;
    double deposit_applied = 0;
    double extra_fee_1 = 0;
    double extra_fee_2 = 0;
    double extra_fee_3 = 0;
    // Empty as long as there is no confirmation time, which a default of 0 could not tell from a
    // real time.
    std::optional<std::int64_t> warehouse_confirmed_at;
    std::optional<std::string> warehouse_confirmed_by;
    std::optional<std::string> warehouse_confirmed_by_name;
    double other_fees = 0;
    std::optional<std::vector<SaleOrderItemRow>> items;
    std::optional<std::vector<SaleOrderFeeRow>> fees;
};
MERVANE_RECORD(SaleOrderRow,
               (id, order_no, order_date, customer_id, customer_name, customer_code, employee_id, employee_name,
                warehouse_id, warehouse_name, subtotal, discount_total, revenue, vat_total, total, paid, remaining,
                status, note, created_by, updated_by, created_at, updated_at, deposit_id, deposit_applied, extra_fee_1,
                extra_fee_2, extra_fee_3, warehouse_confirmed_at, warehouse_confirmed_by, warehouse_confirmed_by_name,
                other_fees, items, fees))

struct SaleCustomerInfo {
    std::string id;
    std::string code;
    std::string name;
    // The customer's own setting, 0 when none is stored.
    std::int64_t credit_days = 0;
    // Follows credit_days when that is above zero and is 30 otherwise: 45 gives 45, 0 gives 30.
    // The form can thus show both the setting and the term that applies.
    std::int64_t effective_credit_days = 30;
    // This and the next two come from one customer_overdue_summary call, taken at the current
    // time, so they describe the same moment.
    double overdue_amount = 0;
    std::int64_t overdue_orders = 0;
    std::int64_t overdue_days = 0;
};
MERVANE_RECORD(SaleCustomerInfo,
               (id, code, name, credit_days, effective_credit_days, overdue_amount, overdue_orders, overdue_days))

struct SaleCustomerInfoAnswer {
    // Puts the panel under a "data" key, the same envelope get_sale builds by hand.
    SaleCustomerInfo data;
};
MERVANE_RECORD(SaleCustomerInfoAnswer, (data))

struct SaleMessageAnswer {
    std::string message;
};
MERVANE_RECORD(SaleMessageAnswer, (message))

}  // namespace mervane::handlers::sales_api
