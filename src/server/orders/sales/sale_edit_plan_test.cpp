/*
 * Table-driven tests of plan_sale_edit, which turns an edit request and an already read context
 * into a plan or throws an AppError. A fresh base order comes from edited_order, a case's setup
 * changes the request and the context, and read_for then fills in costs and lot expiries. That
 * order matters, because read_for looks at the lines and the order warehouse that setup may have
 * changed. Expected totals add fee lines, revenue, VAT and the 5,000 of extra fees.
 */
#include "orders/sales/sale_plan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mervane::handlers::sales_api {
namespace {

using core::AppError;

// 2024-03-10 12:00 at UTC+7; the edit is two days later.
constexpr std::int64_t kEditLotExpiry = 1710046800;
// Two whole days, so the lot is past its date whether seconds or calendar days are compared.
constexpr std::int64_t kEditNow = kEditLotExpiry + 2 * 86400;

// Warehouse, lot, discount and VAT stay at their defaults, so a plain line adds quantity times
// price to the revenue and no VAT.
CreateSaleItemRequest edit_line(std::string product, std::string unit, double qty, double price) {
    CreateSaleItemRequest l;
    l.product_id = std::move(product);
    l.unit = std::move(unit);
    l.quantity = qty;
    l.unit_price = price;
    return l;
}

// An order of W1 with revenue 100,000, VAT 10,000 and 5,000 of extra fees,
// 10,000 paid, 3,000 of stored fee lines; it sold pens from W1 and from the
// closed W2, and milk of the expired lot L1. Pens are by the piece or the
// carton of 12 (100 in W1, 4 in W2), the ink is no longer sold.
SaleEditContext edited_order() {
    SaleEditContext ctx;
    ctx.now = kEditNow;
    ctx.head = {10000, "W1", "C1", kEditNow, false, 5000, 0, 100000, 10000};
    // Held apart from the warehouse in head: this is the one the order has after the edit, so a
    // case moves the order by changing this field.
    ctx.order_warehouse = "W1";
    ctx.settings.fee_labels.collect_labels = {"Phí hộ"};
    ctx.masters.products = {{"P1", {"SP1", "Bút bi", "cai", false, true}},
                            {"P2", {"SP2", "Sữa", "hop", true, true}},
                            {"P3", {"SP3", "Mực", "lo", false, false}}};
    // One "cai" counts as 1 without an entry here; nine cartons need 9 * 12 = 108 pieces.
    ctx.masters.unit_factors = {{{"P1", "thung"}, 12.0}};
    // What the order held before the edit. The ink case adds its product and warehouse here, and
    // that alone lets a product no longer sold pass.
    ctx.stored.stock_keys = {{"P1", "W1"}, {"P1", "W2"}, {"P2", "W1"}};
    ctx.stored.lot_keys = {{"P1", "W1", ""}, {"P1", "W2", ""}, {"P2", "W1", "L1"}};
    ctx.warehouses = {{"W1", {"Kho chính", true}}, {"W2", {"Kho cũ", false}}, {"W3", {"Kho lẻ", false}}};
    // The ink has stock, so its refusal comes from being off sale and not from a shortage.
    ctx.pricing.on_hand = {{{"P1", "W1", ""}, 100.0},
                           {{"P1", "W2", ""}, 4.0},
                           {{"P2", "W1", "L2"}, 5.0},
                           {{"P2", "W1", "L1"}, 5.0},
                           {{"P3", "W1", ""}, 9.0}};
    ctx.pricing.warehouses = ctx.warehouses;
    ctx.stored_fee_sum = 3000;
    return ctx;
}

// What the reads would have given for the lines: a cost of 500 each and the
// expiry of every lot the check looks at (all of them expired).
void read_for(const UpdateSaleOrderRequest& req, SaleEditContext& ctx) {
    // Without items only the header changes, so there are no lines to give costs or expiries for.
    if (!req.items) return;
    // Entry i of costs and of lot_expiry belongs to line i, so both lists take the size of the
    // items.
    ctx.pricing.costs.assign(req.items->size(), 500);
    ctx.pricing.lot_expiry.assign(req.items->size(), std::nullopt);
    // The stored keys are passed along so that a lot the order already held can be exempt. A line
    // that needs no check keeps an empty expiry.
    for (std::size_t i = 0; i < req.items->size(); ++i)
        if (sale_lot_needs_expiry_check((*req.items)[i], ctx.order_warehouse, ctx.settings, &ctx.stored))
            ctx.pricing.lot_expiry[i] = kEditLotExpiry;
}

// Replaces the lines by one line of single pens from the order's warehouse: pens(r, 2, 9000) gives
// a revenue of 18,000.
void pens(UpdateSaleOrderRequest& r, double qty, double price) { r.items = {{edit_line("P1", "cai", qty, price)}}; }

// Rows reach 26,000 in two ways: 3,000 of stored fees + 2 * 9,000 + 5,000 of extra fees on a
// rewrite, or 11,000 of new fees + 10,000 of revenue + 5,000 on a header edit.
const std::string kBelowPaid = "Tổng đơn mới (26000) nhỏ hơn số đã thu (50000). Huỷ/sửa phiếu thu trước khi giảm đơn.";

// With a nonzero status only the status and the refusal are compared, otherwise the fields below
// them are. An empty total means that the plan leaves the stored total alone.
struct SaleEditCase {
    const char* name;
    std::function<void(UpdateSaleOrderRequest&, SaleEditContext&)> setup;
    int status = 0;  // 0: the plan is made
    std::string refusal;
    std::optional<double> total{};
    double revenue = 0;
    std::size_t parts = 0;
    bool undo_auto_credit = false;
};

// Accepted edits come first, then refusals. Some refusal rows break two rules at once, so the
// expected message also fixes which check runs first.
const std::vector<SaleEditCase> kSaleEditCases = {
    {"a header edit without fees leaves the total alone", [](auto&, auto&) {}, 0, "", std::nullopt},
    {"new fee lines set the total on the stored revenue, VAT and extra fees",
     [](auto& r, auto&) {
         // Only " Ship " counts, as a blank label or a negative amount drops the line. The new
         // list replaces the stored 3,000, giving 117,000.
         r.fees = std::vector<CreateSaleFeeRequest>{{" Ship ", 2000}, {"  ", 7000}, {"Gói", -5}};
     },
     0, "", 100000 + 10000 + 2000 + 5000},
    {"fee lines of a header edit cut below what was paid",
     [](auto& r, auto& c) {
         c.head.paid = 50000;
         c.head.revenue = 10000;
         c.head.vat_total = 0;
         r.fees = std::vector<CreateSaleFeeRequest>{{"Ship", 11000}};
     },
     400, kBelowPaid},
    {"rewritten lines keep the stored fee lines when the edit names none", [](auto& r, auto&) { pens(r, 10, 10000); },
     0, "", 3000 + 100000 + 0 + 5000, 100000, 1},
    {"rewritten lines with new fee lines",
     [](auto& r, auto&) {
         // The stored 10,000 of VAT is gone as well, because the new line bears none: 1,000 +
         // 100,000 + 5,000 = 106,000.
         pens(r, 10, 10000);
         r.fees = std::vector<CreateSaleFeeRequest>{{"Phí hộ", 1000}};
     },
     0, "", 1000 + 100000 + 5000, 100000, 1},
    {"a closed warehouse the order already sold the product from still passes",
     [](auto& r, auto&) {
         // Four pens are all that W2 holds, so the line also uses the stock up to its limit.
         auto old = edit_line("P1", "cai", 4, 1000);
         old.warehouse_id = "W2";
         r.items = {{old}};
     },
     0, "", 3000 + 4000 + 5000, 4000, 1},
    {"an expired lot the order already held needs no confirmation",
     [](auto& r, auto&) {
         // L1 is among the stored lot keys; L2 in the refusal further down is just as expired but
         // is not.
         r.items = {{edit_line("P2", "hop", 2, 30000)}};
         (*r.items)[0].lot_serial = "L1";
     },
     0, "", 3000 + 60000 + 5000, 60000, 1},
    {"an ink no longer sold that the order already held still passes",
     [](auto& r, auto& c) {
         r.items = {{edit_line("P3", "lo", 1, 2000)}};
         c.stored.stock_keys.insert({"P3", "W1"});
     },
     0, "", 3000 + 2000 + 5000, 2000, 1},
    {"the program's credit taken back leaves the order covered",
     [](auto& r, auto& c) {
         // The new total is 26,000 and 50,000 - 30,000 = 20,000 stays paid, which fits under it.
         pens(r, 2, 9000);
         c.head.paid = 50000;
         c.auto_credit = 30000;
     },
     0, "", 3000 + 18000 + 5000, 18000, 1, true},

    {"the order's new warehouse closed, before a line's",
     [](auto& r, auto& c) {
         // W3 is closed and W9 is unknown; the message must name W3.
         c.order_warehouse = "W3";
         pens(r, 1, 1);
         (*r.items)[0].warehouse_id = "W9";
     },
     404, "Kho 'Kho lẻ' không tồn tại hoặc đã ngừng sử dụng"},
    {"a line's own closed warehouse the order did not sell from, before its stock",
     [](auto& r, auto&) {
         // 500 pens are also more than the stock, yet the warehouse is what gets refused.
         pens(r, 500, 1);
         (*r.items)[0].warehouse_id = "W3";
     },
     404, "Kho 'Kho lẻ' của dòng hàng không tồn tại hoặc đã ngừng sử dụng"},
    {"a line's warehouse gone",
     [](auto& r, auto&) {
         pens(r, 1, 1);
         (*r.items)[0].warehouse_id = "W9";
     },
     404, "Kho '(kho không còn tồn tại)' của dòng hàng không tồn tại hoặc đã ngừng sử dụng"},
    {"a product no longer sold that the order did not hold",
     [](auto& r, auto&) { r.items = {{edit_line("P3", "lo", 1, 1)}}; }, 404,
     "Hàng hoá 'SP3 - Mực' đã ngừng kinh doanh"},
    {"a product gone", [](auto& r, auto&) { r.items = {{edit_line("P9", "cai", 1, 1)}}; }, 404,
     "Hàng hoá của dòng không còn tồn tại"},
    {"cartons beyond the stock, without the setting's hint",
     [](auto& r, auto&) { r.items = {{edit_line("P1", "thung", 9, 1000)}}; }, 400,
     "Tồn kho không đủ: 'SP1 - Bút bi' tại kho 'Kho chính'. Hiện có 100.00, cần 108.00 cai."},
    {"a new expired lot unconfirmed",
     [](auto& r, auto&) {
         r.items = {{edit_line("P2", "hop", 1, 1)}};
         (*r.items)[0].lot_serial = "L2";
     },
     409,
     "Đang bán lô ĐÃ HẾT HẠN sử dụng: lô L2 (hết hạn 10/03/2024) – SP2 - Sữa. Chỉ bán khi chắc chắn (VD bán thanh lý) "
     "— bấm xác nhận để tiếp tục."},
    {"a total below what was paid, a receipt's money cannot move back",
     [](auto& r, auto& c) {
         pens(r, 2, 9000);
         c.head.paid = 50000;
     },
     400, kBelowPaid},
    {"a total below what is left paid after the program's credit is taken back",
     [](auto& r, auto& c) {
         // 80,000 - 30,000 = 50,000 is still above 26,000, and the message shows that 50,000 and
         // not the 80,000.
         pens(r, 2, 9000);
         c.head.paid = 80000;
         c.auto_credit = 30000;
     },
     400, kBelowPaid},
    {"a cent of credit is not taken off what the refusal shows",
     [](auto& r, auto& c) {
         // The message must say 50000, not 49999.99: credit of 0.01 counts as none.
         pens(r, 2, 9000);
         c.head.paid = 50000;
         c.auto_credit = 0.01;
     },
     400, kBelowPaid},
};

TEST(SaleEditPlan, WhatAnEditChangesAndItsRefusalsInOrder) {
    for (const auto& c : kSaleEditCases) {
        SCOPED_TRACE(c.name);
        UpdateSaleOrderRequest req;
        SaleEditContext ctx = edited_order();
        c.setup(req, ctx);
        read_for(req, ctx);
        if (c.status != 0) {
            try {
                plan_sale_edit(req, {}, ctx);
                // Without this a plan made where a refusal is due would let the row pass
                // unnoticed.
                ADD_FAILURE() << "no refusal";
            } catch (const AppError& e) {
                EXPECT_EQ(e.status(), c.status);
                EXPECT_EQ(e.message(), c.refusal);
            }
            // The call below expects a plan, so a refusal row must not reach it.
            continue;
        }
        const SaleEditPlan plan = plan_sale_edit(req, {}, ctx);
        EXPECT_EQ(plan.total, c.total);
        EXPECT_DOUBLE_EQ(plan.revenue, c.revenue);
        EXPECT_EQ(plan.parts.size(), c.parts);
        EXPECT_EQ(plan.undo_auto_credit, c.undo_auto_credit);
    }
}

// The lines of a rewrite leave from their own warehouse or the order's new
// one, priced as a new order's are.
TEST(SaleEditPlan, RewrittenLinesLeaveFromTheOrdersNewWarehouse) {
    UpdateSaleOrderRequest req;
    SaleEditContext ctx = edited_order();
    ctx.order_warehouse = "W2";
    // W2 is closed in the base order and has to be open for the order to move there.
    ctx.warehouses["W2"].active = true;
    auto carton = edit_line("P1", "thung", 1, 120000);
    carton.warehouse_id = "W1";
    auto piece = edit_line("P1", "cai", 4, 10000);
    // 4 * 10,000 = 40,000, less 10% is 36,000; the VAT is taken after the discount, 3,600, which
    // makes 39,600.
    piece.discount_pct = 10;
    piece.vat_pct = 10;
    req.items = {{carton, piece}};
    read_for(req, ctx);
    const SaleEditPlan plan = plan_sale_edit(req, {}, ctx);
    ASSERT_EQ(plan.parts.size(), 2u);
    EXPECT_EQ(plan.parts[0].warehouse_id, "W1");
    // One carton leaves the stock as 12 pieces.
    EXPECT_DOUBLE_EQ(plan.parts[0].base_qty, 12);
    EXPECT_EQ(plan.parts[1].warehouse_id, "W2");
    EXPECT_DOUBLE_EQ(plan.parts[1].money.line_total, 39600);
    // The subtotal is before discounts: 120,000 + 40,000.
    EXPECT_DOUBLE_EQ(plan.subtotal, 160000);
    EXPECT_DOUBLE_EQ(plan.discount_total, 4000);
    EXPECT_DOUBLE_EQ(plan.vat_total, 3600);
    EXPECT_EQ(plan.total, 3000 + 156000 + 3600 + 5000);
}

}  // namespace
}  // namespace mervane::handlers::sales_api
