/*
 * Runs the entry check and the plan over tables of cases, with no database or server. The first
 * table pins which refusal wins when an entry breaks several rules, the second the converted
 * amounts, the chosen id and the flags the handler acts on. Expiry stamping is tried apart, since
 * it depends on a date the table's bodies leave out.
 */
#include "stock/opening/opening_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::opening_stocks_api {
namespace {

// Product `p` and warehouse `k` are fixed here, and the plan's key is looked up by them below. Lot
// and expiry stay unset.
UpsertOpeningStockRequest opening_body(double quantity, double cost, std::optional<std::string> unit = std::nullopt) {
    UpsertOpeningStockRequest body;
    body.product_id = "p";
    body.warehouse_id = "k";
    body.quantity = quantity;
    body.unit_cost = cost;
    body.unit = std::move(unit);
    return body;
}

// The factor stays at its default of 1. An empty `tracks_lot` stands for a product that does not
// exist, which differs from false.
OpeningEntryFacts entry_facts(std::optional<bool> tracks_lot, bool warehouse_found) {
    OpeningEntryFacts facts;
    facts.product_tracks_lot = tracks_lot;
    facts.warehouse_found = warehouse_found;
    return facts;
}

TEST(OpeningPlan, EntryRefusalsInTheirOrder) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        OpeningEntryFacts facts;
        UpsertOpeningStockRequest body;
        std::optional<std::string> lot;
        int status;  // 0: passes
        const char* refusal;
    };
    // Most refused cases also break a later rule, so swapping two checks would change the answer:
    // with no product, no warehouse and -1 for both amounts, only the product is reported. The
    // first case shows that zero quantity and zero cost are accepted.
    const Case cases[] = {
        {"passes", entry_facts(false, true), opening_body(0, 0), std::nullopt, 0, ""},
        {"no product before no warehouse", entry_facts(std::nullopt, false), opening_body(-1, -1), std::nullopt, 404,
         "Không tìm thấy mặt hàng"},
        {"no warehouse before a bad quantity", entry_facts(true, false), opening_body(-1, -1), std::nullopt, 404,
         "Không tìm thấy kho"},
        {"a negative quantity before a bad cost", entry_facts(true, true), opening_body(-1, nan), std::nullopt, 400,
         "Số lượng tồn đầu kỳ không được âm"},
        {"a cost that is not finite before the lot", entry_facts(true, true), opening_body(1, nan), std::nullopt, 400,
         "Giá vốn tồn đầu kỳ không được âm"},
        {"a tracked product needs a lot", entry_facts(true, true), opening_body(1, 1), std::nullopt, 400,
         "Hàng theo dõi theo lô/serial — bắt buộc nhập Lô/Serial"},
        {"a tracked product with its lot", entry_facts(true, true), opening_body(1, 1), std::string("L1"), 0, ""},
    };
    for (const auto& c : cases) {
        try {
            check_opening_entry(c.body, c.lot, c.facts);
            // Reached only when nothing was thrown, so a case that expected a refusal fails here,
            // its 404 or 400 compared with 0.
            EXPECT_EQ(c.status, 0) << c.name;
        } catch (const core::AppError& e) {
            EXPECT_EQ(e.status(), c.status) << c.name;
            EXPECT_EQ(e.message(), c.refusal) << c.name;
        }
    }
}

TEST(OpeningPlan, RowQuantitiesCostsAndChecks) {
    struct Case {
        const char* name;
        UpsertOpeningStockRequest body;
        double factor;
        std::optional<OpeningStoredRow> stored;
        bool sees_cost;
        bool allow_negative;
        // expected
        std::string id;
        double base_qty, base_cost;
        std::optional<std::string> unit;
        bool post, check_shrink;
        double previous;
    };
    // Each expectation follows from the stored row and the factor. The clerk's 12 over a stored 10
    // grows the row, so no check is due, and the cost stays 9 although 7 was sent. The zero row
    // posts nothing, yet 0 - 2 is a shrink and must still be checked.
    const Case cases[] = {
        {"a new row in a box of 12", opening_body(2, 120, std::string(" hộp ")), 12, std::nullopt, true, false, "new",
         24, 10, std::string("hộp"), true, false, 0},
        {"a unit without a usable factor counts 1", opening_body(3, 5, std::string("x")), 0, std::nullopt, true, false,
         "new", 3, 5, std::string("x"), true, false, 0},
        {"a row shrinking is checked", opening_body(4, 7), 1, OpeningStoredRow{"r", 10, 9}, true, false, "r", 4, 7,
         std::nullopt, true, true, 10},
        {"not when negative stock is allowed", opening_body(4, 7), 1, OpeningStoredRow{"r", 10, 9}, true, true, "r", 4,
         7, std::nullopt, true, false, 10},
        {"a clerk keeps the stored cost", opening_body(12, 7), 1, OpeningStoredRow{"r", 10, 9}, false, false, "r", 12,
         9, std::nullopt, true, false, 10},
        {"a clerk's new row takes the cost given", opening_body(1, 7), 1, std::nullopt, false, false, "new", 1, 7,
         std::nullopt, true, false, 0},
        {"a zero row moves nothing in", opening_body(0, 7), 1, OpeningStoredRow{"r", 2, 9}, true, false, "r", 0, 7,
         std::nullopt, false, true, 2},
    };
    for (const auto& c : cases) {
        OpeningEntryFacts facts;
        facts.product_tracks_lot = false;
        facts.warehouse_found = true;
        facts.factor = c.factor;
        // The new id is offered in every case, so the cases expecting `r` prove that a stored row
        // keeps its own.
        const auto plan = plan_opening(c.body, std::nullopt, facts, c.stored, c.sees_cost, c.allow_negative, "new");
        EXPECT_EQ(plan.id, c.id) << c.name;
        EXPECT_EQ(plan.update, c.stored.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(plan.base_qty, c.base_qty) << c.name;
        EXPECT_DOUBLE_EQ(plan.base_cost, c.base_cost) << c.name;
        EXPECT_EQ(plan.unit, c.unit) << c.name;
        EXPECT_EQ(plan.post, c.post) << c.name;
        EXPECT_EQ(plan.check_shrink, c.check_shrink) << c.name;
        // No body in the table has an expiry, so even the zero row has nothing to stamp.
        EXPECT_FALSE(plan.stamp_expiry) << c.name;
        // Asserted, not expected, because `at` below throws when the key is absent. An entry
        // without a lot is keyed by the empty string.
        ASSERT_EQ(plan.previous.size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(plan.previous.at({"p", "k", ""}), c.previous) << c.name;
    }
    auto expiring = opening_body(0, 0);
    expiring.expires_at = 1'800'000'000;
    // Default facts name no product, which is enough here: the plan reads only the factor and
    // leaves refusals to the check.
    OpeningEntryFacts facts;
    EXPECT_TRUE(plan_opening(expiring, std::nullopt, facts, std::nullopt, true, false, "new").stamp_expiry);
    // With a quantity the row posts a movement, which carries the expiry itself, so the separate
    // stamp must turn off.
    expiring.quantity = 1;
    EXPECT_FALSE(plan_opening(expiring, std::nullopt, facts, std::nullopt, true, false, "new").stamp_expiry);
}

}  // namespace
}  // namespace mervane::handlers::opening_stocks_api
