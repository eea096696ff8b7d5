/*
 * Checks the planning of new and edited purchase orders without a database, using two tables of
 * cases. A row starts from the same small valid order and shop, applies one edit to the request or
 * the context, and states either the plan or the exact refusal text. Many refusal rows break two
 * rules at once, which pins down which one is reported first. Lines are normalised before
 * planning, as the planner expects, so an edit that adds untrimmed text has to be followed by
 * another normalisation. Separate checks after each table cover details the rows do not carry.
 */
#include "orders/purchases/purchase_plan.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "orders/purchases/purchase_rules.hpp"
#include "platform/core/app_error.hpp"

namespace mervane::handlers::purchases_api {
namespace {

// A shop with one active supplier, two warehouses in use, a plain product
// sold by the piece or the carton of 12, a lot-tracked one, one no longer
// sold, and one whose base unit must stay whole (a sack of 2.5 of them).
PurchaseContext purchase_plan_shop() {
    PurchaseContext ctx;
    ctx.supplier_active = true;
    ctx.active_warehouses = {"k1", "k2"};
    // The values are base unit, code, name, lot-tracked and active, in that order.
    ctx.products["p1"] = {"cai", "P1", "Hàng một", false, true};
    ctx.products["lotp"] = {"cai", "LOTP", "Hàng lô", true, true};
    ctx.products["old"] = {"cai", "OLD", "Hàng cũ", false, false};
    ctx.products["r1"] = {"chiec", "R1", "Hàng nguyên", false, true};
    ctx.rounding_units = {"chiec"};
    // There is no row for p1 in "cai", so that unit relies on the fallback of 1. The row with 0
    // exercises the same fallback for an unusable factor.
    ctx.factors = {{{"p1", "thung"}, 12}, {{"r1", "bao"}, 2.5}, {{"p1", "hong"}, 0}};
    return ctx;
}

// Lot, VAT, discount, warehouse and sort order are left unset, so a case states just what it adds.
// The default unit matches the base unit of the shop's products except r1.
CreatePurchaseItemRequest purchase_plan_line(std::string product, double qty, double price, std::string unit = "cai") {
    CreatePurchaseItemRequest l;
    l.product_id = std::move(product);
    l.unit = std::move(unit);
    l.quantity = qty;
    l.unit_price = price;
    return l;
}

CreatePurchaseOrderRequest purchase_plan_request(std::vector<CreatePurchaseItemRequest> items) {
    CreatePurchaseOrderRequest req;
    req.supplier_id = "s1";
    req.warehouse_id = "k1";
    req.items = std::move(items);
    // The planner reads the lines as already normalised. Cases that replace the items afterwards
    // skip this step unless they repeat it.
    normalize_purchase_lines(req.items);
    return req;
}

// The unit cost is per line unit and the movement cost per base unit. They differ once a factor
// applies: a carton at 24000 is booked at 2000 a piece.
struct PlannedLine {
    std::string warehouse;
    std::int32_t sort_order;
    double unit_cost, base_qty, movement_cost;
};

// NOLINTNEXTLINE(readability-function-size): one table of cases, each row a line, read top to bottom
TEST(PurchasePlan, LinesCostsTotalsPaymentAndRefusalsInTheirOrder) {
    using Edit = std::function<void(CreatePurchaseOrderRequest&, PurchaseContext&)>;
    struct Case {
        std::string name;
        Edit edit;
        std::string refusal;  // "" when the order is planned
        double subtotal = 0, vat_total = 0, total = 0, paid = 0;
        bool spread_fees = false;
        // Defaults to no lines so that refusal rows can stop after the message.
        std::vector<PlannedLine> lines = {};
    };
    const auto p1 = [](double q, double price) { return purchase_plan_line("p1", q, price); };
    const Case cases[] = {
        {"one line", [](auto&, auto&) {}, "", 2000, 0, 2000, 0, false, {{"k1", 0, 1000, 2, 1000}}},
        {"a carton of twelve at its own price",
         [](auto& r, auto&) { r.items = {purchase_plan_line("p1", 2, 24000, "thung")}; },
         "",
         48000,
         0,
         48000,
         0,
         false,
         {{"k1", 0, 24000, 24, 2000}}},
        {"a unit with a factor of 0 counts as one",
         [](auto& r, auto&) { r.items = {purchase_plan_line("p1", 3, 10, "hong")}; },
         "",
         30,
         0,
         30,
         0,
         false,
         {{"k1", 0, 10, 3, 10}}},
        {"VAT kept out of the cost",
         [](auto& r, auto&) { r.items[0].vat_pct = 10; },
         "",
         2000,
         200,
         2200,
         0,
         false,
         {{"k1", 0, 1000, 2, 1000}}},
        {"VAT in the cost",
         [](auto& r, auto& c) {
             // The line total stays 2000 net plus 200 VAT as in the row before; what changes is
             // the cost, 1000 plus 10% giving 1100.
             r.items[0].vat_pct = 10;
             c.cost_includes_vat = true;
         },
         "",
         2000,
         200,
         2200,
         0,
         false,
         {{"k1", 0, 1100, 2, 1100}}},
        {"a discount lowers the net and the cost",
         [](auto& r, auto&) { r.items[0].discount_amount = 500; },
         "",
         1500,
         0,
         1500,
         0,
         false,
         {{"k1", 0, 750, 2, 750}}},
        {"fees raise the total and are spread when they go into the cost",
         [](auto& r, auto& c) {
             // The total becomes 2000 + 100 + 50 = 2150, yet the unit cost stays 1000: the plan
             // just flags the fees for spreading and does not add them to the lines.
             r.extra_fee_1 = 100;
             r.extra_fee_3 = 50;
             c.fee_in_cost = true;
         },
         "",
         2000,
         0,
         2150,
         0,
         true,
         {{"k1", 0, 1000, 2, 1000}}},
        {"fees outside the cost are not spread",
         [](auto& r, auto&) { r.extra_fee_2 = 100; },
         "",
         2000,
         0,
         2100,
         0,
         false,
         {{"k1", 0, 1000, 2, 1000}}},
        {"no fee, nothing to spread",
         [](auto&, auto& c) { c.fee_in_cost = true; },
         "",
         2000,
         0,
         2000,
         0,
         false,
         {{"k1", 0, 1000, 2, 1000}}},
        {"a line in its own warehouse, a given sort order, a lot",
         [&](auto& r, auto&) {
             r.items = {p1(1, 10), purchase_plan_line("lotp", 4, 5)};
             // The surrounding spaces prove that the warehouse and the lot are trimmed before they
             // are compared or stored.
             r.items[1].warehouse_id = " k2 ";
             r.items[1].lot_serial = " L1 ";
             // The first line keeps its given 7, while the second takes its position, 1.
             r.items[0].sort_order = 7;
             // The helper normalised the original items before this edit ran, so the replacements
             // need their own pass.
             normalize_purchase_lines(r.items);
         },
         "",
         30,
         0,
         30,
         0,
         false,
         {{"k1", 7, 10, 1, 10}, {"k2", 1, 5, 4, 5}}},
        {"the order's warehouse taken from the lines",
         [](auto& r, auto&) {
             // With no header warehouse, k2 has to be picked up from the line, and the line's
             // movement must land there.
             r.warehouse_id.reset();
             r.items[0].warehouse_id = "k2";
         },
         "",
         2000,
         0,
         2000,
         0,
         false,
         {{"k2", 0, 1000, 2, 1000}}},
        {"a whole number of base units",
         [](auto& r, auto&) { r.items = {purchase_plan_line("r1", 2, 100, "bao")}; },
         "",
         200,
         0,
         200,
         0,
         false,
         {{"k1", 0, 100, 5, 40}}},
        {"paid up to a cent above the total",
         [](auto& r, auto&) { r.paid = 2000.01; },
         "",
         2000,
         0,
         2000,
         2000.01,
         false,
         {{"k1", 0, 1000, 2, 1000}}},
        {"paid in part",
         [](auto& r, auto&) { r.paid = 500; },
         "",
         2000,
         0,
         2000,
         500,
         false,
         {{"k1", 0, 1000, 2, 1000}}},
        // Refusals, each with a later one present too where one can be.
        {"no such supplier before a missing product",
         [](auto& r, auto& c) {
             // The missing product is reported by a later step, so seeing the supplier's message
             // proves the order of the two.
             c.supplier_active.reset();
             r.items[0].product_id = "ghost";
         },
         "Không tìm thấy nhà cung cấp"},
        {"a supplier no longer dealt with", [](auto&, auto& c) { c.supplier_active = false; },
         "Nhà cung cấp đã ngừng giao dịch"},
        {"no warehouse anywhere", [](auto& r, auto&) { r.warehouse_id.reset(); }, "Mỗi dòng hàng phải chọn kho"},
        {"the order's warehouse out of use", [](auto&, auto& c) { c.active_warehouses = {"k2"}; },
         "Kho nhập không tồn tại hoặc đã ngừng sử dụng"},
        {"a line's warehouse out of use before a missing product",
         [](auto& r, auto&) {
             // Warehouses belong to the party checks, which finish before any product is looked
             // up.
             r.items[0].warehouse_id = "k9";
             r.items[0].product_id = "ghost";
         },
         "Kho nhập không tồn tại hoặc đã ngừng sử dụng"},
        {"a broken base unit on line 2 before a missing product on line 1",
         [&](auto& r, auto&) {
             r.items = {purchase_plan_line("ghost", 1, 1), purchase_plan_line("r1", 1, 1, "bao")};
         },
         "Số lượng quy về đơn vị cơ sở 'chiec' bị lẻ (2,5) — đơn vị này bắt buộc làm tròn"},
        {"a missing product names its line",
         [&](auto& r, auto&) {
             // The good first line shows that the number in the message is the line's position
             // counted from 1.
             r.items = {p1(1, 1), purchase_plan_line("ghost", 1, 1)};
         },
         "Dòng 2: mặt hàng không tồn tại hoặc đã ngừng kinh doanh"},
        {"a product no longer sold", [](auto& r, auto&) { r.items[0].product_id = "old"; },
         "Dòng 1: mặt hàng không tồn tại hoặc đã ngừng kinh doanh"},
        {"a tracked product without its lot", [](auto& r, auto&) { r.items[0].product_id = "lotp"; },
         "Mặt hàng LOTP – Hàng lô theo dõi lô — bắt buộc nhập Lô/Serial khi nhập kho."},
        {"costing by lot wants a lot on every line", [](auto&, auto& c) { c.lot_costing = true; },
         "Mặt hàng P1 – Hàng một chưa nhập Lô/Serial — cách tính giá vốn đang chọn (theo từng lô hàng) bắt buộc "
         "nhập Lô/Serial khi nhập kho."},
        {"paid above the total", [](auto& r, auto&) { r.paid = 2000.02; },
         "Số tiền thanh toán (2.000 ₫) vượt quá tổng đơn (2.000 ₫)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting order is 2 pieces at 1000, which is where the 2000 in most rows comes from.
        // It is rebuilt for each case, so no edit leaks into the next.
        auto req = purchase_plan_request({p1(2, 1000)});
        auto ctx = purchase_plan_shop();
        c.edit(req, ctx);
        if (!c.refusal.empty()) {
            try {
                plan_purchase(req, ctx);
                // Reached when the plan was accepted; without it, a refusal that stopped working
                // would pass unnoticed.
                ADD_FAILURE() << "planned";
            } catch (const core::AppError& e) {
                EXPECT_EQ(e.message(), c.refusal);
            }
            continue;
        }
        const auto plan = plan_purchase(req, ctx);
        EXPECT_EQ(plan.subtotal, c.subtotal);
        EXPECT_EQ(plan.vat_total, c.vat_total);
        EXPECT_EQ(plan.total, c.total);
        EXPECT_EQ(plan.paid, c.paid);
        EXPECT_EQ(plan.spread_fees, c.spread_fees);
        // Compared with the context instead of a column in the table, since the plan has to carry
        // both costing settings through unchanged.
        EXPECT_EQ(plan.cost_includes_vat, ctx.cost_includes_vat);
        EXPECT_EQ(plan.fee_in_cost, ctx.fee_in_cost);
        // The sizes are asserted, not merely expected, because the loop below indexes both vectors
        // by the expected count.
        ASSERT_EQ(plan.lines.size(), c.lines.size());
        ASSERT_EQ(plan.movements.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& want = c.lines[i];
            EXPECT_EQ(plan.lines[i].warehouse_id, want.warehouse);
            EXPECT_EQ(plan.lines[i].sort_order, want.sort_order);
            EXPECT_EQ(plan.lines[i].unit_cost, want.unit_cost);
            EXPECT_EQ(plan.lines[i].base_qty, want.base_qty);
            const auto& m = plan.movements[i];
            // Movements have to follow line order, as the same index is used to match a movement
            // with its line.
            EXPECT_EQ(m.product_id, plan.lines[i].line.product_id);
            EXPECT_EQ(m.warehouse_id, want.warehouse);
            EXPECT_EQ(m.lot, plan.lines[i].line.lot_serial);
            EXPECT_TRUE(m.in);
            EXPECT_EQ(m.quantity, want.base_qty);
            EXPECT_EQ(m.unit_cost, want.movement_cost);
        }
    }
    // The lot is stored trimmed, and the header keeps the order's warehouse.
    auto req = purchase_plan_request({purchase_plan_line("lotp", 1, 1)});
    req.items[0].lot_serial = "  L1 ";
    normalize_purchase_lines(req.items);
    const auto plan = plan_purchase(req, purchase_plan_shop());
    EXPECT_EQ(plan.header_warehouse, "k1");
    // The lot is checked on the movement, not on the line, to show that the trimmed text reaches
    // the stock side.
    EXPECT_EQ(plan.movements[0].lot, std::optional<std::string>("L1"));
}

// A stored order of 10 p1 at 100 in k1 with 300 paid, and the shop of the
// plan above for the new lines.
PurchaseEditContext purchase_edit_shop() {
    // Products, factors and rounding units are borrowed from the creation shop, so both tables
    // price against the same goods.
    const auto shop = purchase_plan_shop();
    PurchaseEditContext ctx;
    ctx.order_id = "po1";
    // The paid 300 is the floor for a new total, and the last refusal row falls below it.
    ctx.stored.paid = 300;
    ctx.stored.warehouse_id = "k1";
    ctx.stored.subtotal = 1000;
    // Only the second fee is stored, so an edit that leaves the fees alone totals 1000 + 50 =
    // 1050.
    ctx.stored.fees[1] = 50;
    ctx.stored.created_at = 500;
    ctx.order_warehouse = "k1";
    // All four shop products are held in k1, and p1 and lotp in k2 as well. A stored line of
    // another product falls outside the locks.
    ctx.locked_keys = {{"p1", "k1"}, {"lotp", "k1"}, {"old", "k1"}, {"r1", "k1"}, {"p1", "k2"}, {"lotp", "k2"}};
    // Differs from the stored time of 500, so a case can tell which of the two the movements took.
    ctx.now = 900;
    // Two lines share one stock key in different units, so the planner has to convert before
    // adding them up.
    ctx.stored_lines = {{"p1", "thung", "", "k1", 1}, {"p1", "cai", "", "k1", 4}};
    ctx.factors = shop.factors;
    // The order's own k1 is left out on purpose: lines without a warehouse fall back to it
    // unchecked, and a line naming it passes through its stored pair.
    ctx.active_warehouses = {"k2"};
    for (const auto& [id, f] : shop.products) ctx.products[id] = {f.base_unit, f.code, f.name, f.tracks, f.active};
    ctx.rounding_units = shop.rounding_units;
    return ctx;
}

// NOLINTNEXTLINE(readability-function-size): one table of cases, each row a line, read top to bottom
TEST(PurchasePlan, EditOfTheHeaderOrTheLinesAndItsRefusalsInTheirOrder) {
    using Edit = std::function<void(UpdatePurchaseOrderRequest&, PurchaseEditContext&)>;
    const auto p1 = [](double q, double price) { return purchase_plan_line("p1", q, price); };
    struct Case {
        std::string name;
        Edit edit;
        std::string refusal;  // "" when the edit is planned
        double total = 0;
        bool recost_fees = false;
        std::size_t lines = 0;
        // Stays 0 for header edits, where it is not compared.
        std::int64_t movement_at = 0;
    };
    const Case cases[] = {
        {"a note keeps the stored fees", [](auto&, auto&) {}, "", 1050, false},
        {"a changed fee is spread when fees go into the cost",
         [](auto& r, auto& c) {
             // 1000 + 20 + the stored 50 makes 1070, so the fee not given still counts in the
             // total.
             r.extra_fee_1 = 20;
             c.fee_in_cost = true;
         },
         "", 1070, true},
        {"the same fee again is no change",
         [](auto& r, auto& c) {
             // A change of 0.003 is under the 0.004 threshold: the total takes the new value but
             // no recost follows.
             r.extra_fee_2 = 50.003;
             c.fee_in_cost = true;
         },
         "", 1050.003, false},
        {"a negative fee counts as 0", [](auto& r, auto&) { r.extra_fee_2 = -5; }, "", 1000, false},
        {"returns come off the header's total", [](auto&, auto& c) { c.returns_total = 700; }, "", 350, false},
        {"a header total below what was paid", [](auto&, auto& c) { c.returns_total = 760; },
         "Tổng đơn mới (290 ₫) nhỏ hơn số đã chi (300 ₫). Huỷ/sửa phiếu chi trước khi giảm đơn."},
        {"a rewrite keeps the order's first time", [&](auto& r, auto&) { r.items = std::vector{p1(5, 100)}; }, "", 550,
         false, 1, 500},
        {"a rewrite of an order without a time takes now",
         [&](auto& r, auto& c) {
             // 5 at 100 is 500, and the stored fee of 50 is kept, giving 550.
             r.items = std::vector{p1(5, 100)};
             // A time of 0 counts as absent, so the movements take 900 from the context.
             c.stored.created_at = 0;
         },
         "", 550, false, 1, 900},
        {"a rewrite with fees in the cost spreads them",
         [&](auto& r, auto& c) {
             // No fee is given here, yet the recost is expected, because the rewritten lines do
             // not carry the stored 50 yet.
             r.items = std::vector{p1(5, 100)};
             c.fee_in_cost = true;
         },
         "", 550, true, 1, 500},
        {"a product no longer sold stays where it was stored",
         [&](auto& r, auto& c) {
             r.items = std::vector{purchase_plan_line("old", 5, 100)};
             // Storing the retired product in k1 is what allows it; the same line without this is
             // refused further down.
             c.stored_lines = {{"old", "cai", "", "k1", 1}};
         },
         "", 550, false, 1, 500},
        {"a warehouse out of use stays usable for a stored pair",
         [&](auto& r, auto& c) {
             r.items = std::vector{p1(5, 100)};
             (*r.items)[0].warehouse_id = "k1";
             // With no active warehouse left, the line can pass solely because p1 in k1 was
             // already on the order.
             c.active_warehouses.clear();
         },
         "", 550, false, 1, 500},
        // Refusals, each with a later one present too where one can be.
        {"returns forbid a rewrite before a key the write does not hold",
         [&](auto& r, auto& c) {
             r.items = std::vector{p1(5, 100)};
             c.returns_count = 2;
             c.returns = {{{"purchase_return", "r1", "TH001"}, {"purchase_return", "r2", "TH002"}}, 2};
             // Clearing the locks would cause the "edited elsewhere" refusal, so the message about
             // returns proves which check runs first.
             c.locked_keys.clear();
         },
         "Đơn đã có 2 phiếu trả hàng ([TH001], [TH002]) — không sửa được dòng hàng. Xoá các phiếu trả hàng trước "
         "rồi mới sửa đơn."},
        {"a stored line outside the locks before a missing product",
         [&](auto& r, auto& c) {
             r.items = std::vector{purchase_plan_line("ghost", 5, 100)};
             // p2 is not among the locked keys, so the stale-lock refusal must win over the
             // missing product in the new lines.
             c.stored_lines.push_back({"p2", "cai", "", "k1", 1});
         },
         "Đơn đã được người khác sửa, tải lại"},
        {"a new line's warehouse out of use before a broken whole unit",
         [&](auto& r, auto&) {
             r.items = std::vector{purchase_plan_line("r1", 1, 1, "bao"), p1(1, 1)};
             (*r.items)[1].warehouse_id = "k9";
         },
         "Kho nhập của dòng hàng không tồn tại hoặc đã ngừng sử dụng"},
        {"a broken whole unit before a missing product",
         [&](auto& r, auto&) {
             // The faulty unit comes second on purpose, as in the creation table, to catch a merge
             // of the two passes.
             r.items = std::vector{purchase_plan_line("ghost", 1, 1), purchase_plan_line("r1", 1, 1, "bao")};
         },
         "Số lượng quy về đơn vị cơ sở 'chiec' bị lẻ (2,5) — đơn vị này bắt buộc làm tròn"},
        {"a missing product names its line",
         [&](auto& r, auto&) {
             r.items = std::vector{p1(5, 100), purchase_plan_line("ghost", 1, 1)};
         },
         "Dòng 2: mặt hàng không tồn tại"},
        {"a product no longer sold in a new place",
         [&](auto& r, auto&) { r.items = std::vector{purchase_plan_line("old", 5, 100)}; },
         "Dòng 1: mặt hàng OLD – Hàng cũ đã ngừng kinh doanh"},
        {"a tracked product without its lot",
         [&](auto& r, auto&) { r.items = std::vector{purchase_plan_line("lotp", 5, 100)}; },
         "Mặt hàng LOTP – Hàng lô theo dõi lô — bắt buộc nhập Lô/Serial khi nhập kho."},
        {"new lines below what was paid",
         [&](auto& r, auto&) {
             r.items = std::vector{p1(1, 100)};
             // Drops the stored fee of 50 so that the new total is exactly 100, below the 300
             // already paid.
             r.extra_fee_2 = 0;
         },
         "Tổng đơn mới (100 ₫) nhỏ hơn số đã chi (300 ₫). Huỷ/sửa phiếu chi trước khi giảm đơn."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdatePurchaseOrderRequest req;
        auto ctx = purchase_edit_shop();
        c.edit(req, ctx);
        // Normalising comes after the edit here, so rows need no call of their own. A header edit
        // has no items to normalise.
        if (req.items) normalize_purchase_lines(*req.items);
        if (!c.refusal.empty()) {
            try {
                plan_purchase_edit(req, ctx);
                ADD_FAILURE() << "planned";
            } catch (const core::AppError& e) {
                EXPECT_EQ(e.message(), c.refusal);
            }
            continue;
        }
        const auto plan = plan_purchase_edit(req, ctx);
        // Compared with a small tolerance because 1050.003 is reached by several floating-point
        // additions.
        EXPECT_DOUBLE_EQ(plan.total, c.total);
        EXPECT_EQ(plan.recost_fees, c.recost_fees);
        EXPECT_EQ(plan.rewrite, req.items.has_value());
        EXPECT_EQ(plan.lines.size(), c.lines);
        EXPECT_EQ(plan.movements.size(), c.lines);
        // Header edits leave the movement time unset, so it is checked for rewrites alone.
        if (plan.rewrite) {
            EXPECT_EQ(plan.movement_at, c.movement_at);
        }
    }
    // What the stored lines put in stock, in base units (a carton of 12 and
    // 4 pieces), and the keys whose cost is rebuilt once they are out.
    UpdatePurchaseOrderRequest req;
    // Five cartons at 100 make a subtotal of 500 and 60 base pieces, so the movement cost is 500 /
    // 60, rounded to 8.3333.
    req.items = std::vector{purchase_plan_line("p1", 5, 100, "thung")};
    const auto plan = plan_purchase_edit(req, purchase_edit_shop());
    // Asserted first because both stored lines must merge under one key before its sum is read.
    ASSERT_EQ(plan.stored_qty.size(), 1u);
    EXPECT_EQ(plan.stored_qty.at({"p1", "k1", ""}), 16);
    // The key list is not merged, so the two stored lines leave two entries.
    EXPECT_EQ(plan.stored_keys.size(), 2u);
    EXPECT_EQ(plan.subtotal, 500);
    EXPECT_EQ(plan.lines[0].base_qty, 60);
    EXPECT_EQ(plan.movements[0].unit_cost, 8.3333);
    EXPECT_EQ(plan.fees[1], 50);
    // The stored fee is used in the plan but not marked as set by the edit, which is what keeps
    // the stored value in place.
    EXPECT_FALSE(plan.held[1]);
}

}  // namespace
}  // namespace mervane::handlers::purchases_api
