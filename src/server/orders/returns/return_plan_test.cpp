// What a return save decides from what it read: where the goods go, what
// each line is worth, the totals it books, the costs its movements carry and
// which refusal wins. No database: each case states the order it meets.
#include "orders/returns/return_plan.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/app_error.hpp"

namespace mervane::returns {
namespace {

// p1 "Bút" is kept in "cai"; p2 "Vở" in "quyen", sold by the "hop" of 10.
ReturnContext shop_context() {
    ReturnContext ctx;
    // One hop moves ten base units, so a line of 1 hop reaches the plan with a base quantity of
    // 10. Its price is still held against the order's price per hop, not per quyen.
    ctx.factors.add("p2", "hop", 10);
    ctx.products["p1"] = {{"SP1", "Bút", "cai"}, "cai"};
    ctx.products["p2"] = {{"SP2", "Vở", "quyen"}, "quyen"};
    // Neither order context mentions p3, which lets a case return a product that exists in the
    // shop but not in the order.
    ctx.products["p3"] = {{"SP3", "Thước", "cai"}, "cai"};
    return ctx;
}

// Sale order: 6 cai of p1 from A (2 already returned) and 4 of lot L1 from
// B, at 1000 with 10% off and 10% VAT; 2 hop of p2 from A at 95000.
ReturnContext sale_order_context() {
    auto ctx = shop_context();
    // The first list is what was sold by warehouse and lot, the second what came back. A has 6 - 2
    // = 4 left, so a return of 6 without a lot puts 4 in A and the other 2 in B.
    ctx.order_cells["p1"] = {{{"A", 6, std::nullopt}, {"B", 4, "L1"}}, {{"A", 2}}};
    ctx.order_cells["p2"] = {{{"A", 20, std::nullopt}}, {}};
    ctx.traded.units["p1"] = {{"cai", 10, 1000, 10000}};
    // 190000 over 2 x 10 base units is 9500 per quyen, the ceiling for a line returned in the base
    // unit.
    ctx.traded.units["p2"] = {{"hop", 2, 95000, 190000}};
    // Keep this in step with the returned cell above: the quantity check reports from this figure
    // (10 - 2 = 8 left), while the placement works from the cells.
    ctx.traded.returned["p1"] = 2;
    ctx.sale_rates["p1"] = {10, 10};
    // A averages (600 + 800) / 2 = 700. B has no cost line, so goods going there take the average
    // over the order, (600 + 800 + 1000) / 3 = 800. The line in C, where no case places goods,
    // keeps the two averages apart.
    ctx.sale_costs = {{"p1", "A", 600}, {"p1", "A", 800}, {"p1", "C", 1000}};
    // High enough not to cap the returns below; the case about the cap lowers it itself.
    ctx.order_total = 200000;
    return ctx;
}

// Purchase order: 5 cai of p1 into A and 5 into B at 800, 10% off, 10% VAT;
// 3 of them are left in A, 5 in B.
ReturnContext purchase_order_context() {
    auto ctx = shop_context();
    ctx.order_cells["p1"] = {{{"A", 5, std::nullopt}, {"B", 5, std::nullopt}}, {}};
    ctx.traded.units["p1"] = {{"cai", 10, 800, 8000}};
    // 7200 net of 8000 gross implies the 10% discount. The per-unit sums stay empty, so a line in
    // cai falls back to these sums over the whole product.
    ctx.purchase_rates["p1"].all = {8000, 7200, 10};
    // 7200 plus 10% VAT, which is also the most a return against this order may credit.
    ctx.order_total = 7920;
    // Less than the 5 bought into A, so stock and not the order limits what A can give: 3 from A
    // and 5 from B make 8. A return of 6 splits 3 and 3, and one of 9 is refused.
    ctx.on_hand[{"p1", "A", ""}] = 3;
    ctx.on_hand[{"p1", "B", ""}] = 5;
    // The stock refusal prints these names; an id absent from the map would show the
    // deleted-warehouse text instead.
    ctx.warehouse_names = {{"A", "Kho A"}, {"B", "Kho B"}};
    return ctx;
}

// Lot, VAT and line warehouse start out empty; a case that needs one sets it in its tweak.
ReturnLine line(std::string product, std::optional<std::string> unit, double quantity, double price) {
    return {std::move(product), std::move(unit), quantity, price, std::nullopt, std::nullopt, std::nullopt};
}

// The part of a planned movement the table compares. An empty known cost means the plan leaves the
// cost to be found at posting.
struct Move {
    std::string warehouse;
    double quantity;
    std::optional<double> known;
    bool operator==(const Move&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Move;
// without it a failed comparison would print raw bytes.
void PrintTo(const Move& m, std::ostream* os) {
    *os << m.warehouse << " " << m.quantity << " " << (m.known ? std::to_string(*m.known) : "read");
}

// NOLINTNEXTLINE(readability-function-size): one table of cases, each row a line, read top to bottom
TEST(ReturnPlan, PlacesValuesAndRefusesAsTheSaveDoes) {
    // Has to match the end of the plan's stock refusal character for character, since whole
    // messages are compared.
    const std::string kStockHint = " (cộng mọi dòng). Bật 'Cho phép tồn kho âm' trong Cài đặt nếu muốn.";
    struct Case {
        const char* name;
        const ReturnSaveKind* kind;
        std::function<ReturnContext()> context;
        bool with_order;
        ReturnSaveSettings settings;
        std::vector<ReturnLine> lines;
        std::function<void(ReturnContext&, ReturnInput&)> tweak;
        std::string refusal;  // empty: saved
        // The defaults from here on let a refusal row stop at its message.
        std::vector<double> prices{};
        double total = 0;
        double figure = 0;
        std::vector<Move> moves{};
    };
    const auto none = [](ReturnContext&, ReturnInput&) {};
    // Totals follow from the contexts' rates. In the first row 6 x 1000 less 10% is 5400, the
    // figure, and 10% VAT makes the total 5940. With the order's total lowered to 1188, the figure
    // shrinks in proportion: 1188 x 5400 / 5940 = 1080.
    const Case cases[] = {
        {"customer goods go back over the order's warehouses at their sale cost",
         &kSaleReturnSave,
         sale_order_context,
         true,
         {},
         {line("p1", "cai", 6, 1000)},
         none,
         "",
         {1000},
         5940,
         5400,
         {{"A", 4, 700}, {"B", 2, 800}}},
        {"a lot goes first to the warehouse that sold it",
         &kSaleReturnSave,
         sale_order_context,
         true,
         {},
         {line("p1", "cai", 3, 1000)},
         [](ReturnContext&, ReturnInput& r) { r.items[0].lot_serial = "L1"; },
         "",
         {1000},
         2970,
         2700,
         {{"B", 3, 800}}},
        {"a price within a cent of the order's snaps to it",
         &kSaleReturnSave,
         sale_order_context,
         true,
         {},
         {line("p1", "cai", 1, 999.995)},
         none,
         "",
         {1000},
         990,
         900,
         {{"A", 1, 700}}},
        {"the second unit moves its factor and is worth its own price",
         &kSaleReturnSave,
         sale_order_context,
         true,
         {},
         {line("p2", "hop", 1, 95000)},
         none,
         "",
         {95000},
         95000,
         95000,
         {{"A", 10, std::nullopt}}},
        {"the base unit is worth what the order took per base unit",
         &kSaleReturnSave,
         sale_order_context,
         true,
         {},
         {line("p2", std::nullopt, 2, 9600)},
         none,
         "Giá trả (9600) không được vượt giá bán gốc (9500)"},
        {"the order's total caps the return",
         &kSaleReturnSave,
         sale_order_context,
         true,
         {},
         {line("p1", "cai", 6, 1000)},
         [](ReturnContext& c, ReturnInput&) { c.order_total = 1188; },
         "",
         {1000},
         1188,
         1080,
         {{"A", 4, 700}, {"B", 2, 800}}},
        {"more than is left to return",
         &kSaleReturnSave,
         sale_order_context,
         true,
         {},
         {line("p1", "cai", 5, 1000), line("p1", "cai", 4, 1000)},
         none,
         "Trả vượt số đã bán: SP1 – Bút đã bán 10 cai, đã trả 2, phiếu này trả 9 (cộng mọi dòng) — chỉ còn trả "
         "được 8."},
        {"products are checked in id order, before any price",
         &kSaleReturnSave,
         sale_order_context,
         true,
         {},
         {line("p2", "hop", 1, 99000), line("p1", "cai", 9, 1000)},
         none,
         "Trả vượt số đã bán: SP1 – Bút đã bán 10 cai, đã trả 2, phiếu này trả 9 (cộng mọi dòng) — chỉ còn trả "
         "được 8."},
        {"a product the order never sold",
         &kSaleReturnSave,
         sale_order_context,
         true,
         {},
         {line("p3", "cai", 1, 1000)},
         none,
         "Mặt hàng SP3 – Thước không có trong đơn bán gốc"},
        {"without an order a customer return takes its own VAT and reads its cost",
         &kSaleReturnSave,
         shop_context,
         false,
         {},
         {line("p1", "cai", 2, 1000)},
         [](ReturnContext&, ReturnInput& r) {
             // Without an order the line's own rate counts: 2 x 1000 = 2000 is the figure, and 200
             // VAT makes the total 2200.
             r.items[0].vat_pct = 10;
             // Differs from the return's own warehouse, so the expected move to B shows that the
             // line's warehouse wins.
             r.items[0].warehouse_id = "B";
         },
         "",
         {1000},
         2200,
         2000,
         {{"B", 2, std::nullopt}}},
        {"goods back to the supplier leave only stock that is there",
         &kPurchaseReturnSave,
         purchase_order_context,
         true,
         {},
         {line("p1", "cai", 6, 800)},
         none,
         "",
         {800},
         4752,
         4320,
         {{"A", 3, std::nullopt}, {"B", 3, std::nullopt}}},
        {"short stock refuses the order's first warehouse",
         &kPurchaseReturnSave,
         purchase_order_context,
         true,
         {},
         {line("p1", "cai", 9, 800)},
         none,
         "Tồn kho không đủ để trả NCC: SP1 – Bút ở kho Kho A chỉ còn 3 cai, phiếu cần 9" + kStockHint},
        {"with negative stock the rest goes to the first warehouse",
         &kPurchaseReturnSave,
         purchase_order_context,
         true,
         {.allow_negative = true},
         {line("p1", "cai", 11, 800)},
         [](ReturnContext& c, ReturnInput&) {
             // Bought 12, but its lines name 10 in the warehouses.
             c.traded.units["p1"] = {{"cai", 12, 800, 9600}};
             // 11 x 800 less 10% is 7920, and with VAT 8712. The context's total of 7920 would cap
             // that, so it is raised here.
             c.order_total = 100000;
         },
         "",
         {800},
         8712,
         7920,
         {{"A", 6, std::nullopt}, {"B", 5, std::nullopt}}},
        {"the purchase price holds unless the setting frees it, and wins over the stock",
         &kPurchaseReturnSave,
         purchase_order_context,
         true,
         {},
         {line("p1", "cai", 9, 700)},
         none,
         "Dòng 1: giá trả phải bằng giá mua gốc (800 ₫) — muốn sửa giá hãy bật \"Trả NCC được sửa giá\" trong Cài đặt"},
        {"a freed price may go down",
         &kPurchaseReturnSave,
         purchase_order_context,
         true,
         {.price_editable = true},
         {line("p1", "cai", 1, 700)},
         none,
         "",
         {700},
         693,
         630,
         {{"A", 1, std::nullopt}}},
        {"a freed price may not go up",
         &kPurchaseReturnSave,
         purchase_order_context,
         true,
         {.price_editable = true},
         {line("p1", "cai", 1, 900)},
         none,
         "Dòng 1: giá trả (900 ₫) không được cao hơn giá mua gốc (800 ₫)"},
        {"an order whose cost carries VAT credits it",
         &kPurchaseReturnSave,
         purchase_order_context,
         true,
         {},
         {line("p1", "cai", 1, 800)},
         [](ReturnContext& c, ReturnInput&) { c.cost_includes_vat = true; },
         "",
         {800},
         792,
         792,
         {{"A", 1, std::nullopt}}},
        {"without an order every line of a stock cell adds up",
         &kPurchaseReturnSave,
         purchase_order_context,
         false,
         {},
         {line("p1", "cai", 2, 800), line("p1", "cai", 2, 800)},
         [](ReturnContext&, ReturnInput& r) { r.warehouse_id = "A"; },
         "Tồn kho không đủ để trả NCC: SP1 – Bút ở kho Kho A chỉ còn 3 cai, phiếu cần 4" + kStockHint},
        {"without an order the cost may carry the line's VAT",
         &kPurchaseReturnSave,
         purchase_order_context,
         false,
         {.cost_with_vat = true},
         {line("p1", "cai", 2, 800)},
         [](ReturnContext&, ReturnInput& r) {
             r.warehouse_id = "B";
             // The setting puts this VAT into the unit cost as well: 800 x 1.1 = 880, times 2 is
             // 1760, so figure and total come out equal.
             r.items[0].vat_pct = 10;
         },
         "",
         {800},
         1760,
         1760,
         {{"B", 2, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, so one row's tweak cannot leak into the next.
        auto ctx = c.context();
        ReturnPlanRequest req;
        req.kind = c.kind;
        // No context uses this id, so goods landing there would show up as a wrong move.
        req.input.warehouse_id = "twh";
        req.input.items = c.lines;
        if (c.with_order) req.order_id = "o1";
        req.settings = c.settings;
        c.tweak(ctx, req.input);
        // Runs after the tweak so that the base quantities follow the lines and factors as finally
        // set. The plan indexes them by line, so there must be one per item.
        for (const auto& l : req.input.items) req.base.push_back(l.quantity * ctx.factors.of(l.product_id, l.unit));
        if (!c.refusal.empty()) {
            try {
                plan_return(req, ctx);
                // Reached only when nothing was thrown; it records a failure and lets the
                // remaining cases run.
                ADD_FAILURE() << "saved";
            } catch (const core::AppError& e) {
                EXPECT_EQ(e.status(), 400);
                EXPECT_EQ(e.message(), c.refusal);
            }
            continue;
        }
        const auto plan = plan_return(req, ctx);
        std::vector<double> prices;
        for (const auto& l : plan.lines) prices.push_back(l.price);
        // Compared exactly, because a snapped price must be the order's own value: 999.995 has to
        // come out as 1000.
        EXPECT_EQ(prices, c.prices);
        EXPECT_DOUBLE_EQ(plan.total, c.total);
        EXPECT_DOUBLE_EQ(plan.figure, c.figure);
        std::vector<Move> moves;
        for (const auto& m : plan.movements) {
            EXPECT_EQ(m.in, c.kind->goods_in);
            // Only the known cost is kept here; the fallbacks are checked in the next test.
            moves.push_back({m.warehouse_id, m.quantity, m.cost.known});
        }
        EXPECT_EQ(moves, c.moves);
    }
}

// The cost a movement falls back to when the cell holds no average: the
// purchase cost for goods coming in, the line's price per base unit for
// goods going out; and what the lines store.
TEST(ReturnPlan, LinesAndCostFallbacks) {
    auto ctx = purchase_order_context();
    ctx.factors.add("p1", "hop", 4);
    // Negative stock is allowed because the context holds none of lot L9, and the stock check
    // would otherwise refuse the first line.
    ReturnPlanRequest req{&kPurchaseReturnSave, {}, {}, std::nullopt, {.allow_negative = true}};
    req.input.warehouse_id = "A";
    req.input.items = {line("p1", "hop", 2, 3200), line("p1", std::nullopt, 1, 800)};
    req.input.items[0].lot_serial = "L9";
    req.input.items[1].vat_pct = 5;
    // Set by hand in line order: 2 hop x 4 = 8 base units, then 1.
    req.base = {8, 1};
    const auto plan = plan_return(req, ctx);
    ASSERT_EQ(plan.lines.size(), 2u);
    // The line keeps the unit and quantity as entered, 2 hop at 3200; only the movement is in base
    // units.
    EXPECT_EQ(plan.lines[0], (PlannedLine{"p1", 2, 3200, 6400, "L9", 0, "hop"}));
    // A line without a unit is stored with the product's base unit, and its VAT is kept because
    // there is no order.
    EXPECT_EQ(plan.lines[1], (PlannedLine{"p1", 1, 800, 800, std::nullopt, 5, "cai"}));
    ASSERT_EQ(plan.movements.size(), 2u);
    // The fallback is the price per base unit: 3200 x 2 / 8 = 800.
    EXPECT_EQ(plan.movements[0], (PlannedMovement{0, "p1", "A", "L9", false, 8, {std::nullopt, false, 800}}));
    EXPECT_EQ(plan.movements[1], (PlannedMovement{1, "p1", "A", std::nullopt, false, 1, {std::nullopt, false, 800}}));

    auto sale = sale_order_context();
    ReturnPlanRequest back{&kSaleReturnSave, {}, {}, "o1", {}};
    back.input.warehouse_id = "twh";
    back.input.items = {line("p2", "hop", 1, 95000)};
    back.base = {10};
    const auto in = plan_return(back, sale);
    ASSERT_EQ(in.movements.size(), 1u);
    // The order has no sale cost for p2, so no cost is known and posting may fall back to the
    // purchase cost; the numeric fallback stays 0 for goods coming in.
    EXPECT_EQ(in.movements[0].cost, (PlannedCost{std::nullopt, true, 0}));
}

}  // namespace
}  // namespace mervane::returns
