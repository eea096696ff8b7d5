/*
 * Checks the sale decisions on hand-built contexts, with no database. Each case starts from the
 * same small shop, lets a setup function bend the request, context or flags, and compares either
 * the finished plan or the status and exact text of the refusal. In the main table the values the
 * reads would supply are filled in after the setup, because they depend on the lines it chose.
 * Several cases hold two faults at once, which pins the order in which refusals are met. Edits of
 * stored orders are not exercised here.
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

// 2024-03-10 12:00 at UTC+7; the sale is two days later.
constexpr std::int64_t kLotExpiry = 1710046800;
constexpr std::int64_t kSaleNow = kLotExpiry + 2 * 86400;

// A pen sold by the piece or by the carton of 12 and a milk kept by lot, in
// one active warehouse (100 pens, 5 of lot L1, which expired two days ago)
// and one closed; "Phí hộ" is collected for others.
SaleContext sale_plan_shop() {
    SaleContext ctx;
    ctx.now = kSaleNow;
    ctx.order_date = kSaleNow;
    ctx.customer_found = true;
    ctx.customer_name = "Chị Lan";
    ctx.settings.fee_labels.collect_labels = {"Phí hộ"};
    ctx.warehouses = {{"W1", {"Kho chính", true}}, {"W2", {"Kho cũ", false}}};
    // The last two flags of a product mark lot tracking and being active: P2 needs a lot, and P3
    // is refused as inactive.
    ctx.masters.products = {{"P1", {"SP1", "Bút bi", "cai", false, true}},
                            {"P2", {"SP2", "Sữa", "hop", true, true}},
                            {"P3", {"SP3", "Mực", "lo", false, false}}};
    ctx.masters.unit_factors = {{{"P1", "thung"}, 12.0}};
    ctx.pricing.on_hand = {{{"P1", "W1", ""}, 100.0}, {{"P2", "W1", "L1"}, 5.0}};
    // Pricing has its own warehouse map, so this copy must follow the assignment above; the
    // short-stock message names the warehouse.
    ctx.pricing.warehouses = ctx.warehouses;
    return ctx;
}

// Leaves the line's warehouse, lot, discounts and VAT unset, so the line falls back to the order's
// warehouse unless a case sets its own.
CreateSaleItemRequest sale_plan_line(std::string product, std::string unit, double qty, double price) {
    CreateSaleItemRequest l;
    l.product_id = std::move(product);
    l.unit = std::move(unit);
    l.quantity = qty;
    l.unit_price = price;
    return l;
}

// What the reads would have given for these lines: a cost of 500 each, L1's
// expiry, and a factor of 1 for every unit a deposit item's product is sold in.
void sale_plan_read_for(const CreateSaleOrderRequest& req, SaleContext& ctx) {
    // Costs and expiries are matched to request lines by index, so both vectors must be as long as
    // `req.items`. Call this once the items are final.
    ctx.pricing.costs.assign(req.items.size(), 500);
    ctx.pricing.lot_expiry.assign(req.items.size(), std::nullopt);
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        const auto& l = req.items[i];
        // The dereference relies on the check being false for a line without a lot. "W1" is the
        // order warehouse the table passes, and nullptr means there are no stored lines.
        if (sale_lot_needs_expiry_check(l, "W1", ctx.settings, nullptr) && *l.lot_serial == "L1")
            ctx.pricing.lot_expiry[i] = kLotExpiry;
        if (has_usable_item(ctx.deposit_items, l.product_id)) ctx.pricing.deposit_factor[{l.product_id, l.unit}] = 1.0;
    }
}

// The expected form of one priced part, flattened. A request line may yield two of these when a
// price-held deposit covers some of it.
struct SalePlanPart {
    std::string product_id, unit;
    double quantity, unit_price, base_qty, discount, vat, line_total;
    std::optional<std::string> deposit_item_id;
};

// The amounts default to 0 and are compared only when a plan is expected; a refusal case needs
// just its status and text.
struct SalePlanCase {
    const char* name;
    std::function<void(CreateSaleOrderRequest&, SaleContext&, SaleConfirmFlags&)> setup;
    int status = 0;  // 0: the plan is made
    std::string refusal;
    std::vector<SalePlanPart> parts{};
    double subtotal = 0, discount_total = 0, vat_total = 0, total = 0, deposit_used = 0, paid = 0;
};

// One line of 10 pens at 10,000: a 100,000 order.
void ten_pens(CreateSaleOrderRequest& r) { r.items = {sale_plan_line("P1", "cai", 10, 10000)}; }
// A received deposit of 50,000 for pens, spent on the order.
void pen_deposit(SaleContext& c) {
    // Both settings are needed: with the flag off, `plan_sale` ignores the deposits listed here.
    c.apply_deposits = true;
    c.received_deposits = {{"DEP1", 50000, {"P1"}}};
}
// Also resolves the account, as a payment needs. Cases about a refused account set `paid` directly
// instead.
void pay(CreateSaleOrderRequest& r, SaleContext& c, double paid) {
    r.paid = paid;
    c.pay_account = "ACC1";
}
const AppError kAccountGone = AppError::not_found("Tài khoản quỹ không tồn tại hoặc đã ngừng dùng");
// 9 cartons of 12 need 108 pens against 100 on hand, so the shortage is told in base units.
const std::string kPenShort =
    "Tồn kho không đủ: 'SP1 - Bút bi' tại kho 'Kho chính'. Hiện có 100.00, cần 108.00 cai. (Bật \"Cho phép xuất âm\" "
    "trong Cài đặt nếu muốn cho phép.)";
// The date in the text is `kLotExpiry` at UTC+7, so the two must change together.
const std::string kMilkExpired =
    "Đang bán lô ĐÃ HẾT HẠN sử dụng: lô L1 (hết hạn 10/03/2024) – SP2 - Sữa. Chỉ bán khi chắc chắn (VD bán thanh lý) "
    "— bấm xác nhận để tiếp tục.";

// The plans that succeed come first, the refusals after them.
const std::vector<SalePlanCase> kSalePlanCases = {
    {"cartons count at their factor, percent discount and VAT on what is left, fees kept",
     [](auto& r, auto&, auto&) {
         // 5 pens at 10000 make 50000. Taking 10% off leaves 45000, and 10% VAT adds 4500, which
         // gives a line total of 49500: VAT is counted after the discount.
         auto piece = sale_plan_line("P1", "cai", 5, 10000);
         piece.discount_pct = 10;
         piece.vat_pct = 10;
         r.items = {sale_plan_line("P1", "thung", 2, 120000), piece};
         r.extra_fee_1 = 10000;
         // The blank label's 7000 must be missing from the total; only 5000 and 2000 are added.
         r.fees = std::vector<CreateSaleFeeRequest>{{" Ship ", 5000}, {"  ", 7000}, {"Phí hộ", 2000}};
     },
     0,
     "",
     {{"P1", "thung", 2, 120000, 24, 0, 0, 240000, std::nullopt},
      {"P1", "cai", 5, 10000, 5, 5000, 4500, 49500, std::nullopt}},
     290000,
     5000,
     4500,
     289500 + 10000 + 5000 + 2000,
     0,
     0},
    {"a discount amount wins over the percent, halves of a dong round up",
     [](auto& r, auto&, auto&) {
         // 3 x 33333.5 is 100000.5, which rounds up to 100001. The amount of 1000 comes off and
         // the 50% is ignored, leaving 99001.
         r.items = {sale_plan_line("P1", "cai", 3, 33333.5)};
         r.items[0].discount_pct = 50;
         r.items[0].discount_amount = 1000;
     },
     0,
     "",
     {{"P1", "cai", 3, 33333.5, 3, 1000, 0, 99001, std::nullopt}},
     100001,
     1000,
     0,
     99001,
     0,
     0},
    {"a price-held deposit sells its carton at the held price, the rest at the line's",
     [](auto& r, auto& c, auto&) {
         // The hold is 96000 for 12 pens, or 8000 each. Of the 20 pens sold, 12 take that price
         // and 8 keep 10000, so 96000 + 80000 makes 176000. `apply_deposits` stays off, so
         // `deposit_used` is 0 although a part names its deposit item.
         c.deposit_items = {{"DI1", "DEP9", "P1", 96000, 12.0, 12}};
         r.items = {sale_plan_line("P1", "cai", 20, 10000)};
         r.items[0].discount_amount = 3000;  // a split line keeps only its percent
     },
     0,
     "",
     {{"P1", "cai", 12, 8000, 12, 0, 0, 96000, "DI1"}, {"P1", "cai", 8, 10000, 8, 0, 0, 80000, std::nullopt}},
     176000,
     0,
     0,
     176000,
     0,
     0},
    {"deposits pay half, the rest is paid now",
     [](auto& r, auto& c, auto&) {
         // The deposit covers 50000 of 100000 and the payment is exactly the other 50000, as an
         // order that spends deposits must be paid in full.
         ten_pens(r);
         pen_deposit(c);
         pay(r, c, 50000);
     },
     0,
     "",
     {{"P1", "cai", 10, 10000, 10, 0, 0, 100000, std::nullopt}},
     100000,
     0,
     0,
     100000,
     50000,
     50000},
    {"stock may go negative when the shop allows it",
     [](auto& r, auto& c, auto&) {
         // The same 108 pens that are refused further down; the setting alone makes the
         // difference.
         r.items = {sale_plan_line("P1", "thung", 9, 1000)};
         c.settings.allow_negative_stock = true;
     },
     0,
     "",
     {{"P1", "thung", 9, 1000, 108, 0, 0, 9000, std::nullopt}},
     9000,
     0,
     0,
     9000,
     0,
     0},
    {"an expired lot confirmed is sold",
     [](auto& r, auto&, auto& f) {
         r.items = {sale_plan_line("P2", "hop", 2, 30000)};
         r.items[0].lot_serial = "L1";
         f.confirm_expired_lot = true;
     },
     0,
     "",
     {{"P2", "hop", 2, 30000, 2, 0, 0, 60000, std::nullopt}},
     60000,
     0,
     0,
     60000,
     0,
     0},

    {"an inactive product", [](auto& r, auto&, auto&) { r.items = {sale_plan_line("P3", "lo", 1, 1)}; }, 404,
     "Hàng hoá 'SP3 - Mực' không tồn tại hoặc đã ngừng kinh doanh"},
    {"a product gone", [](auto& r, auto&, auto&) { r.items = {sale_plan_line("P9", "cai", 1, 1)}; }, 404,
     "Hàng hoá '(hàng hoá không còn tồn tại)' không tồn tại hoặc đã ngừng kinh doanh"},
    {"a lot product without a lot", [](auto& r, auto&, auto&) { r.items = {sale_plan_line("P2", "hop", 1, 1)}; }, 400,
     "Hàng 'SP2 - Sữa' theo dõi theo lô/serial — phải chọn lô/serial cho dòng này."},
    {"cartons beyond the stock, in base units",
     [](auto& r, auto&, auto&) { r.items = {sale_plan_line("P1", "thung", 9, 1000)}; }, 400, kPenShort},
    {"an expired lot unconfirmed",
     [](auto& r, auto&, auto&) {
         // One unit is well within the 5 in stock, so only the expiry can refuse. The status is
         // 409 rather than 400 because confirming lets the sale go on.
         r.items = {sale_plan_line("P2", "hop", 1, 1)};
         r.items[0].lot_serial = "L1";
     },
     409, kMilkExpired},
    {"a short line after an expired one: the stock refusal first",
     [](auto& r, auto&, auto&) {
         // The expired lot is on the first line, yet the second line's shortage wins. The clerk is
         // not asked to confirm an order that would fail anyway.
         r.items = {sale_plan_line("P2", "hop", 1, 1), sale_plan_line("P1", "thung", 9, 1000)};
         r.items[0].lot_serial = "L1";
     },
     400, kPenShort},
    {"a short line and an over-payment: the lines first",
     [](auto& r, auto& c, auto&) {
         r.items = {sale_plan_line("P1", "thung", 9, 1000)};
         pay(r, c, 1e9);
     },
     400, kPenShort},
    {"a deposit used with the rest unpaid",
     [](auto& r, auto& c, auto&) {
         // `paid` is left absent and counts as 0, so the 50000 left after the deposit is unpaid.
         ten_pens(r);
         pen_deposit(c);
     },
     400,
     "Đơn dùng cọc — phải thanh toán đủ phần dư 50000đ ngay, không được ghi nợ. (Cọc đã trừ 50000đ, đơn còn lại "
     "50000đ.)"},
    {"an over-payment before the refused account",
     [](auto& r, auto& c, auto&) {
         // Both the amount and the account are wrong; the first money check runs before the
         // account is looked at.
         ten_pens(r);
         r.paid = 200000;
         c.pay_account_refusal = kAccountGone;
     },
     400, "Số tiền thanh toán (200000) vượt quá công nợ còn lại của đơn (100000). (Tổng đơn 100000đ, cọc đã trừ 0đ.)"},
    {"the refused account before the cash-only customer",
     [](auto& r, auto& c, auto&) {
         // 40000 of 100000 is a valid part payment, so the first money check passes and two
         // refusals remain. The account's must win, which fails if the no-credit flag is given to
         // the first check.
         ten_pens(r);
         r.paid = 40000;
         c.no_credit = true;
         c.pay_account_refusal = kAccountGone;
     },
     404, "Tài khoản quỹ không tồn tại hoặc đã ngừng dùng"},
    {"a cash-only customer left owing",
     [](auto& r, auto& c, auto&) {
         // The account is good this time, so the second money check is reached and refuses the
         // 60000 left owing.
         ten_pens(r);
         pay(r, c, 40000);
         c.no_credit = true;
     },
     400, "Khách 'Chị Lan' chỉ bán tiền mặt (không cho nợ) — phải thu đủ."},
};

TEST(SalePlan, LinesMoneyAndRefusalsInTheirOrder) {
    for (const auto& c : kSalePlanCases) {
        SCOPED_TRACE(c.name);
        CreateSaleOrderRequest req;
        req.customer_id = "C1";
        // Built afresh for each case, so what one setup changes cannot leak into the next.
        SaleContext ctx = sale_plan_shop();
        SaleConfirmFlags flags;
        c.setup(req, ctx, flags);
        sale_plan_read_for(req, ctx);
        if (c.status != 0) {
            try {
                plan_sale(req, flags, "W1", ctx);
                // Reached only if `plan_sale` returned. It records the failure without ending the
                // test, so the remaining cases still run.
                ADD_FAILURE() << "no refusal";
            } catch (const AppError& e) {
                EXPECT_EQ(e.status(), c.status);
                EXPECT_EQ(e.message(), c.refusal);
            }
            continue;
        }
        const SalePlan plan = plan_sale(req, flags, "W1", ctx);
        // Fatal on purpose: the loop below indexes both vectors, and a shorter plan would be read
        // past its end.
        ASSERT_EQ(plan.parts.size(), c.parts.size());
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const auto& got = plan.parts[i];
            const auto& want = c.parts[i];
            EXPECT_EQ(got.line.product_id, want.product_id);
            EXPECT_EQ(got.line.unit, want.unit);
            EXPECT_DOUBLE_EQ(got.line.quantity, want.quantity);
            EXPECT_DOUBLE_EQ(got.line.unit_price, want.unit_price);
            EXPECT_DOUBLE_EQ(got.base_qty, want.base_qty);
            EXPECT_DOUBLE_EQ(got.money.discount.amount, want.discount);
            EXPECT_DOUBLE_EQ(got.money.vat_amount, want.vat);
            EXPECT_DOUBLE_EQ(got.money.line_total, want.line_total);
            EXPECT_EQ(got.deposit_item_id, want.deposit_item_id);
            EXPECT_EQ(got.warehouse_id, "W1");
            // The fixture gives one cost per request line, so both parts of a split line are
            // expected to carry it.
            EXPECT_DOUBLE_EQ(got.cost_price, 500);
        }
        EXPECT_DOUBLE_EQ(plan.subtotal, c.subtotal);
        EXPECT_DOUBLE_EQ(plan.discount_total, c.discount_total);
        EXPECT_DOUBLE_EQ(plan.revenue, c.subtotal - c.discount_total);
        EXPECT_DOUBLE_EQ(plan.vat_total, c.vat_total);
        EXPECT_DOUBLE_EQ(plan.total, c.total);
        EXPECT_DOUBLE_EQ(plan.deposit_used, c.deposit_used);
        EXPECT_DOUBLE_EQ(plan.paid, c.paid);
        // The account must be absent, not merely empty, when nothing is paid.
        EXPECT_EQ(plan.pay_account, c.paid > 0 ? std::optional<std::string>("ACC1") : std::nullopt);
    }
}

// The fee lines and deposits a plan carries to the writer.
TEST(SalePlan, KeepsTheFeeLinesAndTheDepositsItSpends) {
    CreateSaleOrderRequest req;
    req.customer_id = "C1";
    ten_pens(req);
    // Two of the four lines survive: the blank label and the zero amount go. " Ship " is stored
    // trimmed, and "Phí hộ" stays out of profit and loss because the shop lists it as collected
    // for others.
    req.fees = std::vector<CreateSaleFeeRequest>{{" Ship ", 5000}, {"  ", 7000}, {"Phí hộ", 2000}, {"Gói", 0}};
    SaleContext ctx = sale_plan_shop();
    pen_deposit(ctx);
    ctx.received_deposits.push_back({"DEP2", 90000, {"P1"}});
    sale_plan_read_for(req, ctx);
    // The deposits cover the 100000 of pens but not the 7000 of fees. Without this payment the
    // order would be refused for leaving a rest unpaid.
    pay(req, ctx, 7000);
    const SalePlan plan = plan_sale(req, {}, "W1", ctx);
    EXPECT_EQ(plan.fee_lines, (std::vector<SaleFeeLine>{{"Ship", 5000, true}, {"Phí hộ", 2000, false}}));
    // DEP1 is used up. DEP2 gives only the 50000 still uncovered and keeps 40000 of its 90000.
    EXPECT_EQ(plan.deposit_apps,
              (std::vector<DepositApplication>{{"DEP1", 50000, 0, true}, {"DEP2", 50000, 40000, false}}));
    EXPECT_DOUBLE_EQ(plan.total, 107000);
    EXPECT_DOUBLE_EQ(plan.deposit_used, 100000);
    EXPECT_EQ(plan.last_deposit, "DEP2");
}

// The parties are refused before anything else of the order, in this order.
TEST(SalePlan, PartiesRefusedInOrder) {
    // Separate from the main table's case type because these setups also change the order's
    // warehouse, which may be absent.
    struct PartyCase {
        const char* name;
        std::function<void(CreateSaleOrderRequest&, SaleContext&, std::optional<std::string>&)> setup;
        int status;
        std::string refusal;
    };
    const std::vector<PartyCase> cases = {
        {"the customer before a missing warehouse",
         [](auto&, auto& c, auto& w) {
             // Both faults are present, so the expected 404 shows that the customer is checked
             // first.
             c.customer_found = false;
             w.reset();
         },
         404, "Khách hàng không tồn tại hoặc đã ngừng giao dịch"},
        {"no warehouse anywhere", [](auto&, auto&, auto& w) { w.reset(); }, 400, "Mỗi dòng hàng phải chọn kho"},
        {"the order's warehouse closed, before a line's",
         [](auto& r, auto&, auto& w) {
             // W2 is known but closed and W9 is not in the map. The message must name the order's
             // warehouse, not the line's.
             w = "W2";
             r.items[0].warehouse_id = "W9";
         },
         404, "Kho 'Kho cũ' không tồn tại hoặc đã ngừng sử dụng"},
        {"a line's warehouse gone", [](auto& r, auto&, auto&) { r.items[0].warehouse_id = "W9"; }, 404,
         "Kho '(kho không còn tồn tại)' của dòng hàng không tồn tại hoặc đã ngừng sử dụng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CreateSaleOrderRequest req;
        ten_pens(req);
        SaleContext ctx = sale_plan_shop();
        std::optional<std::string> warehouse = "W1";
        c.setup(req, ctx, warehouse);
        try {
            check_sale_parties(req, warehouse, ctx);
            ADD_FAILURE() << "no refusal";
        } catch (const AppError& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.message(), c.refusal);
        }
    }
    // With nothing to refuse, the order's warehouse comes back unchanged.
    CreateSaleOrderRequest req;
    ten_pens(req);
    EXPECT_EQ(check_sale_parties(req, "W1", sale_plan_shop()), "W1");
}

}  // namespace
}  // namespace mervane::handlers::sales_api
