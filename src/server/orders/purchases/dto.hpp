/*
 * Plain data carriers between the HTTP layer and the purchase code, with no logic of their own.
 * The create body and the two query records are filled by the handlers and passed down, while the
 * row records describe stored orders and lines. Each struct is followed by a MERVANE_RECORD that
 * repeats its members in the same order, so a member added, renamed or removed must be changed in
 * both places.
 */
#pragma once
// The records of the purchase order routes: the bodies clients send, the
// list and price-suggestion queries, and the order and line rows the
// answers are built from. Absent members stay absent; what a missing value
// means is decided by the code that uses the record.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::purchases_api {

// One purchase line. sort_order is 32 bits because the column is.
struct CreatePurchaseItemRequest {
    std::string product_id;
    std::string unit;
    // Counted in `unit`, not in the product's base unit. Stock code multiplies by the unit's
    // factor, so 3 of a unit with factor 10 move 30.
    double quantity = 0;
    double unit_price = 0;
    std::optional<double> discount_pct;
    std::optional<double> discount_amount;
    // A percentage; when absent, creating an order stores 0 for the line.
    std::optional<double> vat_pct;
    std::optional<std::string> lot_serial;
    std::optional<std::int64_t> expires_at;
    std::optional<std::string> note;
    std::optional<std::int32_t> sort_order;
    std::optional<std::string> warehouse_id;
};
MERVANE_RECORD(CreatePurchaseItemRequest, (product_id, unit, quantity, unit_price, discount_pct, discount_amount,
                                           vat_pct, lot_serial, expires_at, note, sort_order, warehouse_id))

// POST /api/purchases.
struct CreatePurchaseOrderRequest {
    // On create, an absent date becomes the time of saving. The date also picks the numbering
    // month and is what the period and daily locks are checked against.
    std::optional<std::int64_t> order_date;
    std::string supplier_id;
    std::optional<std::string> warehouse_id;
    std::vector<CreatePurchaseItemRequest> items;
    std::optional<std::string> supplier_invoice_no;
    std::optional<std::int64_t> supplier_invoice_date;
    std::optional<std::string> note;
    // The three fees are validated on create before the database is read, and the order row stores
    // the planned amounts, not these raw values.
    std::optional<double> extra_fee_1;
    std::optional<double> extra_fee_2;
    std::optional<double> extra_fee_3;
    // When absent on create, the statement that sets the labels is not run at all. A given list is
    // normalized first, even if it is empty.
    std::optional<std::vector<std::string>> fee_labels;
    // What is paid at the moment of saving. The order is inserted with paid 0 and the full total
    // remaining; a planned payment above 0 then books a cash voucher and settles the order in the
    // same transaction.
    std::optional<double> paid;
    // Resolved to an account only when something is paid, once to choose the lock and again under
    // the locks.
    std::optional<std::string> payment_account_id;
    // This and confirm_over_limit count as false when absent, so a client has to send true to
    // confirm either one.
    std::optional<bool> confirm_negative_balance;
    std::optional<bool> confirm_over_limit;
    // Handed to the supplier credit limit check together with confirm_over_limit; the note that
    // check returns goes into the audit entry.
    std::optional<std::string> over_limit_reason;
};
MERVANE_RECORD(CreatePurchaseOrderRequest,
               (order_date, supplier_id, warehouse_id, items, supplier_invoice_no, supplier_invoice_date, note,
                extra_fee_1, extra_fee_2, extra_fee_3, fee_labels, paid, payment_account_id, confirm_negative_balance,
                confirm_over_limit, over_limit_reason))

