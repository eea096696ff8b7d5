/*
 * Checks the consumption of a purchase against a seeded PostgreSQL database, and the JSON
 * rendering on hand-built values without one. The database tests write movements for purchase po1
 * and for later documents, then compare the complete list of lots, consumers included. The JSON
 * tests cover how a lot's consumption is spread over lines, rounding in the line's unit, and the
 * threshold of the consumed flag.
 */
#include "engines/checks/stock_consumption.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/failure_answer.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/seeded_suite.hpp"

namespace mervane::checks {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kConsumptionMar5 = 1709571600;  // 2024-03-05 00:00 at UTC+7

class StockConsumption : public test::SeededSuite<StockConsumption> {
protected:
    // The members below are protected; friendship lets the base template use them to set up the
    // suite.
    friend class test::SeededSuite<StockConsumption>;
    static constexpr const char* kSuiteDatabase = "stock_consumption";
    static void seed_suite(db::Tx& tx) {
        tx.exec_script(
            "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p1', 'SP1', 'Gạo', 'Bao', 1, "
            "1), ('p2', 'SP2', 'Muối', 'Gói', 1, 1);INSERT INTO warehouses (id, code, name, created_at, "
            "updated_at) VALUES ('w1', 'K1', 'Kho Chính', 1, 1);INSERT INTO customers (id, code, name, created_at, "
            "updated_at) VALUES ('c1', 'KH1', 'Khách', 1, 1);INSERT INTO suppliers (id, code, name, created_at, "
            "updated_at) VALUES ('s1', 'NCC1', 'Nhà cung cấp', 1, 1);");
        // The documents are dated one day apart: the purchase on 5 March, the two sales on 6 and 7
        // March, the return on 8 March. Their movements are ordered by these dates, so the
        // purchase comes before everything it may have covered.
        tx.exec("INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, "
                "updated_at) VALUES ('po1', 'MH1', $1, 's1', 'w1', 1, 1)",
                kConsumptionMar5);
        for (int i = 1; i <= 2; ++i)
            tx.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, "
                    "updated_at) VALUES ($1, $2, $3, 'c1', 'w1', 1, 1)",
                    "so" + std::to_string(i), "BH" + std::to_string(i), kConsumptionMar5 + i * kDay);
        tx.exec("INSERT INTO purchase_returns (id, return_no, return_date, purchase_order_id, supplier_id, "
                "warehouse_id, created_at) VALUES ('pr1', 'TP1', $1, 'po1', 's1', 'w1', 1)",
                kConsumptionMar5 + 3 * kDay);
    }

    // created_at is the date of movements whose document row does not exist.
    static void move(db::Tx& tx, const std::string& id, const std::string& product,
                     const std::optional<std::string>& lot, const std::string& type, double q,
                     const std::string& ref_type, const std::string& ref_id, std::int64_t at) {
        // The lot can be stored as NULL (nullopt) or as an empty string, since both forms of stock
        // without a lot have to be tested.
        tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
                "ref_type, ref_id, created_at) VALUES ($1, $2, 'w1', $3, $4, $5, $6, $7, $8)",
                id, product, lot, type, q, ref_type, ref_id, at);
    }
};

