/*
 * Checks the replay in two ways: as a property over generated shop ledgers, and through small
 * hand-computed cases. The property test corrupts nothing itself; it takes each shop's stale and
 * true costs, replays the stale ones, writes the updates back by index and then expects the true
 * costs, an empty second replay and matching stock positions. The case table runs one short ledger
 * per row and compares the movement updates, while the last two tests cover sale lines and the
 * lock on dates. Ledgers are written out in date order, as the replay does no sorting.
 */
#include "engines/cost_replay/weighted_replay_core.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/random_shop_ledger.hpp"

namespace mervane::cost_replay {
namespace {

// Takes type and quantity as stored and derives the effective ones: a ref type ending in
// "_reverse" flips the direction and negates the quantity, so "in" with -10 becomes "out" with 10.
// Other rows pass through unchanged.
ReplayMovement mv(std::string id, std::string product, std::string warehouse, const std::string& type, double qty,
                  double cost, std::string ref_type, std::string ref_id, std::int64_t date, std::string lot = "") {
    bool reversal = ref_type.ends_with("_reverse");
    std::string eff = reversal ? (type == "in" ? "out" : "in") : type;
    return {std::move(id),
            std::move(product),
            std::move(warehouse),
            std::move(lot),
            type,
            eff,
            reversal ? -qty : qty,
            cost,
            std::move(ref_type),
            std::move(ref_id),
            date};
}

constexpr std::int64_t kDay = 86400;
// 2024-03-10 12:00 at UTC+7.
constexpr std::int64_t kMarch = 1710046800;

// Builds the same ledger with either the stale or the true costs. The stored type also serves as
// the effective one, so flipped reversal rows are left to the hand-written cases.
std::vector<ReplayMovement> from_shop(const test::RandomShop& shop, bool stale) {
    std::vector<ReplayMovement> out;
    for (const auto& m : shop.movements)
        out.push_back({m.id, m.product_id, m.warehouse_id, m.lot, m.type, m.type, m.quantity,
                       stale ? m.stale_cost : m.true_cost, m.ref_type, m.ref_id, m.date});
    return out;
}

// Line order follows shop.lines, which lets an update's index address both the result and the
// shop's true cost.
std::vector<ReplaySaleLine> lines_of(const test::RandomShop& shop, bool stale) {
    std::vector<ReplaySaleLine> out;
    for (const auto& l : shop.lines)
        out.push_back({l.id, l.sale_order_id, l.product_id, l.lot, l.warehouse_id, stale ? l.stale_cost : l.true_cost,
                       l.order_date});
    return out;
}

// Leaves the from date, closed months, anchors and company costing unset, so no row is frozen and
// each warehouse is averaged on its own.
ReplayContext context_of(const test::RandomShop& shop) {
    ReplayContext c;
    for (const auto& [ret, sale] : shop.returns) c.return_orders[ret] = sale;
    return c;
}

// A replay of a ledger whose documents were entered out of date order gives
// every movement and sale line the cost it would have had if entered in date
// order; the ledger as a shop writes it in date order is left alone, and so is
// a replayed one.
TEST(WeightedReplayProperty, BackDatedLedgerReplaysToTheDateOrderCosts) {
    // Each seed is named in the trace, so a failing shop can be generated again by itself.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::RandomShop shop = test::random_shop(seed, 60);
        ReplayContext context = context_of(shop);

        // True costs must already be a fixed point: any update here would mean the replay
        // disagrees with a ledger written in date order.
        auto in_order = replay_costs(from_shop(shop, false), lines_of(shop, false), context);
        EXPECT_TRUE(in_order.movements.empty());
        EXPECT_TRUE(in_order.lines.empty());

        auto ledger = from_shop(shop, true);
        auto lines = lines_of(shop, true);
        auto costs = replay_costs(ledger, lines, context);
        // An update holds a position in the input vector, not a row id, so the vectors must keep
        // their order between the replay and this write.
        for (const auto& u : costs.movements) ledger[u.index].unit_cost = u.cost;
        for (const auto& u : costs.lines) lines[u.index].cost_price = u.cost;
        // The bound is wider than the replay's own 1e-6, since differences up to that size are
        // left uncorrected.
        for (std::size_t i = 0; i < ledger.size(); ++i)
            ASSERT_NEAR(ledger[i].unit_cost, shop.movements[i].true_cost, 1e-5) << ledger[i].id;
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_NEAR(lines[i].cost_price, shop.lines[i].true_cost, 1e-5) << lines[i].id;

        auto again = replay_costs(ledger, lines, context);
        EXPECT_TRUE(again.movements.empty());
        EXPECT_TRUE(again.lines.empty());

        // Takes the corrected ledger, because the rebuild uses unit costs as given. The empty map
        // means no anchors and the null pointer per-warehouse averages.
        auto rebuilt = rebuild_positions(ledger, {}, nullptr);
        ASSERT_EQ(rebuilt.size(), shop.positions.size());
        for (const auto& row : rebuilt) {
            // An unknown key makes at() throw; together with the equal sizes checked above this
            // proves that both sides hold the same keys.
            auto want = shop.positions.at({row.key.product_id, row.key.warehouse_id, row.key.lot});
            EXPECT_NEAR(row.position.quantity, want.first, 1e-9) << row.key.product_id << row.key.warehouse_id;
            EXPECT_NEAR(row.position.avg_cost, want.second, 1e-5) << row.key.product_id << row.key.warehouse_id;
        }
    }
}

// Cases are filled by position, so the order of these fields matters: a new field in the middle
// would shift the values of every row. In want, the index counts from 0, so {1, 100} means that
// the second movement gets cost 100.
struct CostCase {
    const char* name;
    std::vector<ReplayMovement> ledger;
    bool company = false;
    std::optional<std::int64_t> from_date;
    ClosedMonths closed;
    CompanyAnchors company_anchors;
    db::AllPeriodAnchors anchors;
    std::unordered_map<std::string, std::string> returns;
    std::vector<CostUpdate> want;
};

// NOLINTNEXTLINE(readability-function-size): one table of cases, each row a line, read top to bottom
TEST(WeightedReplay, MovementCosts) {
    // These are 10 to 13 March 2024, all inside the month that one case closes.
    const std::int64_t d1 = kMarch, d2 = kMarch + kDay, d3 = kMarch + 2 * kDay, d4 = kMarch + 3 * kDay;
    std::vector<CostCase> cases;
    cases.push_back(
        {"a sale stored at a stale cost takes the average",
         {mv("m1", "p", "a", "in", 10, 100, "purchase", "po", d1), mv("m2", "p", "a", "out", 4, 90, "sale", "s", d2)},
         false,
         {},
         {},
         {},
         {},
         {},
         {{1, 100}}});
    // The stored cost is off by 5e-7, below the tolerance, so no update is expected.
    cases.push_back({"a difference within 1e-6 is not rewritten",
                     {mv("m1", "p", "a", "in", 10, 100, "purchase", "po", d1),
                      mv("m2", "p", "a", "out", 4, 100.0000005, "sale", "s", d2)},
                     false,
                     {},
                     {},
                     {},
                     {},
                     {},
                     {}});
    // Taking stock out at the average leaves the average alone, so all four rows get 100 although
    // the quantity falls from 10 to 6.
    cases.push_back(
        {"every outbound kind is costed like a sale",
         {mv("m1", "p", "a", "in", 10, 100, "purchase", "po", d1), mv("m2", "p", "a", "out", 1, 0, "disposal", "x", d2),
          mv("m3", "p", "a", "out", 1, 0, "purchase_return", "y", d2 + 1),
          mv("m4", "p", "a", "out", 1, 0, "adjustment", "z", d2 + 2),
          mv("m5", "p", "a", "out", 1, 0, "consignment", "c", d2 + 3)},
         false,
         {},
         {},
         {},
         {},
         {},
         {{1, 100}, {2, 100}, {3, 100}, {4, 100}}});
    // The frozen sale keeps 90 but empties the stock, so the April purchase alone sets the average
    // of 200. If the sale were skipped, the last row would get (1000 + 2000) / 20 = 150.
    cases.push_back(
        {"a sale in a closed month keeps its cost and still lowers the stock",
         {mv("m1", "p", "a", "in", 10, 100, "purchase", "po", d1), mv("m2", "p", "a", "out", 10, 90, "sale", "s", d2),
          mv("m3", "p", "a", "in", 10, 200, "purchase", "po2", kMarch + 40 * kDay),
          mv("m4", "p", "a", "out", 1, 0, "sale", "s2", kMarch + 41 * kDay)},
         false,
         {},
         {{2024, 3}},
         {},
         {},
         {},
         {{3, 200}}});
    // The from date is d3: the sale on d2 keeps its 90 and the one on d4 is rewritten to 100.
    cases.push_back(
        {"before the from date costs stay, after it they are rewritten",
         {mv("m1", "p", "a", "in", 10, 100, "purchase", "po", d1), mv("m2", "p", "a", "out", 1, 90, "sale", "s2", d2),
          mv("m3", "p", "a", "out", 1, 90, "sale", "s4", d4)},
         false,
         d3,
         {},
         {},
         {},
         {},
         {{2, 100}}});
    // Warehouse b holds 10 at 200 and receives 5 at 100, so its average becomes 2500 / 15, about
    // 166.67, which the sale on d3 then takes.
    cases.push_back(
        {"a transfer's inbound leg takes its outbound cost and re-averages the target",
         {mv("m1", "p", "a", "in", 10, 100, "purchase", "po", d1),
          mv("m2", "p", "b", "in", 10, 200, "purchase", "po2", d1 + 1),
          mv("m3", "p", "a", "out", 5, 0, "transfer", "t", d2), mv("m4", "p", "b", "in", 5, 0, "transfer", "t", d2),
          mv("m5", "p", "b", "out", 1, 0, "sale", "s", d3)},
         false,
         {},
         {},
         {},
         {},
         {},
         {{2, 100}, {3, 100}, {4, 2500.0 / 15}}});
    // The shared average is (1000 + 2000) / 20 = 150. The transfer does not change it, so the sale
    // gets 150 as well.
    cases.push_back(
        {"under company costing both transfer legs take the company average, which stays",
         {mv("m1", "p", "a", "in", 10, 100, "purchase", "po", d1),
          mv("m2", "p", "b", "in", 10, 200, "purchase", "po2", d1 + 1),
          mv("m3", "p", "a", "out", 5, 0, "transfer", "t", d2), mv("m4", "p", "b", "in", 5, 0, "transfer", "t", d2),
          mv("m5", "p", "a", "out", 1, 0, "sale", "s", d3)},
         true,
         {},
         {},
         {},
         {},
         {},
         {{2, 150}, {3, 150}, {4, 150}}});
    // No outbound row has recorded a cost for this transfer, so the stored 77 stands.
    cases.push_back({"an inbound transfer leg without its outbound leg keeps its cost",
                     {mv("m1", "p", "b", "in", 5, 77, "transfer", "t", d1)},
                     false,
                     {},
                     {},
                     {},
                     {},
                     {},
                     {}});
    // The order sold 3 at 100 and 1 at 120, so the return costs 420 / 4 = 105, although it enters
    // warehouse a, where the sale cost 100.
    cases.push_back(
        {"a sale return takes the order-wide average over every warehouse",
         {mv("m1", "p", "a", "in", 3, 100, "purchase", "po", d1),
          mv("m2", "p", "b", "in", 1, 120, "purchase", "po2", d1 + 1),
          mv("m3", "p", "a", "out", 3, 100, "sale", "s", d2), mv("m4", "p", "b", "out", 1, 120, "sale", "s", d2),
          mv("m5", "p", "a", "in", 2, 0, "sale_return", "r", d3)},
         false,
         {},
         {},
         {},
         {},
         {{"r", "s"}},
         {{4, 105}}});
    // The return map is empty here, so "r" leads to no order and the stored 0 stays.
    cases.push_back(
        {"a return without its sale order keeps its cost",
         {mv("m1", "p", "a", "in", 3, 100, "purchase", "po", d1), mv("m3", "p", "a", "out", 3, 100, "sale", "s", d2),
          mv("m5", "p", "a", "in", 2, 0, "sale_return", "r", d3)},
         false,
         {},
         {},
         {},
         {},
         {},
         {}});
    // The reversed purchase keeps its 5 even though the average is 100 at that point. It takes the
    // first 10 out again, so the second purchase starts from nothing and sets 300 rather than
    // (1000 + 3000) / 20 = 200.
    cases.push_back({"a reversal row is never rewritten but still moves the stock",
                     {mv("m1", "p", "a", "in", 10, 100, "purchase", "po", d1),
                      mv("m2", "p", "a", "in", -10, 5, "purchase_reverse", "po", d1),
                      mv("m3", "p", "a", "in", 10, 300, "purchase", "po2", d2),
                      mv("m4", "p", "a", "out", 2, 300, "sale_reverse", "s", d3),
                      mv("m5", "p", "a", "out", 1, 0, "sale", "s2", d4)},
                     false,
                     {},
                     {},
                     {},
                     {},
                     {},
                     {{4, 300}}});
    // Per warehouse the sale from a would cost 100; the shared position gives 3000 / 20 = 150.
    cases.push_back({"company costing averages the lot-less stock of every warehouse",
                     {mv("m1", "p", "a", "in", 10, 100, "purchase", "po", d1),
                      mv("m2", "p", "b", "in", 10, 200, "purchase", "po2", d1 + 1),
                      mv("m3", "p", "a", "out", 1, 0, "sale", "s", d2)},
                     true,
                     {},
                     {},
                     {},
                     {},
                     {},
                     {{2, 150}}});
    // The anchor at the end of March lies between the purchase and the sale on 9 April. With 10 on
    // hand it replaces the average of 120 by 130. The set of closed months is empty, so nothing is
    // frozen.
    cases.push_back({"a closed month's closing cost takes over while stock is on hand",
                     {mv("m1", "p", "a", "in", 10, 120, "purchase", "po", d1),
                      mv("m2", "p", "a", "out", 1, 0, "sale", "s", kMarch + 30 * kDay)},
                     false,
                     {},
                     {},
                     {},
                     {{{"p", "a", ""}, {{db::period_end_epoch(2024, 3), 130}}}},
                     {},
                     {{1, 130}}});
    for (auto& c : cases) {
        ReplayContext context;
        context.from_date = c.from_date;
        context.closed = c.closed;
        // The context only points at the anchors, so the case has to outlive the replay call.
        context.anchors = &c.anchors;
        context.company = c.company ? &c.company_anchors : nullptr;
        context.return_orders = c.returns;
        auto got = replay_costs(c.ledger, {}, context);
        // Has to stop the test on a mismatch, since the loop below indexes got.movements by the
        // expected size.
        ASSERT_EQ(got.movements.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(got.movements[i].index, c.want[i].index) << c.name;
            EXPECT_NEAR(got.movements[i].cost, c.want[i].cost, 1e-9) << c.name;
        }
    }
}

// The movements already carry their averages, 100 in warehouse a and 120 in b, so only the choice
// between warehouse sums and order-wide sums is under test.
TEST(WeightedReplay, SaleLineCosts) {
    const std::int64_t d1 = kMarch, d2 = kMarch + kDay;
    std::vector<ReplayMovement> ledger = {
        mv("m1", "p", "a", "in", 3, 100, "purchase", "po", d1), mv("m2", "p", "b", "in", 1, 120, "purchase", "po", d1),
        mv("m3", "p", "a", "out", 3, 100, "sale", "s", d2), mv("m4", "p", "b", "out", 1, 120, "sale", "s", d2)};
    std::vector<ReplaySaleLine> lines = {
        {"own", "s", "p", "", "b", 0, d2},        // its warehouse's movements: 120
        {"elsewhere", "s", "p", "", "c", 0, d2},  // none in its warehouse: the order-wide 105
        {"kept", "s", "p", "", "a", 100, d2},     // already right
        {"no-moves", "s", "q", "", "a", 7, d2},   // nothing of its product left the order
        {"closed", "s", "p", "", "a", 1, d2},
    };
    ReplayContext context;
    auto got = replay_costs(ledger, lines, context).lines;
    EXPECT_EQ(got, (std::vector<CostUpdate>{{0, 120}, {1, 105}, {4, 100}}));
    // Every line is dated in March 2024, so closing that month must suppress all the updates seen
    // above.
    context.closed = {{2024, 3}};
    EXPECT_TRUE(replay_costs(ledger, lines, context).lines.empty());
}

TEST(WeightedReplay, LockedDates) {
    const ClosedMonths march{{2024, 3}};
    // 2024-03-31 23:59:59 and 2024-04-01 00:00:00 at UTC+7.
    const std::int64_t last = db::period_end_epoch(2024, 3), next = last + 1;
    // The rows cover both sides of each boundary: the last second of a closed month is locked and
    // the next one is not, a date equal to the from date is open, and a from date before a closed
    // month's end does not open that month.
    struct Case {
        std::optional<std::int64_t> from;
        ClosedMonths closed;
        std::int64_t date;
        bool locked;
    } cases[] = {
        {std::nullopt, {}, last, false}, {std::nullopt, march, last, true}, {std::nullopt, march, next, false},
        {next + 10, {}, next, true},     {next, {}, next, false},           {next, march, next - 1, true},
        {last - 5, march, last, true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_replay_locked(c.from, c.closed, c.date), c.locked) << c.date;
}

}  // namespace
}  // namespace mervane::cost_replay
