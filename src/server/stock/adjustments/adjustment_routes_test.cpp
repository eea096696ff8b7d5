// Stocktakes through the whole router and the rules under them: the local
// end of day, the surplus cost rule, what a count posts, the on-hand lookup
// and cost proposal with and without the finance right, and two updates of
// one stocktake at once.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <future>
#include <limits>

#include "documents/stock_locks/stock_locks.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/cost_replay/stock_as_of.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::stock_adjustments_api::test {
namespace {

using mervane::test::kStockDay;
using mervane::test::parse;
using mervane::test::StockShop;
using mervane::test::str;

struct CountShop : StockShop {
    explicit CountShop(const std::string& db) : StockShop(db) {
        exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at) VALUES"
             " ('sales', 'ops.adjustments', true, true, true, true, 0)");
    }
    // A purchase receipt movement into the warehouse, dated by its order.
    void purchase(const std::string& id, const std::string& product, const std::string& warehouse, double qty,
                  double cost, std::int64_t date) {
        auto c = api.pool->acquire();
        c.exec("INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('ncc', 'NCC', 'NCC', 0, 0)"
               " ON CONFLICT DO NOTHING");
        mervane::test::add_purchase_order(c, {.id = id, .partner_id = "ncc", .date = date, .total = 0});
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
               " ref_type, ref_id, created_at) VALUES ($1, $2, $3, 'in', $4, $5, 'purchase', $6, 1)",
               "mv-" + id, product, warehouse, qty, cost, id);
        cost_replay::recompute_stock_cost(c, product, warehouse, std::nullopt);
    }
};

std::string count_body(const std::string& items, std::int64_t date = kStockDay) {
    return fmt::format(R"({{"warehouse_id":"wa","adjust_date":{},"items":[{}]}})", date, items);
}
std::string count_line(const std::string& product, double qty, const std::string& extra = "") {
    return fmt::format(R"({{"product_id":"{}","actual_qty":{}{}}})", product, qty, extra);
}