TEST_F(StockConsumption, LaterDocumentsThatOnlyThisPurchaseCovered) {
    auto tx = pool_->begin();
    // Lot L1: 10 bought, then sales of 4 and 2 + 1 (one order, two movements) and a return of 1.
    move(tx, "a1", "p1", "L1", "in", 10, "purchase", "po1", 0);
    // Without the 10 bought, each of these outflows is fully uncovered: 4, 2, 1 and 1, together 8
    // of the 10.
    move(tx, "a2", "p1", "L1", "out", 4, "sale", "so1", 0);
    move(tx, "a3", "p1", "L1", "out", 2, "sale", "so2", 0);
    // Second movement of the same order; it must join the first into one consumer with 3.
    move(tx, "a4", "p1", "L1", "out", 1, "sale", "so2", 0);
    move(tx, "a5", "p1", "L1", "out", 1, "purchase_return", "pr1", 0);
    // No lot: opening stock 5 and the purchase's 4 (a NULL and a blank serial are one stock),
    // then a deleted sale order taking 7 and an unlisted entry taking 1.
    move(tx, "b1", "p1", std::nullopt, "in", 5, "opening", "op1", 0);
    // The purchase's 4 is split over a NULL and a blank serial, so the expected inbound of 4 is
    // reached only if both count as one lot.
    move(tx, "b2", "p1", std::nullopt, "in", 3, "purchase", "po1", 0);
    move(tx, "b3", "p1", "", "in", 1, "purchase", "po1", 0);
    // The opening 5 covers part of this 7 and leaves 2 uncovered; the next entry adds 1 more, so 3
    // of the purchase's 4 are consumed. Neither document has a row, so both keep the dates given
    // here.
    move(tx, "b4", "p1", std::nullopt, "out", 7, "sale", "so-gone", kConsumptionMar5 + 4 * kDay);
    move(tx, "b5", "p1", std::nullopt, "out", 1, "manual_fix", "x1", kConsumptionMar5 + 5 * kDay);
    // Lot L2: another purchase covers the sale on its own.
    move(tx, "c1", "p1", "L2", "in", 5, "purchase", "po-other", kConsumptionMar5 - kDay);
    // Without po1 the lot still runs 5, 0 and never falls short, so it is listed with no
    // consumers.
    move(tx, "c2", "p1", "L2", "in", 5, "purchase", "po1", 0);
    move(tx, "c3", "p1", "L2", "out", 5, "sale", "so1", 0);
    // p2 was already 5 short; taking the purchase away leaves the sale 15 uncovered, but the
    // purchase only ever brought in 10.
    move(tx, "d1", "p2", std::nullopt, "in", 10, "purchase", "po1", 0);
    // With the purchase the balance ends at 10 - 15 = -5. The consumer shows the full 15, while
    // the lot's consumed quantity stops at the 10 received.
    move(tx, "d2", "p2", std::nullopt, "out", 15, "sale", "so1", 0);
    // Outflows of the examined document itself are not consumers.
    move(tx, "e1", "p2", "L9", "in", 2, "purchase", "po1", 0);
    // Both movements belong to po1 and drop out together, leaving an empty ledger: 2 received, 0
    // consumed.
    move(tx, "e2", "p2", "L9", "out", 2, "purchase", "po1", 0);

    // Dates of so1, so2 and pr1. The movements were written with 0, so finding these dates in the
    // result shows that they come from the documents.
    const std::int64_t d1 = kConsumptionMar5 + kDay, d2 = kConsumptionMar5 + 2 * kDay, d3 = kConsumptionMar5 + 3 * kDay;
    // Lots are expected in key order, where the empty lot sorts before L1, and consumers in the
    // order they first fell short. The quantities are small whole numbers, so exact comparison of
    // doubles holds.
    std::vector<LotConsumption> expected{
        {"p1",
         "w1",
         "",
         "Bao",
         {{"sale", "so-gone", "so-gone", kConsumptionMar5 + 4 * kDay, 2, "đơn bán"},
          {"manual_fix", "x1", "x1", kConsumptionMar5 + 5 * kDay, 1, "manual_fix"}},
         4,
         3},
        {"p1",
         "w1",
         "L1",
         "Bao",
         {{"sale", "so1", "BH1", d1, 4, "đơn bán"},
          {"sale", "so2", "BH2", d2, 3, "đơn bán"},
          {"purchase_return", "pr1", "TP1", d3, 1, "phiếu trả hàng NCC"}},
         10,
         8},
        {"p1", "w1", "L2", "Bao", {}, 5, 0},
        {"p2", "w1", "", "Gói", {{"sale", "so1", "BH1", d1, 15, "đơn bán"}}, 10, 10},
        {"p2", "w1", "L9", "Gói", {}, 2, 0},
    };
    EXPECT_EQ(document_stock_consumption(tx, "purchase", "po1"), expected);
    // An id without movements gives an empty list, not an error.
    EXPECT_EQ(document_stock_consumption(tx, "purchase", "po-none"), std::vector<LotConsumption>{});
}

TEST_F(StockConsumption, FailedInboundReadIsAnInternalError) {
    auto tx = pool_->begin();
    EXPECT_THROW(tx.exec("SELECT 1/0"), db::Error);
    // The failed statement has aborted the transaction, so the first read fails too. It must not
    // come back as an empty list, which would say that nothing was consumed.
    const auto answer = test::failure_answer([&] { document_stock_consumption(tx, "purchase", "po1"); });
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, test::kInternalErrorBody);
}

