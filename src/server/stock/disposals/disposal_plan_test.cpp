/*
 * Checks plan_disposal against a small in-memory stock, without a database. One fixture supplies
 * the catalogue, stock and names, and small builders make the request and its places. A table then
 * runs planned and refused cases through the same loop, and a separate test covers how the unit is
 * stored.
 */
#include "stock/disposals/disposal_plan.hpp"

#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::stock_disposals_api {
namespace {

// Two products: "p" counted in pieces with a box of 12, "q" in kilograms.
DisposalContext disposal_fixture() {
    // Each test gets its own copy, to which it must add unit_costs, one per line, before planning.
    DisposalContext ctx;
    ctx.catalogue.products["p"] = {"SP1", "Bánh", "cái", false, true};
    ctx.catalogue.products["q"] = {"SP2", "Đường", "kg", true, false};
    ctx.catalogue.factors[{"p", "hộp"}] = 12;
    // The empty lot text is the key of stock without a lot. The 30 is in pieces, so it covers two
    // boxes of 12 but not three.
    ctx.on_hand[{"p", "k1", ""}] = 30;
    ctx.on_hand[{"q", "k1", "L1"}] = 2.5;
    // Only p has a label here; q is left out on purpose of the names, so a refusal of q shows the
    // deleted-product text.
    ctx.products["p"] = {"SP1", "Bánh", "cái"};
    ctx.warehouses["k1"] = "Kho chính";
    return ctx;
}

CreateDisposalRequest disposal_request(std::vector<DisposalItemDto> items) {
    CreateDisposalRequest req;
    req.items = std::move(items);
    return req;
}

// Puts all lines in one warehouse and passes the lots on exactly as given, where a save would have
// resolved them beforehand.
StockDocPlaces places_of(const CreateDisposalRequest& req, const std::string& wh = "k1") {
    StockDocPlaces places;
    for (const auto& l : req.items) {
        places.warehouses.push_back(wh);
        places.lots.push_back(l.lot_serial);
    }
    places.doc_warehouse = wh;
    return places;
}

TEST(DisposalPlan, LinesCostsAndShortfalls) {
    struct Case {
        const char* name;
        std::vector<DisposalItemDto> items;
        std::vector<double> costs;
        bool allow_negative;
        std::string warehouse;
        double total;              // when planned
        std::vector<double> base;  // when planned
        const char* refusal;       // nullptr: planned
    };
    // The first case works out as 2 boxes x 12 = 24 pieces at 1000, plus 1.5 kg at 20, which is
    // 24000 + 30 = 24030. In the third, 1 box and 19 pieces make 31 against 30. In the fourth, the
    // missing label leaves the code and unit empty, which explains the doubled space and the space
    // before the comma. The fifth uses k9, which has neither stock nor a name, so the stock reads
    // as 0.
    const Case cases[] = {
        {"a box is twelve pieces, at the line's own cost",
         {{"p", 2, std::nullopt, std::string("hộp"), std::nullopt},
          {"q", 1.5, std::string("L1"), std::nullopt, std::nullopt}},
         {1000, 20},
         false,
         "k1",
         24'030,
         {24, 1.5},
         nullptr},
        {"the unit as entered names its factor: an unknown one counts 1",
         {{"p", 5, std::nullopt, std::string("thùng"), std::nullopt}},
         {10},
         false,
         "k1",
         50,
         {5},
         nullptr},
        {"two lines of one key are refused together, on the first of them",
         {{"p", 1, std::nullopt, std::string("hộp"), std::nullopt},
          {"p", 19, std::nullopt, std::nullopt, std::nullopt}},
         {1, 1},
         false,
         "k1",
         0,
         {},
         "Kho Kho chính không đủ tồn hàng SP1 – Bánh (còn 30 cái, xuất 31 cái). Bật 'Cho phép tồn kho âm' trong Cài "
         "đặt nếu muốn."},
        {"a deleted product and warehouse show as deleted, the lot named",
         {{"q", 3, std::string("L1"), std::nullopt, std::nullopt}},
         {1},
         false,
         "k1",
         0,
         {},
         "Kho Kho chính không đủ tồn hàng  – (mặt hàng đã xoá) lô L1 (còn 2,5 , xuất 3 ). Bật 'Cho phép tồn kho âm' "
         "trong Cài đặt nếu muốn."},
        {"stock nowhere on hand is 0",
         {{"p", 1, std::nullopt, std::nullopt, std::nullopt}},
         {1},
         false,
         "k9",
         0,
         {},
         "Kho (kho đã xoá) không đủ tồn hàng SP1 – Bánh (còn 0 cái, xuất 1 cái). Bật 'Cho phép tồn kho âm' trong Cài "
         "đặt nếu muốn."},
        {"negative stock allowed takes what is not there",
         {{"p", 40, std::nullopt, std::nullopt, std::nullopt}},
         {2},
         true,
         "k1",
         80,
         {40},
         nullptr},
    };
    for (const auto& c : cases) {
        // A fresh context per case keeps the costs and the negative-stock switch of one case out
        // of the next.
        auto ctx = disposal_fixture();
        ctx.unit_costs = c.costs;
        ctx.allow_negative = c.allow_negative;
        const auto req = disposal_request(c.items);
        const auto places = places_of(req, c.warehouse);
        if (c.refusal) {
            try {
                plan_disposal(req, places, ctx);
                // Reached only when no refusal was thrown.
                ADD_FAILURE() << c.name << ": planned";
            } catch (const core::AppError& e) {
                EXPECT_EQ(e.status(), 400) << c.name;
                EXPECT_EQ(e.message(), c.refusal) << c.name;
            }
            // A refused case has no plan, so the checks below do not apply to it.
            continue;
        }
        const auto plan = plan_disposal(req, places, ctx);
        EXPECT_DOUBLE_EQ(plan.total, c.total) << c.name;
        // The sizes are asserted, not just expected, because the loop below indexes both lists by
        // the expected count.
        ASSERT_EQ(plan.lines.size(), c.base.size()) << c.name;
        ASSERT_EQ(plan.movements.size(), c.base.size()) << c.name;
        for (std::size_t i = 0; i < c.base.size(); ++i) {
            EXPECT_DOUBLE_EQ(plan.lines[i].base_qty, c.base[i]) << c.name;
            EXPECT_DOUBLE_EQ(plan.lines[i].line_cost, c.base[i] * c.costs[i]) << c.name;
            // Stock leaves, so the movement is an outgoing one, with its quantity in base units
            // and positive.
            EXPECT_FALSE(plan.movements[i].in) << c.name;
            EXPECT_DOUBLE_EQ(plan.movements[i].quantity, c.base[i]) << c.name;
            EXPECT_DOUBLE_EQ(plan.movements[i].unit_cost, c.costs[i]) << c.name;
        }
    }
}

// The trimmed unit is what gets stored, while the conversion still uses the text as typed, so the
// two can disagree for a padded unit.
TEST(DisposalPlan, TheStoredUnitIsTrimmedAndABlankOneIsNone) {
    auto ctx = disposal_fixture();
    ctx.unit_costs = {1, 1};
    const auto req = disposal_request({{"p", 1, std::nullopt, std::string("  hộp "), std::nullopt},
                                       {"p", 1, std::nullopt, std::string("  "), std::nullopt}});
    const auto plan = plan_disposal(req, places_of(req), ctx);
    EXPECT_EQ(plan.lines[0].unit, std::optional<std::string>("hộp"));
    // The factor is looked up under the unit as entered: padded, it is not the box.
    EXPECT_DOUBLE_EQ(plan.lines[0].base_qty, 1);
    EXPECT_EQ(plan.lines[1].unit, std::nullopt);
}

}  // namespace
}  // namespace mervane::handlers::stock_disposals_api