TEST(StockAsOf, EndOfLocalDay) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t t;
        std::optional<std::int64_t> end;
    };
    const Case cases[] = {
        {1'700'000'000, 1'700'067'599},
        {1'700'067'599, 1'700'067'599},  // the last second is its own day's end
        {1'700'067'600, 1'700'153'999},  // the first second of the next local day
        {0, 61'199},
        {-25'200, 61'199},   // midnight at UTC+7 of 1 January 1970
        {-25'201, -25'201},  // one second earlier: the day before ends there
        {-1'000'000, -975'601},
        {kMax, std::nullopt},
        {kMax - 25'199, std::nullopt},
        {kMin, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cost_replay::end_of_local_day(c.t), c.end) << c.t;
}

TEST(StockAsOf, SurplusCostRule) {
    using cost_replay::SurplusCostSource;
    struct Case {
        bool setting;
        double qty, avg, last, fallback;
        double cost;
        SurplusCostSource source;
    };
    const Case cases[] = {
        {true, 0, 0, 12000, 5, 12000, SurplusCostSource::last_purchase},
        {true, 1e-9, 800, 12000, 5, 12000, SurplusCostSource::last_purchase},
        {true, 0, 800, 0, 5, 800, SurplusCostSource::avg_cost},
        {true, 0, 0, 0, 5, 5, SurplusCostSource::fallback},
        {true, 3, 9500, 12000, 5, 9500, SurplusCostSource::avg_cost},  // stock on hand ignores the setting
        {true, 3, 0, 12000, 5, 5, SurplusCostSource::fallback},
        {false, 0, 0, 12000, 7, 7, SurplusCostSource::fallback},
        {false, 0, 0, 12000, 0, 0, SurplusCostSource::fallback},
        {true, -2, 0, 12000, 5, 12000, SurplusCostSource::last_purchase},
    };
    for (const auto& c : cases) {
        struct Reads {
            double last, fallback;
            int calls = 0;
        } reads{c.last, c.fallback};
        cost_replay::SurplusCostReads r;
        r.ctx = &reads;
        r.last_purchase = [](void* p) {
            auto& x = *static_cast<Reads*>(p);
            ++x.calls;
            return x.last;
        };
        r.fallback = [](void* p) {
            auto& x = *static_cast<Reads*>(p);
            ++x.calls;
            return x.fallback;
        };
        const auto got = cost_replay::choose_surplus_cost(c.setting, {c.qty, c.avg}, r);
        EXPECT_EQ(got.unit_cost, c.cost) << c.qty << "/" << c.avg;
        EXPECT_EQ(got.source, c.source) << c.qty << "/" << c.avg;
    }
}

TEST(StockCountRoutes, ACountPostsTheDifferenceAtTheRightCost) {
    CountShop shop("count_post");
    shop.stock("p1", "wa", 5, 1000);
    shop.purchase("po1", "p2", "wb", 1, 12000, kStockDay - 86400);
    shop.purchase("po2", "p2", "wb", 1, 15000, kStockDay + 86400);  // after the count's day: not looked at
    shop.exec("DELETE FROM inventory WHERE product_id = 'p2'");     // nothing of p2 on the books in wa
    auto r = shop.owner("POST", "/api/stock-adjustments",
                        count_body(count_line("p1", 0) + "," + count_line("p2", 2) + "," + count_line("p2", 3)));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(str(parse(r).at("data"), "adjust_no").starts_with("KK-202503-"));
    EXPECT_EQ(shop.text("SELECT string_agg(product_id || ':' || system_qty || ':' || diff_qty || ':' || unit_cost, ','"
                        " ORDER BY id) FROM stock_adjustment_items"),
              "p1:5:-5:1000,p2:0:2:12000,p2:2:1:12000");
    EXPECT_EQ(shop.on_hand("p1", "wa"), 0);
    EXPECT_EQ(shop.on_hand("p2", "wa"), 3);
    const std::string id = str(parse(r).at("data"), "id");
    const auto detail = parse(shop.as("clerk", "GET", "/api/stock-adjustments/" + id)).at("data");
    // The detail sets no line order.
    for (const auto& line : detail.at("items").as_array()) {
        EXPECT_TRUE(line.at("unit_cost").is_null());
        if (str(line, "product_id") == "p1") {
            EXPECT_EQ(line.at("diff_qty").as_double(), -5);
        }
    }
    auto refused = shop.owner("POST", "/api/stock-adjustments", count_body(count_line("p1", 1, R"(,"unit_cost":-1)")));
    EXPECT_EQ(str(parse(refused), "error"), "Đơn giá vốn phần kiểm kê thừa không được âm");
    auto negative = shop.owner("POST", "/api/stock-adjustments", count_body(count_line("p1", -1)));
    EXPECT_EQ(str(parse(negative), "error"), "Số lượng thực đếm không được âm");
}

TEST(StockCountRoutes, OnHandAndCostProposalHideCostsWithoutTheFinanceRight) {
    CountShop shop("count_on_hand");
    shop.stock("p1", "wa", 5, 10, "L1");
    shop.stock("p1", "wa", 3, 9500);
    auto own =
        parse(shop.owner("GET", fmt::format("/api/stock-adjustments?on_hand_warehouse_id=wa&as_of={}", kStockDay)));
    EXPECT_EQ(own.at("as_of").as_int64(), *cost_replay::end_of_local_day(kStockDay));
    ASSERT_EQ(own.at("data").as_array().size(), 1u);
    EXPECT_EQ(own.at("data").at(0).at("quantity").as_double(), 8);
    EXPECT_EQ(own.at("data").at(0).at("lots").as_array().size(), 2u);
    auto clerk = parse(shop.as("clerk", "GET", "/api/stock-adjustments?on_hand_warehouse_id=wa"));
    EXPECT_TRUE(clerk.at("data").at(0).at("avg_cost").is_null());
    EXPECT_TRUE(clerk.at("data").at(0).at("lots").at(0).at("avg_cost").is_null());
    auto overflow = shop.owner("GET", "/api/stock-adjustments?on_hand_warehouse_id=wa&as_of=9223372036854775807");
    EXPECT_EQ(overflow.status, 400);
    EXPECT_EQ(str(parse(overflow), "error"), "Ngày chứng từ không hợp lệ");

    auto cost =
        parse(shop.owner("GET", "/api/stock-adjustments/suggest-cost?product_id=p1&warehouse_id=wa")).at("data");
    EXPECT_EQ(cost.at("unit_cost").as_double(), 9500);
    EXPECT_EQ(str(cost, "source"), "avg_cost");
    EXPECT_EQ(cost.at("system_qty").as_double(), 3);
    auto hidden = parse(shop.as("clerk", "GET",
                                "/api/stock-adjustments/suggest-cost?product_id=p1&warehouse_id=wa&lot_serial=%20"))
                      .at("data");
    EXPECT_TRUE(hidden.at("unit_cost").is_null());
    EXPECT_EQ(str(hidden, "source"), "avg_cost");
    auto missing = shop.owner("GET", "/api/stock-adjustments/suggest-cost?product_id=p1");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `warehouse_id`");
}

// Another update moved the stocktake onto another product and committed while
// this one waited for the stock it had read: refused, not half applied.
// The on-hand read from the warehouse's month set and the movements after it
// is the replay of every movement, to the byte, after each kind of change
// under the set: a movement back-dated into it, one deleted, one moved from
// after the set into it, one of another warehouse. Each change is made after
// the set exists (the read then replays the changed products whole), and the
// next read fills them back into the set.
TEST(StockCountRoutes, OnHandFromTheMonthSetIsTheWholeReplay) {
    CountShop shop("count_on_hand_sets");
    constexpr std::int64_t kFeb10 = 1'739'163'600, kMar10 = 1'741'582'800, kApr10 = 1'744'261'200;
    // Movements without a document take their creation time as their date.
    auto move = [&](const std::string& id, const std::string& product, const std::string& warehouse,
                    const std::optional<std::string>& lot, const std::string& type, double qty, double cost,
                    std::int64_t at) {
        shop.api.pool->acquire().exec(
            "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity,"
            " unit_cost, ref_type, ref_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, 'seed', $1, $8)",
            id, product, warehouse, lot, type, qty, cost, at);
    };
    move("m1", "p1", "wa", std::nullopt, "in", 10, 100, kFeb10);
    move("m2", "p1", "wa", std::nullopt, "out", 4, 0, kFeb10 + 60);
    move("m3", "p1", "wa", std::nullopt, "in", 6, 200, kMar10);
    move("m4", "p1", "wa", std::nullopt, "out", 12, 0, kMar10 + 60);  // empty: the next receipt sets the average
    move("m5", "p1", "wa", std::nullopt, "in", 5, 90, kApr10);
    move("m6", "p1", "wa", "L1", "in", 3, 50, kFeb10);
    move("m7", "p1", "wa", "L1", "out", 1, 0, kMar10);
    move("m8", "p2", "wa", std::nullopt, "in", 7, 30, kMar10);
    move("m9", "p2", "wa", std::nullopt, "in", 2, 45, kApr10 + 60);
    const std::string target = fmt::format("/api/stock-adjustments?on_hand_warehouse_id=wa&as_of={}", kApr10 + 3600);
    auto sets_of_wa = [&] {
        return shop.api.pool->acquire()
            .query_one("SELECT COUNT(*) FROM stock_checkpoint_months WHERE scope = 'on_hand:wa'")
            .get<std::int64_t>(0);
    };
    // A stock writer in flight (the ledger key held shared): no set is made
    // or filled in while it lasts.
    auto while_writing = [&](const std::function<std::string()>& read) {
        auto held = shop.api.pool->begin();
        held.exec("SELECT pg_advisory_xact_lock_shared(hashtextextended($1, 7432))",
                  std::string(stock_locks::kLedgerLockText));
        auto body = read();
        held.commit();
        return body;
    };
    // With every set gone, and the set the read would make taken while it
    // is read (as a month change takes it), the read replays every movement.
    auto whole = [&] {
        shop.exec("DELETE FROM stock_checkpoints; DELETE FROM stock_checkpoint_months");
        checkpoints::on_set_snapshot_read(
            [&] { shop.exec("DELETE FROM stock_checkpoint_months WHERE scope LIKE 'building:%'"); });
        auto body = shop.owner("GET", target).body;
        checkpoints::on_set_snapshot_read({});
        EXPECT_EQ(sets_of_wa(), 0);
        return body;
    };
    auto stale_of_wa = [&] {
        return shop.api.pool->acquire()
            .query_one("SELECT COUNT(*) FROM stock_checkpoint_stale WHERE scope = 'on_hand:wa'")
            .get<std::int64_t>(0);
    };
    auto first = parse(shop.owner("GET", target)).at("data").as_array();
    EXPECT_EQ(sets_of_wa(), 1);
    // p1: 5 at 90 without a lot (the March receipt emptied), 2 at 50 in L1; p2: 9 at (210 + 90) / 9.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].at("quantity").as_double(), 7);
    ASSERT_EQ(first[0].at("lots").as_array().size(), 2u);
    EXPECT_TRUE(first[0].at("lots").at(0).at("lot_serial").is_null());
    EXPECT_EQ(first[0].at("lots").at(0).at("avg_cost").as_double(), 90);
    EXPECT_EQ(first[0].at("lots").at(1).at("avg_cost").as_double(), 50);
    EXPECT_EQ(first[1].at("quantity").as_double(), 9);
    EXPECT_EQ(shop.owner("GET", target).body, whole());

    struct Change {
        const char* name;
        const char* sql;
    };
    const Change changes[] = {
        {"a receipt back-dated into the set",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id,"
         " movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES ('m10', 'p1', 'wa', 'in', 3, 70,"
         " 'seed', 'm10', 1739250000)"},
        {"a movement under the set deleted", "DELETE FROM inventory_movements WHERE id = 'm7'"},
        {"a movement after the set moved into it",
         "UPDATE inventory_movements SET created_at = 1739170000 WHERE id = 'm9'"},
        {"a movement of another warehouse",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id,"
         " movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES ('m11', 'p2', 'wb', 'in', 4, 10,"
         " 'seed', 'm11', 1739170000)"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        (void)shop.owner("GET", target);  // makes the set
        ASSERT_EQ(sets_of_wa(), 1);
        shop.exec(c.sql);
        EXPECT_EQ(stale_of_wa(), 1);
        // The set without the changed product, which is replayed whole.
        const std::string from_set = while_writing([&] { return shop.owner("GET", target).body; });
        // The set with the product filled back in.
        const std::string refilled = shop.owner("GET", target).body;
        EXPECT_EQ(stale_of_wa(), 0);
        const std::string replayed = whole();
        EXPECT_EQ(from_set, replayed);
        EXPECT_EQ(refilled, replayed);
    }
}

TEST(StockCountConcurrency, TwoUpdatesOfOneStocktake) {
    CountShop shop("count_race");
    shop.stock("p1", "wa", 5);
    shop.stock("p2", "wa", 5);
    auto r = shop.owner("POST", "/api/stock-adjustments", count_body(count_line("p1", 4)));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = str(parse(r).at("data"), "id");
    auto held = shop.api.pool->begin();
    stock_locks::lock_inventory_keys(held, {core::StockKey{"p1", "wa"}, core::StockKey{"p2", "wa"}});
    held.exec("UPDATE stock_adjustment_items SET product_id = 'p2' WHERE adjust_id = $1", id);
    held.exec("UPDATE inventory_movements SET product_id = 'p2' WHERE ref_id = $1", id);
    held.exec("UPDATE stock_adjustments SET updated_at = created_at + 1 WHERE id = $1", id);
    cost_replay::recompute_stock_cost(held, "p1", "wa", std::nullopt);
    cost_replay::recompute_stock_cost(held, "p2", "wa", std::nullopt);
    auto second = std::async(std::launch::async, [&shop, &id] {
        return shop.owner("PUT", "/api/stock-adjustments/" + id, count_body(count_line("p1", 3)));
    });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    held.commit();
    auto u = second.get();
    EXPECT_EQ(u.status, 409) << u.body;
    EXPECT_EQ(str(parse(u), "error"), "Phiếu kiểm kê vừa được người khác sửa — tải lại rồi sửa lại.");
    EXPECT_EQ(shop.on_hand("p1", "wa"), 5);
    EXPECT_EQ(shop.on_hand("p2", "wa"), 4);
    // Asked again, the update takes p2's count back and counts p1.
    auto again = shop.owner("PUT", "/api/stock-adjustments/" + id, count_body(count_line("p1", 3)));
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(shop.on_hand("p1", "wa"), 3);
    EXPECT_EQ(shop.on_hand("p2", "wa"), 5);
    auto del = shop.owner("DELETE", "/api/stock-adjustments/" + id);
    EXPECT_EQ(del.body, R"({"data":{"deleted":true}})");
    EXPECT_EQ(shop.on_hand("p1", "wa"), 5);
}

}  // namespace
}  // namespace mervane::handlers::stock_adjustments_api::test