TEST(ConsumptionJson, SharesConsumptionOverLinesInOrder) {
    // The first lot has 8 consumed to spread over several lines, the second holds a NaN that must
    // be written as null, and the third leaves 1 for a line in a larger unit.
    std::vector<LotConsumption> lots{
        {"p1",
         "w1",
         "L1",
         "Bao",
         {{"sale", "so1", "BH1", 1709658000, 5, "đơn bán"}, {"manual_fix", "x1", "x1", 0, 3, "manual_fix"}},
         12,
         8},
        {"p2", "w1", "", "Gói", {}, 4, std::numeric_limits<double>::quiet_NaN()},
        {"p3", "w1", "", "Hộp", {}, 2, 1},
    };
    std::vector<ConsumptionLine> lines{
        {"i1", "p1", "w1", "L1", 6, 1},  // takes its 6
        {"i2", "p1", "w1", "L1", 6, 2},  // takes the 2 left: 1 in its own unit
        {"i3", "p1", "w1", "L1", 6, 1},  // nothing left
        {"i4", "p1", "w1", "L9", 5, 1},  // a lot the document did not bring in
        {"i5", "p3", "w1", "", -2, 1},   // negative quantity takes nothing
        {"i6", "p3", "w1", "", 4, 3},    // 1 base unit of a unit of 3: rounded up
    };
    std::string out;
    // The whole text is compared, which pins member order and number format (8.0, not 8) as well
    // as the values.
    core::write_json(out, consumption_json(lots, lines));
    EXPECT_EQ(
        out,
        R"({"consumed":true,"keys":[)"
        R"({"base_unit":"Bao","consumed_base":8.0,"consumers":[)"
        R"({"date":1709658000,"doc_type":"sale","id":"so1","label":"đơn bán","no":"BH1","qty":5.0},)"
        R"({"date":0,"doc_type":"manual_fix","id":"x1","label":"manual_fix","no":"x1","qty":3.0}],)"
        R"("inbound_base":12.0,"lot_serial":"L1","product_id":"p1","warehouse_id":"w1"},)"
        R"({"base_unit":"Gói","consumed_base":null,"consumers":[],"inbound_base":4.0,"lot_serial":"","product_id":"p2","warehouse_id":"w1"},)"
        R"({"base_unit":"Hộp","consumed_base":1.0,"consumers":[],"inbound_base":2.0,"lot_serial":"","product_id":"p3","warehouse_id":"w1"}],)"
        R"("lines":[)"
        R"({"consumed":6.0,"consumed_base":6.0,"item_id":"i1","lot_serial":"L1","product_id":"p1","warehouse_id":"w1"},)"
        R"({"consumed":1.0,"consumed_base":2.0,"item_id":"i2","lot_serial":"L1","product_id":"p1","warehouse_id":"w1"},)"
        R"({"consumed":0.0,"consumed_base":0.0,"item_id":"i3","lot_serial":"L1","product_id":"p1","warehouse_id":"w1"},)"
        R"({"consumed":0.0,"consumed_base":0.0,"item_id":"i4","lot_serial":"L9","product_id":"p1","warehouse_id":"w1"},)"
        R"({"consumed":0.0,"consumed_base":0.0,"item_id":"i5","lot_serial":"","product_id":"p3","warehouse_id":"w1"},)"
        R"({"consumed":0.334,"consumed_base":1.0,"item_id":"i6","lot_serial":"","product_id":"p3","warehouse_id":"w1"}],)"
        R"("refs":[)"
        R"({"date":1709658000,"doc_type":"sale","id":"so1","label":"đơn bán","no":"BH1","product_id":"p1","qty":5.0,"unit":"Bao","warehouse_id":"w1"},)"
        R"({"date":0,"doc_type":"manual_fix","id":"x1","label":"manual_fix","no":"x1","product_id":"p1","qty":3.0,"unit":"Bao","warehouse_id":"w1"}]})");
}

TEST(ConsumptionJson, LineConsumedInItsOwnUnit) {
    struct Case {
        // Traced: 1 / 3 gives 333.33 thousandths, rounded up to 334. For 4.03 the product lies
        // just above 4030, and the slack of 1e-6 brings it back under before rounding up. 0.0004
        // is 0.4 thousandths and becomes a full one. Factors of 0 and -4 both act as 1.
        double consumed_base, base_qty, unit_factor, consumed;
    } cases[] = {
        {1, 4, 3, 0.334},                  // never understated
        {4.03, 5, 1, 4.03},                // 4.03 * 1000 is a hair above 4030 in binary
        {3.3, 5, 3, 1.1},   {2, 2, 0, 2},  // no usable factor: base units
        {2, 2, -4, 2},      {0.0004, 1, 1, 0.001},
    };
    for (const auto& c : cases) {
        // One lot and one line, so the share is the smaller of the consumed quantity and the
        // line's quantity.
        auto answer = consumption_json({{"p", "w", "", "Bao", {}, 10, c.consumed_base}},
                                       {{"i", "p", "w", "", c.base_qty, c.unit_factor}});
        // Exact equality is sound here: a whole number of thousandths divided by 1000 is the
        // double nearest to the decimal, which is also what the literal denotes.
        EXPECT_EQ(answer.at("lines").as_array().at(0).as_object().at("consumed").as_double(), c.consumed)
            << c.consumed_base << " / " << c.unit_factor;
    }
}

TEST(ConsumptionJson, ConsumedOnlyAboveTheTolerance) {
    // The comparison is strict, so exactly 0.000001 does not count as consumed. In the last case
    // the second lot alone sets the flag.
    struct Case {
        std::vector<double> consumed_base;
        bool consumed;
    } cases[] = {
        {{}, false},
        {{0.000001, 0}, false},
        {{0, 0.0000011}, true},
    };
    for (const auto& c : cases) {
        std::vector<LotConsumption> lots;
        // These lots all share one key, which does no harm because no lines are passed and the
        // flag looks at each lot by itself.
        for (double q : c.consumed_base) lots.push_back({"p", "w", "", "Bao", {}, 1, q});
        EXPECT_EQ(consumption_json(lots, {}).at("consumed").as_bool(), c.consumed) << c.consumed_base.size();
    }
}

}  // namespace
}  // namespace mervane::checks
