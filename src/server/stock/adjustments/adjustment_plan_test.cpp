/*
 * Exercises the planning half of a stocktake save on hand-built requests, with no database. Small
 * builders make the request, the places beside its lines and a context with one catalogued
 * product; the planning tests then set the books themselves and compare planned lines with literal
 * numbers. The context's stock map stays empty and books_from_rows stays off, so quantities start
 * from the given books or stored counts, and a surplus lacking both an average and a purchase
 * price takes its book's fallback. The last test calls the two refusal checks directly.
 */
#include "stock/adjustments/adjustment_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::stock_adjustments_api {
namespace {

using Item = AdjustmentItemDto;
using Book = AdjustmentBook;

std::optional<std::string> text(const char* s) { return std::string(s); }

CreateAdjustmentRequest adjustment_request(std::vector<Item> items) {
    CreateAdjustmentRequest req;
    req.items = std::move(items);
    return req;
}

// Holds one warehouse and one lot per request line, in request order, because places are looked up
// by line index. A line without a warehouse takes k1, the document's own; a lot passes through as
// entered.
stock_disposals_api::StockDocPlaces adjustment_places(const CreateAdjustmentRequest& req) {
    stock_disposals_api::StockDocPlaces places;
    for (const auto& l : req.items) {
        places.warehouses.push_back(l.warehouse_id.value_or("k1"));
        places.lots.push_back(l.lot_serial);
    }
    places.doc_warehouse = "k1";
    return places;
}

// "p" is counted in pieces with a box of 12.
AdjustmentContext adjustment_fixture() {
    AdjustmentContext ctx;
    ctx.catalogue.products["p"] = {"SP1", "Bánh", "cái", false, true};
    // A count of 2 in this unit becomes 24 pieces. The key is the exact unit text, so a padded
    // unit misses it.
    ctx.catalogue.factors[{"p", "hộp"}] = 12;
    return ctx;
}

// The difference is derived in the loop from the two quantities. The cost is checked even where
// direction is 0, so a matching count still has to carry the book average.
struct Expected {
    double system_qty;
    double actual_qty;
    double unit_cost;
    int direction;  // +1 in, -1 out, 0 no movement
};

TEST(AdjustmentPlan, BookQuantitiesDifferencesAndCosts) {
    struct Case {
        const char* name;
        // Values run product, count, lot, unit, warehouse, surplus cost.
        std::vector<Item> items;
        // Beside items: quantity and average, then last purchase, then fallback. A line without a
        // book would be left out of the plan.
        std::vector<Book> books;
        bool may_cost = false;
        bool prefer_last_purchase = false;
        std::optional<StoredAdjustment> stored;
        std::vector<Expected> lines;
    };
    constexpr auto none = std::nullopt;
    // Two edits on a book of 10 show how lines chain. Without stored counts, counting 12 posts 2
    // in, so the second line starts at 10 + 2 = 12 and its count of 8 posts 4 out. With a single
    // stored count of 11, the first line takes it and posts 1 in; no stored count is left for the
    // second, which starts at 10 + 1 = 11 and posts 3 out.
    const Case cases[] = {
        {"a shortage leaves at the book average",
         {{"p", 7, none, none, none, none}},
         {{{10, 5}, none, none}},
         false,
         false,
         std::nullopt,
         {{10, 7, 5, -1}}},
        {"a count in boxes is twelve pieces each; a matching count moves nothing",
         {{"p", 2, none, text("hộp"), none, none}},
         {{{24, 5}, none, none}},
         false,
         false,
         std::nullopt,
         {{24, 24, 5, 0}}},
        {"a surplus takes its own cost from a user who may see costs",
         {{"p", 12, none, none, none, 9.5}},
         {{{10, 5}, none, none}},
         true,
         false,
         std::nullopt,
         {{10, 12, 9.5, 1}}},
        {"without the right the given cost is ignored for the book average",
         {{"p", 12, none, none, none, 9.5}},
         {{{10, 5}, none, none}},
         false,
         false,
         std::nullopt,
         {{10, 12, 5, 1}}},
        {"nothing on hand and the setting on: the last purchase wins",
         {{"p", 3, none, none, none, none}},
         {{{0, 5}, 7.0, none}},
         false,
         true,
         std::nullopt,
         {{0, 3, 7, 1}}},
        {"no average and no last purchase: the fallback",
         {{"p", 3, none, none, none, none}},
         {{{0, 0}, 0.0, 4.0}},
         false,
         true,
         std::nullopt,
         {{0, 3, 4, 1}}},
        {"a new document's second line of a key reads the books the first left",
         {{"p", 12, none, none, none, none}, {"p", 8, none, none, none, none}},
         {{{10, 5}, none, none}, {{12, 5}, none, none}},
         false,
         false,
         std::nullopt,
         {{10, 12, 5, 1}, {12, 8, 5, -1}}},
        {"an edit adds what its earlier lines of the key moved",
         {{"p", 12, none, none, none, none}, {"p", 8, none, none, none, none}},
         {{{10, 5}, none, none}, {{10, 5}, none, none}},
         false,
         false,
         StoredAdjustment{"KK1", 100, {}},
         {{10, 12, 5, 1}, {12, 8, 5, -1}}},
        {"an edit on its stored date compares with what each stored line counted",
         {{"p", 12, none, none, none, none}, {"p", 8, none, none, none, none}},
         {{{10, 5}, none, none}, {{10, 5}, none, none}},
         false,
         false,
         StoredAdjustment{"KK1", 100, {{{"p", "k1", ""}, {11}}}},
         {{11, 12, 5, 1}, {11, 8, 5, -1}}},
        {"lots and warehouses are keys of their own",
         {{"p", 1, text("L1"), none, none, none}, {"p", 1, none, none, text("k2"), none}},
         {{{3, 2}, none, none}, {{1, 2}, none, none}},
         false,
         false,
         StoredAdjustment{"KK1", 100, {}},
         {{3, 1, 2, -1}, {1, 1, 2, 0}}},
    };
    for (const auto& c : cases) {
        auto ctx = adjustment_fixture();
        ctx.may_cost = c.may_cost;
        ctx.prefer_last_purchase = c.prefer_last_purchase;
        ctx.stored = c.stored;
        for (const auto& b : c.books) ctx.books.push_back(b);
        const auto req = adjustment_request(c.items);
        const auto plan = plan_adjustment(req, adjustment_places(req), ctx);
        // Fatal, since the loop below indexes plan.lines by the expected count.
        ASSERT_EQ(plan.lines.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const auto& p = plan.lines[i];
            const auto& e = c.lines[i];
            EXPECT_DOUBLE_EQ(p.system_qty, e.system_qty) << c.name << " line " << i;
            EXPECT_DOUBLE_EQ(p.actual_qty, e.actual_qty) << c.name << " line " << i;
            // The difference keeps its sign, count less book: 7 against 10 is -3. The movement
            // carries the size, 3, and shows the direction in its flag.
            EXPECT_DOUBLE_EQ(p.diff_qty, e.actual_qty - e.system_qty) << c.name << " line " << i;
            EXPECT_DOUBLE_EQ(p.unit_cost, e.unit_cost) << c.name << " line " << i;
            ASSERT_EQ(p.movement.has_value(), e.direction != 0) << c.name << " line " << i;
            if (!p.movement) continue;
            EXPECT_EQ(p.movement->in, e.direction > 0) << c.name << " line " << i;
            EXPECT_DOUBLE_EQ(p.movement->quantity, std::fabs(e.actual_qty - e.system_qty)) << c.name;
            EXPECT_DOUBLE_EQ(p.movement->unit_cost, e.unit_cost) << c.name;
            EXPECT_EQ(p.movement->warehouse_id, p.warehouse_id) << c.name;
            EXPECT_EQ(p.movement->lot, p.lot) << c.name;
        }
    }
}

TEST(AdjustmentPlan, ALineWithoutItsBookWaitsForItsRound) {
    const auto req = adjustment_request({{"p", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                         {"q", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                         {"p", 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                         {"p", 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt}});
    EXPECT_EQ(adjustment_rounds(req), (std::vector<std::vector<std::size_t>>{{0, 1}, {2}, {3}}));
    auto ctx = adjustment_fixture();
    ctx.books = {Book{{1, 1}, std::nullopt, std::nullopt}, Book{{1, 1}, std::nullopt, std::nullopt}, std::nullopt,
                 std::nullopt};
    const auto plan = plan_adjustment(req, adjustment_places(req), ctx);
    ASSERT_EQ(plan.lines.size(), 2u);
    EXPECT_EQ(plan.lines[0].line, 0u);
    EXPECT_EQ(plan.lines[1].line, 1u);
}

TEST(AdjustmentPlan, TheStoredUnitIsTrimmedAndABlankOneIsNone) {
    auto ctx = adjustment_fixture();
    ctx.books = {Book{{0, 1}, std::nullopt, std::nullopt}, Book{{0, 1}, std::nullopt, std::nullopt}};
    const auto req = adjustment_request({{"p", 1, std::nullopt, text("  hộp "), std::nullopt, std::nullopt},
                                         {"p", 1, std::nullopt, text("  "), text("k2"), std::nullopt}});
    const auto plan = plan_adjustment(req, adjustment_places(req), ctx);
    EXPECT_EQ(plan.lines[0].unit, text("hộp"));
    // The factor is looked up under the unit as entered: padded, it is not the box.
    EXPECT_DOUBLE_EQ(plan.lines[0].actual_qty, 1);
    // Blank after trimming means no unit, so none is expected rather than an empty text.
    EXPECT_EQ(plan.lines[1].unit, std::nullopt);
}

// Both checks run separately on each request, so a case can expect one refusal, both or neither.
// The negative count also carries a cost of -1 and has to fail each check.
TEST(AdjustmentPlan, RequestRefusals) {
    // NaN < 0 is false, so a check written as a plain comparison with 0 would let it through; two
    // cases pin that it is refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Item> items;
        const char* counts;  // nullptr: passes
        const char* costs;   // nullptr: passes
    };
    const Case cases[] = {
        {"no lines", {}, "Phiếu kiểm kê phải có ít nhất 1 dòng", nullptr},
        {"a negative count",
         {{"p", -1, std::nullopt, std::nullopt, std::nullopt, -1.0}},
         "Số lượng thực đếm không được âm",
         "Đơn giá vốn phần kiểm kê thừa không được âm"},
        {"a count that is not a number",
         {{"p", nan, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
         "Số lượng thực đếm không được âm",
         nullptr},
        {"a cost that is not a number",
         {{"p", 0, std::nullopt, std::nullopt, std::nullopt, nan}},
         nullptr,
         "Đơn giá vốn phần kiểm kê thừa không được âm"},
        {"zero count at zero cost", {{"p", 0, std::nullopt, std::nullopt, std::nullopt, 0.0}}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto req = adjustment_request(c.items);
        for (const auto& [check, refusal] :
             {std::pair{&check_adjustment_counts, c.counts}, std::pair{&check_adjustment_costs, c.costs}}) {
            try {
                check(req);
                EXPECT_EQ(refusal, nullptr) << c.name << ": passed";
            } catch (const core::AppError& e) {
                // Fatal, because the message comparison below needs a real text; a null refusal
                // here means a request meant to pass was refused.
                ASSERT_NE(refusal, nullptr) << c.name << ": " << e.message();
                EXPECT_EQ(e.status(), 400) << c.name;
                EXPECT_EQ(e.message(), refusal) << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace mervane::handlers::stock_adjustments_api