// PUT /api/purchases/:id: every member absent keeps that part of the order;
// `items` given (even empty) is a full rewrite of the lines.
struct UpdatePurchaseOrderRequest {
    std::optional<std::int64_t> order_date;
    // Optional here although required on create, because an update may leave the supplier as it
    // is.
    std::optional<std::string> supplier_id;
    std::optional<std::string> warehouse_id;
    // The outer optional is what separates absent from empty, so it must not be collapsed into a
    // plain vector: that would turn "keep the lines" into "rewrite them with none".
    std::optional<std::vector<CreatePurchaseItemRequest>> items;
    std::optional<std::string> supplier_invoice_no;
    std::optional<std::int64_t> supplier_invoice_date;
    std::optional<std::string> note;
    std::optional<double> extra_fee_1;
    std::optional<double> extra_fee_2;
    std::optional<double> extra_fee_3;
    std::optional<std::vector<std::string>> fee_labels;
    std::optional<double> paid;
    std::optional<std::string> payment_account_id;
    std::optional<bool> confirm_negative_balance;
    std::optional<bool> confirm_over_limit;
    std::optional<std::string> over_limit_reason;
};
MERVANE_RECORD(UpdatePurchaseOrderRequest,
               (order_date, supplier_id, warehouse_id, items, supplier_invoice_no, supplier_invoice_date, note,
                extra_fee_1, extra_fee_2, extra_fee_3, fee_labels, paid, payment_account_id, confirm_negative_balance,
                confirm_over_limit, over_limit_reason))

struct PurchaseListQuery {
    // The handler passes page and limit through core::paging_from_zero with 20 and 1000 before the
    // list query sees them.
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<std::string> supplier_id;
    std::optional<std::string> warehouse_id;
    std::optional<std::string> status;
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(PurchaseListQuery,
               (page, limit, search, supplier_id, warehouse_id, status, from_date, to_date, sort_by, sort_dir))

struct PurchaseSuggestPriceQuery {
    std::string product_id;
    // The handler trims this and the two members below and treats blank text as absent.
    std::optional<std::string> supplier_id;
    // The unit the price is wanted in; without it the suggestion stays in the unit of the purchase
    // it came from.
    std::optional<std::string> unit;
    std::optional<std::string> exclude_order_id;
};
MERVANE_RECORD(PurchaseSuggestPriceQuery, (product_id, supplier_id, unit, exclude_order_id))

struct PurchaseOrderItemRow {
    std::string id;
    std::string purchase_order_id;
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
    std::optional<std::string> lot_serial;
    std::optional<std::string> note;
    std::int32_t sort_order = 0;
    std::optional<std::string> warehouse_id;
};
MERVANE_RECORD(PurchaseOrderItemRow,
               (id, purchase_order_id, product_id, product_name, product_code, unit, quantity, unit_price, discount_pct,
                discount_amount, vat_pct, vat_amount, line_total, lot_serial, note, sort_order, warehouse_id))

struct PurchaseOrderRow {
    std::string id;
    std::string order_no;
    std::int64_t order_date = 0;
    std::string supplier_id;
    std::optional<std::string> supplier_name;
    std::optional<std::string> supplier_code;
    std::string warehouse_id;
    std::optional<std::string> warehouse_name;
    double subtotal = 0;
    double vat_total = 0;
    double total = 0;
    double paid = 0;
    // Equal to the total when the order is first inserted, before any payment made with it is
    // settled.
    double remaining = 0;
    std::string status;
    std::optional<std::string> supplier_invoice_no;
    std::optional<std::int64_t> supplier_invoice_date;
    std::optional<std::string> note;
    std::optional<std::string> created_by;
    std::optional<std::string> updated_by;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    double extra_fee_1 = 0;
    double extra_fee_2 = 0;
    double extra_fee_3 = 0;
    // Optional, so a row whose lines were not loaded can be told from an order that has none.
    std::optional<std::vector<PurchaseOrderItemRow>> items;
};
MERVANE_RECORD(PurchaseOrderRow,
               (id, order_no, order_date, supplier_id, supplier_name, supplier_code, warehouse_id, warehouse_name,
                subtotal, vat_total, total, paid, remaining, status, supplier_invoice_no, supplier_invoice_date, note,
                created_by, updated_by, created_at, updated_at, extra_fee_1, extra_fee_2, extra_fee_3, items))

}  // namespace mervane::handlers::purchases_api
