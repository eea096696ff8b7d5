// A count dated today reads its products' stock rows once and folds its own
// lines into them in the plan; before, it read the books again round by
// round after posting the earlier lines. On counts that repeat products
// (shortages and surpluses of one key, lots, two warehouses, a product whose
// surplus falls back to its last inbound cost, company costing, the last
// purchase rule) both give the same lines, movements and stock rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "documents/stock_ledger.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "stock/adjustments/adjustment_plan.hpp"
#include "stock/adjustments/adjustment_reads.hpp"
#include "engines/cost_replay/stock_as_of.hpp"
#include "stock/disposals/stock_doc_reads.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::stock_adjustments_api {
namespace {

using Item = AdjustmentItemDto;

// What the two ways of saving are compared on. Both members are plain text, so a mismatch prints
// the differing figures directly in the test output.
struct Outcome {
    std::vector<std::string> lines;  // system, actual, diff, cost, movement
    std::string rows;                // the stock rows after the movements
};

// Puts one planned line into text. A line without a movement ends in " -", so a movement present
// on one side and absent on the other shows up as a difference. std::to_string prints doubles with
// six decimals, so smaller differences do not show here.
std::string figures(const AdjustmentPlanLine& p) {
    return std::to_string(p.line) + ": " + std::to_string(p.system_qty) + " " + std::to_string(p.actual_qty) + " " +
           std::to_string(p.diff_qty) + " @" + std::to_string(p.unit_cost) +
           (p.movement ? (p.movement->in ? " in " : " out ") + std::to_string(p.movement->quantity) : " -");
}

// One save's plan on a transaction rolled back afterwards: round by round
// (the books read again after every round's movements) or with one load.
Outcome run_count(db::Pool& pool, const CreateAdjustmentRequest& req, bool rounds, bool prefer_last) {
    auto tx = pool.begin();
    stock_disposals_api::StockDocPlaces places;
    std::vector<stock_disposals_api::StockDocLine> lines;
    for (const auto& l : req.items) {
        // Warehouses and lots are filled in step with the items, because plan_adjustment looks
        // them up by the item's index. A line that names no warehouse falls to "wa", the same one
        // given as the document's warehouse below.
        places.warehouses.push_back(l.warehouse_id.value_or("wa"));
        places.lots.push_back(core::normalize_lot(l.lot_serial));
        lines.push_back({l.product_id, l.actual_qty, l.unit});
    }
    places.doc_warehouse = "wa";
    AdjustmentContext ctx;
    ctx.catalogue = stock_disposals_api::read_stock_doc_catalogue(tx, lines);
    ctx.prefer_last_purchase = prefer_last;
    // One empty slot per item: plan_adjustment reads the slots with at(), which throws on a short
    // vector, and skips a line whose slot is still empty.
    ctx.books.resize(req.items.size());
    const std::int64_t now = test::kStockDay + 3600;
    const AdjustmentBookDates at{"count-1", now, cost_replay::end_of_local_day(now).value(), now};
    // Posts the movements of the lines listed in the round, or of the whole plan when the round is
    // null. The filter matters round by round, since every new plan again contains the lines of
    // earlier rounds, and their movements would otherwise be posted twice.
    const auto post = [&](const AdjustmentPlan& plan, const std::vector<std::size_t>* round) {
        std::vector<documents::stock_ledger::Movement> movements;
        for (const auto& p : plan.lines)
            if (p.movement && (!round || std::find(round->begin(), round->end(), p.line) != round->end()))
                movements.push_back(*p.movement);
        if (!movements.empty()) documents::stock_ledger::post(tx, {"adjustment", "count-1", now, now}, movements);
    };
    AdjustmentPlan plan;
    if (rounds) {
        for (const auto& round : adjustment_rounds(req)) {
            // The order load, plan, post is what makes this the reference: the next round's load
            // must see the movements just posted. ctx is kept between rounds, so the plan grows
            // with the loaded books and the last one covers the whole request.
            load_adjustment_books(tx, req, places, round, at, ctx);
            plan = plan_adjustment(req, places, ctx);
            post(plan, &round);
        }
    } else {
        // Here nothing is posted between lines, so repeated lines depend on the plan's own
        // folding. The single post afterwards is still needed, because the rows compared below are
        // read from the inventory table.
        load_adjustment_stock(tx, req, places, at, ctx);
        plan = plan_adjustment(req, places, ctx);
        post(plan, nullptr);
    }
    Outcome out;
    for (const auto& p : plan.lines) out.lines.push_back(figures(p));
    // A lot-less row needs the COALESCE: joining text with NULL gives NULL, and string_agg leaves
    // NULLs out, so the row would vanish from the comparison. The fixed order keeps the text
    // independent of how the rows are stored.
    out.rows = tx.query_one("SELECT string_agg(product_id || '/' || warehouse_id || '/' || COALESCE(lot_serial, '-')"
                            " || ' ' || quantity || '@' || avg_cost, ', ' ORDER BY product_id, warehouse_id,"
                            " lot_serial) FROM inventory")
                   .get<std::string>(0);
    return out;
}

// Seeds one shop, then runs each case both ways from that same stock, which works because
// run_count never commits its transaction.
TEST(AdjustmentFold, OneLoadGivesTheFiguresOfTheRoundByRoundSave) {
    test::StockShop shop("adjustment_fold");
    shop.add_product("p3", "cai");
    shop.stock("p1", "wa", 10, 100);
    shop.stock("p1", "wb", 4, 80);
    shop.stock("p2", "wa", 5, 30, std::string("L1"));
    {
        // p3 was bought at 55 and sold out: no average on hand, a last
        // purchase to fall back to.
        auto c = shop.api.pool->acquire();
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
               " ref_type, ref_id, created_at) VALUES ('buy-p3', 'p3', 'wa', 'in', 2, 55, 'purchase', 'po-1', 5),"
               " ('sell-p3', 'p3', 'wa', 'out', 2, 55, 'sale', 'so-1', 6)");
        // The row exists with quantity 0 and average 0, so averaging p3 yields 0 and the surplus
        // cost has to come from the purchase above.
        c.exec("INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost) VALUES"
               " ('inv-p3', 'p3', 'wa', 0, 0)");
    }
    constexpr auto none = std::nullopt;
    const auto in = [](const char* wh) { return std::optional<std::string>(wh); };
    struct Case {
        const char* name;
        std::vector<Item> items;
        bool company = false;
        bool prefer_last = false;
    };
    // In these items the lot stands third and the warehouse fifth. The first case, starting from
    // 10, gives differences of -3, +5, 0 and -9; its third line repeats the count of 12 and so has
    // no movement. The second case splits into rounds {0, 1}, {2, 3}, {4} and {5}, as rounds go by
    // product and not by warehouse or lot.
    const Case cases[] = {
        {"one key counted again and again",
         {{"p1", 7, none, none, none, none},
          {"p1", 12, none, none, none, none},
          {"p1", 12, none, none, none, none},
          {"p1", 3, none, none, none, none}}},
        {"keys of one product in two warehouses and a lot, interleaved",
         {{"p1", 12, none, none, none, none},
          {"p2", 2, std::string("L1"), none, none, none},
          {"p1", 1, none, none, in("wb"), none},
          {"p2", 9, std::string("L1"), none, none, none},
          {"p1", 11, none, none, in("wb"), none},
          {"p1", 15, none, none, none, none}}},
        {"a product without an average falls back, then finds its own surplus",
         {{"p3", 3, none, none, none, none},
          {"p3", 5, none, none, none, none},
          {"p3", 0, none, none, none, none},
          {"p3", 4, none, none, none, none}}},
        {"a new key takes the cost of its first surplus",
         {{"p2", 4, none, none, in("wb"), none},
          {"p2", 6, none, none, in("wb"), none},
          {"p2", 1, none, none, in("wb"), none}}},
        {"company costing averages every warehouse as the count moves them",
         {{"p1", 2, none, none, none, none},
          {"p1", 9, none, none, in("wb"), none},
          {"p1", 12, none, none, none, none},
          {"p1", 1, none, none, in("wb"), none}},
         true},
        {"the last purchase rule on a product with nothing on hand",
         {{"p3", 2, none, none, none, none}, {"p3", 6, none, none, none, none}, {"p3", 1, none, none, in("wb"), none}},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is written outside run_count's transaction and outlives the case, so a case
        // without company costing has to delete it or it would inherit the previous one's scope.
        shop.exec(c.company ? "INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', 'company', 0)"
                              " ON CONFLICT (key) DO UPDATE SET value = 'company'"
                            : "DELETE FROM app_config WHERE key = 'cost_scope'");
        CreateAdjustmentRequest req;
        req.items = c.items;
        const Outcome rounds = run_count(*shop.api.pool, req, true, c.prefer_last);
        const Outcome once = run_count(*shop.api.pool, req, false, c.prefer_last);
        EXPECT_EQ(once.lines, rounds.lines);
        EXPECT_EQ(once.rows, rounds.rows);
    }
}

}  // namespace
}  // namespace mervane::handlers::stock_adjustments_api
