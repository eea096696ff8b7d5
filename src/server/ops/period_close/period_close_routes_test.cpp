// Closing and reopening months through the real router: refusals that write
// nothing, the snapshot, the monthly average, the list, and a close racing
// the stock documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include <boost/json/serialize.hpp>

#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "ops/period_close/handlers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/session.hpp"
#include "platform/http/error_response.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/random_shop_ledger.hpp"

namespace mervane::handlers::period_locks_api {
namespace {

using test::parse;

constexpr std::int64_t kFeb10 = 1'739'120'400;  // 2025-02-10 00:00 at UTC+7
constexpr std::int64_t kMar10 = 1'741'539'600;  // 2025-03-10 00:00 at UTC+7
constexpr std::int64_t kApr10 = 1'744'218'000;  // 2025-04-10 00:00 at UTC+7

struct CloseShop {
    explicit CloseShop(const std::string& name) : api(name) {
        api.add_user("own", "own", std::nullopt, "pw-123456", "owner");
        api.add_user("own2", "own2", std::nullopt, "pw-123456", "owner");
        api.add_user("kt", "kt", std::nullopt, "pw-123456", "ketoan");
        auto c = api.pool->acquire();
        c.exec_script(
            "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'SP1', 'Gạo', 1, 1), "
            "('p2', 'SP2', 'Muối', 1, 1), ('p3', 'SP3', 'Sữa', 1, 1);"
            "UPDATE products SET track_lot_serial = TRUE WHERE id = 'p3';"
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho 1', 1, 1), "
            "('w2', 'K2', 'Kho 2', 1, 1), ('w3', 'K3', 'Kho 3', 1, 1);"
            "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Khách', 1, 1);"
            "INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('s1', 'NCC1', 'Nhà', 1, 1);"
            // The right to add under admin.period_lock passes the route guard,
            // the view right the handler asks for is missing.
            "INSERT INTO role_permissions (role, feature, allowed, can_add, updated_at) VALUES "
            "('ketoan', 'admin.period_lock', FALSE, TRUE, 0);");
    }
    http::Response close(const std::string& body, const std::string& who = "own") const {
        return api.as_caller(who, "POST", "/api/period-locks/lock", body);
    }
    http::Response reopen(const std::string& body, const std::string& who = "own") const {
        return api.as_caller(who, "POST", "/api/period-locks/unlock", body);
    }
    void move(const std::string& id, const std::string& p, const std::string& w, const std::optional<std::string>& lot,
              const std::string& type, double q, double cost, const std::string& ref_type, const std::string& ref_id,
              std::int64_t at) {
        api.pool->acquire().exec(
            "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
            "unit_cost, ref_type, ref_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
            id, p, w, lot, type, q, cost, ref_type, ref_id, at);
    }
    void purchase(const std::string& id, std::int64_t date) {
        api.pool->acquire().exec(
            "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at) "
            "VALUES ($1, $1, $2, 's1', 'w1', $2, $2)",
            id, date);
    }
    void sale(const std::string& id, std::int64_t date) {
        api.pool->acquire().exec(
            "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at) "
            "VALUES ($1, $1, $2, 'c1', 'w1', $2, $2)",
            id, date);
    }
    void line(const std::string& id, const std::string& order, const std::string& p, const std::string& w, double q,
              double cost, const std::optional<std::string>& lot = std::nullopt) {
        api.pool->acquire().exec(
            "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total, "
            "cost_price, lot_serial, warehouse_id) VALUES ($1, $2, $3, 'Cái', $4, 1, 1, $5, $6, $7)",
            id, order, p, q, cost, lot, w);
    }
    void setting(const std::string& key, const std::string& value) {
        api.pool->acquire().exec(
            "INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, 0) ON CONFLICT (key) DO UPDATE SET "
            "value = $2",
            key, value);
    }
    std::int64_t count(const std::string& sql) { return api.count(sql); }
    // The handler without the route guard in front, as the caller's token reaches it.
    template <class Handler>
    http::Response direct(Handler handler, const std::string& body, const std::string& who) const {
        http::Request req;
        req.method = "POST";
        req.headers = {{"content-type", "application/json"},
                       {"authorization", "Bearer " + api.token_for(who, who, "sales")}};
        req.body = body;
        try {
            return handler(state::AppState{api.pool, api.key}, req);
        } catch (const core::AppError& e) {
            return http::app_error_response(e);
        }
    }
    double number(const std::string& sql) { return api.pool->acquire().query_one(sql).get<double>(0); }
    test::ApiFixture api;
};

std::string fmt_close(int year, int month) {
    return "{\"year\":" + std::to_string(year) + ",\"month\":" + std::to_string(month) + "}";
}

TEST(PeriodClose, RefusalsWriteNothing) {
    CloseShop shop("period_close_refusals");
    const std::string bad = test::error_body("Năm/tháng không hợp lệ");
    const std::vector<std::string> bodies = {
        "[]",
        "\"2025-03\"",
        R"({"year":2025})",
        R"({"month":3})",
        R"({"year":"2025","month":3})",
        R"({"year":2025,"month":"3"})",
        R"({"year":2025.0,"month":3})",
        R"({"year":2025,"month":3.5})",
        R"({"year":2025,"month":0})",
        R"({"year":2025,"month":13})",
        R"({"year":1999,"month":12})",
        // Low 32 bits of these are 2025 and 3: they must not close March 2025.
        R"({"year":4294969321,"month":3})",
        R"({"year":2025,"month":4294967299})",
        R"({"year":18446744073709551615,"month":3})",
        R"({"year":-9223372036854775808,"month":3})",
        // Beyond the calendar.
        R"({"year":2147483647,"month":12})",
    };
    for (const auto& body : bodies) {
        auto r = shop.close(body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(r.body, bad) << body;
    }
    auto r = shop.close(R"({"year":2025,"month":3)");
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(r.body.starts_with("Failed to parse the request body as JSON: ")) << r.body;

    // The route guard refuses a role without the right; the handler's own
    // check refuses a caller whose view right is missing.
    EXPECT_EQ(shop.close(R"({"year":2025,"month":3})", "kt").status, 403);
    r = shop.direct(close_period, R"({"year":2025,"month":3})", "kt");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, test::error_body("Bạn chưa được cấp quyền \\\"Khoá sổ\\\" nên không khoá kỳ được. Liên hệ chủ "
                                       "cửa hàng."));
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM period_locks"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM period_inventory_snapshot"), 0);

    // The reopening takes any pair; out-of-range members read as 0 and match nothing.
    ASSERT_EQ(shop.close(R"({"year":2025,"month":3})").status, 200);
    r = shop.direct(reopen_period, R"({"year":2025,"month":3})", "kt");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, test::error_body("Bạn chưa được cấp quyền \\\"Khoá sổ\\\" nên không mở khoá kỳ được. Liên hệ chủ "
                                       "cửa hàng."));
    for (const std::string body : {R"({"year":4294969321,"month":3})", R"({"month":3})", R"(null)"}) {
        r = shop.reopen(body);
        EXPECT_EQ(r.status, 200) << body;
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM period_locks WHERE period_year = 2025 AND period_month = 3"), 1)
            << body;
    }
    r = shop.reopen(R"({"year":4294969321,"month":3})");
    EXPECT_EQ(r.body, R"({"data":{"month":3,"unlocked":true,"year":0}})");
}

TEST(PeriodClose, SnapshotOfTheMonthAndClosingAgain) {
    CloseShop shop("period_close_snapshot");
    shop.move("m1", "p1", "w1", std::nullopt, "in", 10, 100, "manual", "d1", kFeb10);
    shop.move("m2", "p1", "w2", std::nullopt, "out", 2, 0, "manual", "d2", kFeb10);     // negative stock stays
    shop.move("m3", "p2", "w1", std::nullopt, "in", 1e-10, 5, "manual", "d3", kFeb10);  // dust: no row
    shop.move("m4", "p3", "w1", "L1", "in", 4, 50, "manual", "d4", kFeb10);
    shop.move("m5", "p1", "w1", std::nullopt, "in", 10, 200, "manual", "d5", kMar10);  // after February

    auto r = shop.close(R"({"year":2025,"month":2})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"data":{"locked":true,"month":2,"year":2025}})");
    auto snap = [&] {
        std::vector<std::string> rows;
        for (const auto& row : shop.api.pool->acquire().query(
                 "SELECT product_id || '/' || warehouse_id || '/' || COALESCE(lot_serial, 'NULL') || ' ' || "
                 "quantity::TEXT || ' @ ' || avg_cost::TEXT FROM period_inventory_snapshot WHERE period_year = 2025 "
                 "AND period_month = 2 ORDER BY 1"))
            rows.push_back(row.get<std::string>(0));
        return rows;
    };
    const std::vector<std::string> want = {"p1/w1/NULL 10 @ 100", "p1/w2/NULL -2 @ 0", "p3/w1/L1 4 @ 50"};
    EXPECT_EQ(snap(), want);
    auto first = shop.api.pool->acquire().query_one(
        "SELECT id, locked_by FROM period_locks WHERE period_year = 2025 AND period_month = 2");

    // Closing again: the same lock row, the new user, the snapshot replaced
    // (not doubled, and not anchored on itself).
    shop.move("m6", "p1", "w1", std::nullopt, "out", 4, 0, "manual", "d6", kFeb10 + 60);
    r = shop.close(R"({"year":2025,"month":2})", "own2");
    ASSERT_EQ(r.status, 200) << r.body;
    auto again = shop.api.pool->acquire().query_one(
        "SELECT id, locked_by FROM period_locks WHERE period_year = 2025 AND period_month = 2");
    EXPECT_EQ(again.get<std::string>(0), first.get<std::string>(0));
    EXPECT_EQ(first.get<std::string>(1), "own");
    EXPECT_EQ(again.get<std::string>(1), "own2");
    const std::vector<std::string> want_again = {"p1/w1/NULL 6 @ 100", "p1/w2/NULL -2 @ 0", "p3/w1/L1 4 @ 50"};
    EXPECT_EQ(snap(), want_again);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM period_locks"), 1);

    // The list: newest first, at most 36, with the closer's name.
    for (int m = 1; m <= 12; ++m)
        for (int y : {2022, 2023, 2024}) ASSERT_EQ(shop.close(fmt_close(y, m)).status, 200);
    auto list = parse(shop.api.as_caller("own", "GET", "/api/period-locks")).at("data").as_array();
    ASSERT_EQ(list.size(), 36u);
    EXPECT_EQ(boost::json::serialize(list[0]),
              R"({"locked_at":)" + std::to_string(list[0].at("locked_at").as_int64()) +
                  R"(,"locked_by":"own2","locked_by_name":"Người own2","month":2,"year":2025})");
    EXPECT_EQ(list[1].at("year").as_int64(), 2024);
    EXPECT_EQ(list[1].at("month").as_int64(), 12);
    EXPECT_EQ(list[35].at("year").as_int64(), 2022);
    EXPECT_EQ(list[35].at("month").as_int64(), 2);

    // Reopening March of a year while April stays closed.
    ASSERT_EQ(shop.reopen(R"({"year":2024,"month":3})").status, 200);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM period_locks WHERE period_year = 2024 AND period_month IN (3, 4)"), 1);
}

TEST(PeriodClose, MonthlyAveragePerWarehouseAndCompanyWide) {
    struct ScopeCase {
        std::string scope;
        double w1_average;  // what the month's w1 lines, movements and snapshot get
        double w2_average;
    };
    // w1: 10 at 100 before March, 30 at 120 bought in March: 4600 / 40 = 115.
    // w2: 10 at 200 before March, nothing bought. Company-wide: (1000 + 2000
    // + 3600) / 50 = 132 for both.
    const std::vector<ScopeCase> cases = {{"warehouse", 115, 200}, {"company", 132, 132}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        CloseShop shop("period_close_monthly_" + c.scope);
        shop.setting("cost_method", " monthly ");
        shop.setting("cost_scope", c.scope);
        shop.purchase("po0", kFeb10);
        shop.purchase("po1", kMar10);
        shop.move("m1", "p1", "w1", std::nullopt, "in", 10, 100, "purchase", "po0", 1);
        shop.move("m2", "p1", "w2", std::nullopt, "in", 10, 200, "purchase", "po0", 1);
        shop.move("m3", "p1", "w1", std::nullopt, "in", 30, 120, "purchase", "po1", 1);
        shop.sale("so1", kMar10 + 100);
        shop.line("l1", "so1", "p1", "w1", 5, 1);
        shop.line("l2", "so1", "p1", "w2", 5, 1);
        shop.line("l3", "so1", "p3", "w1", 1, 7, "L1");  // lot-tracked: never rewritten
        shop.move("s1", "p1", "w1", std::nullopt, "out", 5, 1, "sale", "so1", 1);
        shop.move("s2", "p1", "w2", std::nullopt, "out", 5, 1, "sale", "so1", 1);
        // A sale of April keeps its cost.
        shop.sale("so2", kApr10);
        shop.line("l4", "so2", "p1", "w1", 1, 9);

        auto r = shop.close(R"({"year":2025,"month":3})");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_NEAR(shop.number("SELECT cost_price FROM sale_order_items WHERE id = 'l1'"), c.w1_average, 1e-9);
        EXPECT_NEAR(shop.number("SELECT cost_price FROM sale_order_items WHERE id = 'l2'"), c.w2_average, 1e-9);
        EXPECT_EQ(shop.number("SELECT cost_price FROM sale_order_items WHERE id = 'l3'"), 7);
        EXPECT_EQ(shop.number("SELECT cost_price FROM sale_order_items WHERE id = 'l4'"), 9);
        EXPECT_NEAR(shop.number("SELECT unit_cost FROM inventory_movements WHERE id = 's1'"), c.w1_average, 1e-9);
        EXPECT_NEAR(shop.number("SELECT unit_cost FROM inventory_movements WHERE id = 's2'"), c.w2_average, 1e-9);
        EXPECT_NEAR(shop.number("SELECT avg_cost FROM period_inventory_snapshot WHERE product_id = 'p1' AND "
                                "warehouse_id = 'w1'"),
                    c.w1_average, 1e-9);
        EXPECT_NEAR(shop.number("SELECT avg_cost FROM inventory WHERE product_id = 'p1' AND warehouse_id = 'w1'"),
                    c.w1_average, 1e-9);
        EXPECT_NEAR(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p1' AND warehouse_id = 'w1'"), 35,
                    1e-9);
        // Reopening keeps the rewritten costs.
        ASSERT_EQ(shop.reopen(R"({"year":2025,"month":3})").status, 200);
        EXPECT_NEAR(shop.number("SELECT cost_price FROM sale_order_items WHERE id = 'l1'"), c.w1_average, 1e-9);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM period_inventory_snapshot"), 0);
    }
}

// More products sold in the month than one read of the ledger once held: each
// product's month average, and the stock the re-costing replays after it (an
// April purchase on top of the month's closing stock), for every one of them.
TEST(PeriodClose, MonthlyAverageOverManyProducts) {
    constexpr int kProducts = 260;
    for (const std::string scope : {"warehouse", "company"}) {
        SCOPED_TRACE(scope);
        CloseShop shop("period_close_monthly_many_" + scope);
        shop.setting("cost_method", "monthly");
        shop.setting("cost_scope", scope);
        shop.purchase("po0", kFeb10);
        shop.purchase("po1", kMar10);
        shop.sale("so1", kMar10 + 100);
        // Product k: 10 at 100 + k in w1 and 10 at 300 in w2 before March, 10
        // at 200 + k bought in w1 in March, 5 sold from w1 in March, 5 at 400
        // put into w1 in April.
        shop.api.pool->acquire().exec(
            "WITH k AS (SELECT g, 'q' || lpad(g::TEXT, 3, '0') AS p FROM generate_series(1, $1) g), "
            "pr AS (INSERT INTO products (id, code, name, created_at, updated_at) SELECT p, p, p, 1, 1 FROM k), "
            "li AS (INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, "
            "line_total, cost_price, warehouse_id) SELECT 'l' || p, 'so1', p, 'Cái', 5, 1, 1, 1, 'w1' FROM k) "
            "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, "
            "ref_type, ref_id, created_at) "
            "SELECT 'a' || p, p, 'w1', 'in', 10, 100 + g, 'purchase', 'po0', 1 FROM k UNION ALL "
            "SELECT 'b' || p, p, 'w2', 'in', 10, 300, 'purchase', 'po0', 1 FROM k UNION ALL "
            "SELECT 'c' || p, p, 'w1', 'in', 10, 200 + g, 'purchase', 'po1', 1 FROM k UNION ALL "
            "SELECT 's' || p, p, 'w1', 'out', 5, 1, 'sale', 'so1', 1 FROM k UNION ALL "
            "SELECT 'd' || p, p, 'w1', 'in', 5, 400, 'manual', 'd' || p, $2 FROM k",
            kProducts, kApr10);
        auto r = shop.close(R"({"year":2025,"month":3})");
        ASSERT_EQ(r.status, 200) << r.body;

        const bool company = scope == "company";
        auto rows = shop.api.pool->acquire().query(
            "SELECT i.product_id, i.warehouse_id, i.quantity, i.avg_cost, soi.cost_price, m.unit_cost FROM inventory i "
            "JOIN sale_order_items soi ON soi.product_id = i.product_id JOIN inventory_movements m ON m.id = 's' || "
            "i.product_id WHERE i.product_id LIKE 'q%' ORDER BY i.product_id, i.warehouse_id");
        // Warehouse scope: only w1 sold, so only its rows are rewritten.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(company ? 2 * kProducts : kProducts));
        for (const auto& row : rows) {
            const auto product = row.get<std::string>(0);
            const auto warehouse = row.get<std::string>(1);
            SCOPED_TRACE(product + "/" + warehouse);
            const double k = std::stod(product.substr(1));
            // Warehouse scope: (10 (100 + k) + 10 (200 + k)) / 20; company-wide
            // the w2 stock joins: (10 (100 + k) + 3000 + 10 (200 + k)) / 30.
            const double average = company ? (6000 + 20 * k) / 30 : 150 + k;
            // After the month: 15 (company-wide 25) left at the average, then 5 at 400.
            const double left = company ? 25 : 15;
            const double after = (left * average + 5 * 400) / (left + 5);
            EXPECT_NEAR(row.get<double>(4), average, 1e-9);
            EXPECT_NEAR(row.get<double>(5), average, 1e-9);
            EXPECT_NEAR(row.get<double>(3), after, 1e-9);
            EXPECT_EQ(row.get<double>(2), warehouse == "w1" ? 20 : 10);
        }
    }
}

// A random shop over three months, valued to the far future before and after
// its middle month is closed: the month's snapshot anchors the replay at the
// very costs the replay reaches there, so the closing figures do not move.
TEST(PeriodClose, ACloseLeavesLaterValuationsWhereTheyWere) {
    for (const std::string scope : {"warehouse", "company"}) {
        SCOPED_TRACE(scope);
        CloseShop shop("period_close_random_" + scope);
        shop.setting("cost_scope", scope);
        test::RandomShop random = test::random_shop(77, 80);
        auto spread = [](std::int64_t d) { return 1'700'000'000 + (d - 1'700'000'000) * 24; };  // a day per document
        for (const auto& [ref, date] : random.documents)
            if (ref.starts_with("sa")) shop.sale(ref, spread(date));
        for (const auto& [ret, sale] : random.returns)
            shop.api.pool->acquire().exec(
                "INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, "
                "created_at) VALUES ($1, $1, $2, $3, 'c1', 'w1', $2)",
                ret, spread(random.documents.at(ret)), sale);
        for (const auto& m : random.movements)
            shop.move(m.id, m.product_id, m.warehouse_id, m.lot.empty() ? std::nullopt : std::optional(m.lot), m.type,
                      m.quantity, m.true_cost, m.ref_type, m.ref_id, spread(m.date));
        auto value = [&] {
            auto r = shop.api.as_caller("own", "GET", "/api/reports/inventory-value?from_date=1703000000");
            EXPECT_EQ(r.status, 200) << r.body;
            return boost::json::serialize(parse(r).at("data"));
        };
        const std::string before = value();
        ASSERT_EQ(shop.close(R"({"year":2023,"month":12})").status, 200);
        ASSERT_GT(shop.count("SELECT COUNT(*) FROM period_inventory_snapshot"), 0);
        EXPECT_EQ(value(), before);
    }
}

// Every stock row (product, warehouse, lot) with its quantity and average.
using CloseStockRows = std::map<std::tuple<std::string, std::string, std::string>, std::pair<double, double>>;
CloseStockRows close_stock_rows(db::Session& s) {
    CloseStockRows out;
    for (const auto& r : s.query("SELECT product_id, warehouse_id, COALESCE(lot_serial, ''), quantity, avg_cost"
                                 " FROM inventory"))
        out[{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)}] = {r.get<double>(3),
                                                                                      r.get<double>(4)};
    return out;
}
// The stock rows a replay of every key from its first movement writes; the
// database is left as it was.
CloseStockRows close_rebuilt_rows(db::Pool& pool) {
    auto tx = pool.begin();
    cost_replay::rebuild_inventory_from_movements(tx, std::nullopt);
    auto rows = close_stock_rows(tx);
    tx.rollback();
    return rows;
}

// The rows of the cost scope's set at `at`: every column.
std::vector<std::string> close_set_rows(db::Session& s, bool company, std::int64_t at) {
    std::vector<std::string> out;
    for (const auto& r : s.query("SELECT concat_ws(' ', product_id, warehouse_id, lot, quantity, avg_cost, company_qty,"
                                 " in_qty, in_value, out_qty) FROM stock_checkpoints WHERE scope = $1 AND period_end"
                                 " = $2 ORDER BY 1",
                                 std::string(company ? "company" : "warehouse"), at))
        out.push_back(r.get<std::string>(0));
    return out;
}
// The set at `at` as a replay of every movement from the first makes it; the
// database is left as it was.
std::vector<std::string> close_replayed_set(db::Pool& pool, bool company, std::int64_t at) {
    auto tx = pool.begin();
    tx.exec("DELETE FROM stock_checkpoints");
    tx.exec("DELETE FROM stock_checkpoint_months");
    checkpoints::store_checkpoints_at(tx, company, at);
    auto rows = close_set_rows(tx, company, at);
    tx.rollback();
    return rows;
}

// A random shop of three months (a document a day from mid-November 2023)
// with its sale lines, its stock rows replayed from its movements.
void close_write_random_shop(CloseShop& shop, std::uint32_t seed) {
    test::RandomShop random = test::random_shop(seed, 80);
    auto spread = [](std::int64_t d) { return 1'700'000'000 + (d - 1'700'000'000) * 24; };
    for (const auto& [ref, date] : random.documents) {
        if (ref.starts_with("sa")) shop.sale(ref, spread(date));
        if (ref.starts_with("pu")) shop.purchase(ref, spread(date));
    }
    for (const auto& [ret, sale] : random.returns)
        shop.api.pool->acquire().exec(
            "INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, "
            "created_at) VALUES ($1, $1, $2, $3, 'c1', 'w1', $2)",
            ret, spread(random.documents.at(ret)), sale);
    for (const auto& m : random.movements)
        shop.move(m.id, m.product_id, m.warehouse_id, m.lot.empty() ? std::nullopt : std::optional(m.lot), m.type,
                  m.quantity, m.stale_cost, m.ref_type, m.ref_id, spread(m.date));
    for (const auto& l : random.lines)
        shop.line(l.id, l.sale_order_id, l.product_id, l.warehouse_id, random.movements[l.movement].quantity,
                  l.stale_cost, l.lot.empty() ? std::nullopt : std::optional(l.lot));
    {
        auto tx = shop.api.pool->begin();
        cost_replay::rebuild_inventory_from_movements(tx, std::nullopt);
        tx.commit();
    }
}

// Random shops over three months under the monthly average: each close
// re-costs the month's priced pairs from the month's set, over the movements
// after it only, and leaves every stock row exactly as a replay of the whole
// ledger writes it: a first close, the next month's close (from the set the
// first left), and the first month closed again after a reopening.
TEST(PeriodClose, MonthlyAverageLeavesTheStockRowsOfAWholeReplay) {
    for (const std::string scope : {"warehouse", "company"}) {
        for (std::uint32_t seed : {5U, 19U, 23U}) {
            SCOPED_TRACE(scope + " seed " + std::to_string(seed));
            CloseShop shop("period_close_recost_" + scope + std::to_string(seed));
            shop.setting("cost_method", "monthly");
            shop.setting("cost_scope", scope);
            close_write_random_shop(shop, seed);
            // The stock rows, and the closed month's set, as a replay of
            // every movement from the first gives them.
            const bool company = scope == "company";
            auto expect_whole_replay = [&](const std::string& when, std::int64_t month_end) {
                SCOPED_TRACE(when);
                auto c = shop.api.pool->acquire();
                EXPECT_EQ(close_stock_rows(c), close_rebuilt_rows(*shop.api.pool));
                const auto set = close_set_rows(c, company, month_end);
                EXPECT_FALSE(set.empty());
                EXPECT_EQ(set, close_replayed_set(*shop.api.pool, company, month_end));
            };
            constexpr std::int64_t kDecEnd = 1'704'041'999, kJanEnd = 1'706'720'399;
            ASSERT_EQ(shop.close(fmt_close(2023, 12)).status, 200);
            expect_whole_replay("December closed", kDecEnd);
            ASSERT_EQ(shop.close(fmt_close(2024, 1)).status, 200);
            expect_whole_replay("January closed", kJanEnd);
            ASSERT_EQ(shop.reopen(fmt_close(2023, 12)).status, 200);
            ASSERT_EQ(shop.close(fmt_close(2023, 12)).status, 200);
            expect_whole_replay("December closed again", kDecEnd);
            ASSERT_GT(shop.count("SELECT COUNT(*) FROM sale_order_items WHERE cost_price <> 0"), 0);
        }
    }
}

// The month ends of the scope's sets, ascending.
std::vector<std::int64_t> close_set_ends(db::Session& s, const std::string& scope) {
    std::vector<std::int64_t> out;
    for (const auto& r : s.query("SELECT period_end FROM stock_checkpoint_months WHERE scope = $1 ORDER BY 1", scope))
        out.push_back(r.get<std::int64_t>(0));
    return out;
}

// Under the monthly average a close and a reopening move the month's costs
// (the priced pairs') and its anchors: each leaves the month's set made
// (with the month's anchors, then without them) and carries the later sets
// forward, every set of the scope then equal to a replay of every movement
// from the first. Random shops with lots, transfers and returns in three
// warehouses, movements after the month for priced and unpriced pairs, both
// scopes; the closes and reopenings in turn: December, January over it,
// December reopened under a closed January, closed again, both reopened.
// With five more products bought in November and sold in January only (no
// December sale prices them) most products keep their states: the later
// sets stay, and those products' rows of them are the same row versions.
// Without them most products move, and the later sets go instead. The
// on-hand sets, which meet no anchor, are never taken.
TEST(PeriodClose, ACloseAndAReopeningCarryTheLaterSets) {
    struct Case {
        std::string scope;
        std::uint32_t seed;
        int unpriced;  // products no December sale prices
    };
    for (const Case& k : std::vector<Case>{{"warehouse", 31, 5},
                                           {"company", 31, 5},
                                           {"warehouse", 7, 5},
                                           {"company", 7, 5},
                                           {"warehouse", 31, 0},
                                           {"company", 7, 0}}) {
        {
            const std::string& scope = k.scope;
            SCOPED_TRACE(scope + " seed " + std::to_string(k.seed) + " unpriced " + std::to_string(k.unpriced));
            CloseShop shop("period_close_carry_" + scope + std::to_string(k.seed) + "_" + std::to_string(k.unpriced));
            shop.setting("cost_method", "monthly");
            shop.setting("cost_scope", scope);
            const bool company = scope == "company";
            close_write_random_shop(shop, k.seed);
            constexpr std::int64_t kNovEnd = 1'701'363'599, kDecEnd = 1'704'041'999, kJanEnd = 1'706'720'399;
            constexpr std::int64_t kFebEnd = 1'709'225'999;
            for (int i = 0; i < k.unpriced; ++i) {
                const std::string p = "u" + std::to_string(i), w = "w" + std::to_string(1 + i % 3);
                shop.api.pool->acquire().exec(
                    "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ($1, $1, 'Đường', 1, 1)", p);
                shop.move(p + "-in", p, w, std::nullopt, "in", 6 + i, 40 + i, "purchase", "nodoc", kNovEnd - 86'400);
                shop.move(p + "-out", p, w, std::nullopt, "out", 2, 40 + i, "sale", "nodoc", kJanEnd - 86'400);
            }
            {
                auto tx = shop.api.pool->begin();
                cost_replay::rebuild_inventory_from_movements(tx, std::nullopt);
                for (const auto at : {kNovEnd, kDecEnd, kJanEnd, kFebEnd})
                    checkpoints::store_checkpoints_at(tx, company, at);
                tx.commit();
            }
            checkpoints::load_on_hand_balances(*shop.api.pool, "w1", kJanEnd, kJanEnd);
            const auto on_hand = [&] {
                auto c = shop.api.pool->acquire();
                return close_set_ends(c, "on_hand:w1");
            };
            ASSERT_EQ(on_hand(), std::vector<std::int64_t>{kJanEnd});
            const auto p4_versions = [&] {
                return shop.api.pool->acquire()
                    .query_one("SELECT COALESCE(string_agg(xmin::TEXT || '@' || period_end || product_id, ' ' ORDER"
                               " BY period_end, product_id, warehouse_id), '') FROM stock_checkpoints WHERE scope ="
                               " $1 AND product_id LIKE 'u%' AND period_end > $2",
                               scope, kDecEnd)
                    .get<std::string>(0);
            };
            const std::string p4_before = p4_versions();
            auto expect_sets = [&](const std::string& when) {
                SCOPED_TRACE(when);
                auto c = shop.api.pool->acquire();
                const auto ends = close_set_ends(c, scope);
                if (k.unpriced > 0) {
                    EXPECT_EQ(ends, (std::vector<std::int64_t>{kNovEnd, kDecEnd, kJanEnd, kFebEnd}));
                    EXPECT_EQ(p4_versions(), p4_before);
                } else {
                    // The later sets went (the month closed keeps its own).
                    EXPECT_EQ(std::count(ends.begin(), ends.end(), kFebEnd), 0);
                }
                for (const auto at : ends) {
                    const auto set = close_set_rows(c, company, at);
                    EXPECT_FALSE(set.empty());
                    EXPECT_EQ(set, close_replayed_set(*shop.api.pool, company, at)) << at;
                }
                EXPECT_EQ(c.query_one("SELECT COUNT(*) FROM stock_checkpoint_stale WHERE scope = $1", scope)
                              .get<std::int64_t>(0),
                          0);
                EXPECT_EQ(on_hand(), std::vector<std::int64_t>{kJanEnd});
            };
            ASSERT_EQ(shop.close(fmt_close(2023, 12)).status, 200);
            expect_sets("December closed");
            const auto closed = [&] {
                auto c = shop.api.pool->acquire();
                return close_set_rows(c, company, kJanEnd);
            }();
            ASSERT_EQ(shop.close(fmt_close(2024, 1)).status, 200);
            expect_sets("January closed");
            ASSERT_EQ(shop.reopen(fmt_close(2023, 12)).status, 200);
            expect_sets("December reopened under a closed January");
            ASSERT_EQ(shop.close(fmt_close(2023, 12)).status, 200);
            expect_sets("December closed again");
            ASSERT_EQ(shop.reopen(fmt_close(2024, 1)).status, 200);
            expect_sets("January reopened");
            ASSERT_EQ(shop.reopen(fmt_close(2023, 12)).status, 200);
            expect_sets("December reopened");
            if (k.unpriced > 0) {
                auto c = shop.api.pool->acquire();
                EXPECT_NE(close_set_rows(c, company, kJanEnd), closed);  // the month's averages no longer anchor it
                // A month that is not closed: reopened as a no-op, no set made or taken.
                ASSERT_EQ(shop.reopen(fmt_close(2024, 1)).status, 200);
                EXPECT_EQ(close_set_ends(c, scope), (std::vector<std::int64_t>{kNovEnd, kDecEnd, kJanEnd, kFebEnd}));
            }
        }
    }
}

// The month's stored set is written again only where the close moves it:
// the one pair the month prices, and any row that differs from the replay
// (one changed, one missing, one the replay does not have), the set then
// equal to a replay of every movement; the rows that stay are the same row
// versions.
TEST(PeriodClose, AMonthlyCloseWritesOnlyTheRowsOfTheMonthsSetThatMove) {
    CloseShop shop("period_close_set_rows");
    shop.setting("cost_method", "monthly");
    constexpr std::int64_t kNov10 = 1'699'549'200, kDec5 = 1'701'709'200, kDec20 = 1'703'005'200;
    constexpr std::int64_t kNovEnd = 1'701'363'599, kDecEnd = 1'704'041'999;
    shop.purchase("pu1", kNov10);
    int n = 0;
    auto bought = [&](const std::string& p, const std::string& w, const std::optional<std::string>& lot, double q,
                      double cost, std::int64_t at) {
        shop.move("m" + std::to_string(++n), p, w, lot, "in", q, cost, "purchase", "pu1", at);
    };
    for (const std::string w : {"w1", "w2", "w3"}) {
        bought("p2", w, std::nullopt, 10, 50, kNov10);
        bought("p3", w, "L-" + w, 4, 70, kNov10);
    }
    bought("p1", "w1", std::nullopt, 10, 100, kNov10);
    // December: five sold before ten more come in dearer, so the month's
    // average (150) is not the moving average the replay ends on.
    shop.sale("sa1", kDec5);
    shop.line("l1", "sa1", "p1", "w1", 5, 100);
    shop.move("m-sale", "p1", "w1", std::nullopt, "out", 5, 100, "sale", "sa1", kDec5);
    shop.purchase("pu2", kDec20);
    shop.move("m-dec", "p1", "w1", std::nullopt, "in", 10, 200, "purchase", "pu2", kDec20);
    {
        auto tx = shop.api.pool->begin();
        cost_replay::rebuild_inventory_from_movements(tx, std::nullopt);
        for (const auto at : {kNovEnd, kDecEnd}) checkpoints::store_checkpoints_at(tx, false, at);
        tx.commit();
    }
    const std::string dec = " WHERE scope = 'warehouse' AND period_end = " + std::to_string(kDecEnd);
    shop.api.pool->acquire().exec_script("UPDATE stock_checkpoints SET quantity = 99" + dec +
                                         " AND product_id = 'p2' AND warehouse_id = 'w2';"
                                         "DELETE FROM stock_checkpoints" +
                                         dec +
                                         " AND product_id = 'p2' AND warehouse_id = 'w3';"
                                         "INSERT INTO stock_checkpoints (scope, period_end, product_id, warehouse_id,"
                                         " lot, quantity, avg_cost, company_qty, in_qty, in_value, out_qty) VALUES"
                                         " ('warehouse', " +
                                         std::to_string(kDecEnd) + ", 'p1', 'w3', '', 1, 1, 0, 1, 1, 0)");
    const auto version = [&](const std::string& p, const std::string& w) {
        return shop.api.pool->acquire()
            .query_one("SELECT xmin::TEXT FROM stock_checkpoints" + dec + " AND product_id = $1 AND warehouse_id = $2",
                       p, w)
            .get<std::string>(0);
    };
    const std::string kept_p2 = version("p2", "w1"), kept_p3 = version("p3", "w2");
    ASSERT_EQ(shop.close(fmt_close(2023, 12)).status, 200);
    auto c = shop.api.pool->acquire();
    EXPECT_EQ(close_set_rows(c, false, kDecEnd), close_replayed_set(*shop.api.pool, false, kDecEnd));
    EXPECT_EQ(
        c.query_one("SELECT avg_cost FROM stock_checkpoints" + dec + " AND product_id = 'p1' AND warehouse_id = 'w1'")
            .get<double>(0),
        150.0);
    EXPECT_EQ(version("p2", "w1"), kept_p2);
    EXPECT_EQ(version("p3", "w2"), kept_p3);
    EXPECT_EQ(c.query_one("SELECT COUNT(*) FROM stock_checkpoints" + dec).get<std::int64_t>(0), 7);
}

// Under the moving average a close anchors each key at the cost its replay
// already has, and a reopening takes the anchors away again: every key's
// state at the month's end comes out as it was, so the cost scope's later
// sets stay (a shop's years of sets after an old month closed and reopened)
// and still equal sets replayed from the first movement. The other scope's
// sets, whose state was not compared, go from the month on. Company-wide,
// a month end's anchors are averaged over the warehouses, which need not
// give the replay's average to the last bit: the later sets may go, and
// those that stay are checked the same way.
TEST(PeriodClose, AMovingAverageCloseAndReopeningKeepTheLaterSets) {
    for (const std::string scope : {"warehouse", "company"}) {
        SCOPED_TRACE(scope);
        CloseShop shop("period_close_keep_" + scope);
        shop.setting("cost_method", "moving");
        shop.setting("cost_scope", scope);
        close_write_random_shop(shop, 37);
        const bool company = scope == "company";
        const std::string other = company ? "warehouse" : "company";
        constexpr std::int64_t kNovEnd = 1'701'363'599, kDecEnd = 1'704'041'999, kJanEnd = 1'706'720'399;
        const std::vector<std::int64_t> all{kNovEnd, kDecEnd, kJanEnd};
        {
            auto tx = shop.api.pool->begin();
            for (const bool c : {false, true})
                for (const auto at : all) checkpoints::store_checkpoints_at(tx, c, at);
            tx.commit();
        }
        auto expect_sets = [&](const std::string& when, const std::vector<std::int64_t>& other_ends) {
            SCOPED_TRACE(when);
            auto c = shop.api.pool->acquire();
            const auto ends = close_set_ends(c, scope);
            if (!company) {
                EXPECT_EQ(ends, all);
            }
            EXPECT_EQ(close_set_ends(c, other), other_ends);
            for (const auto at : ends) {
                const auto set = close_set_rows(c, company, at);
                EXPECT_FALSE(set.empty());
                EXPECT_EQ(set, close_replayed_set(*shop.api.pool, company, at)) << at;
            }
        };
        const auto january = [&] {
            auto c = shop.api.pool->acquire();
            return close_set_rows(c, company, kJanEnd);
        }();
        // A month never closed, its set made beforehand or not.
        ASSERT_EQ(shop.close(fmt_close(2023, 12)).status, 200);
        expect_sets("December closed", {kNovEnd});
        ASSERT_EQ(shop.reopen(fmt_close(2023, 12)).status, 200);
        expect_sets("December reopened", {kNovEnd});
        for (const char* table : {"stock_checkpoints", "stock_checkpoint_months"})
            shop.api.pool->acquire().exec(std::string("DELETE FROM ") + table + " WHERE period_end = $1", kDecEnd);
        ASSERT_EQ(shop.close(fmt_close(2023, 12)).status, 200);
        expect_sets("December closed without its set", {kNovEnd});
        // Closed again over its own anchors.
        ASSERT_EQ(shop.close(fmt_close(2023, 12)).status, 200);
        expect_sets("December closed twice", {kNovEnd});
        auto c = shop.api.pool->acquire();
        if (!company) {
            EXPECT_EQ(close_set_rows(c, company, kJanEnd), january);
        }
    }
}

// A stock document that holds its stock locks makes the close wait, and the
// close then counts its movement in the snapshot.
TEST(PeriodCloseRace, TheCloseWaitsForAStockDocumentInFlight) {
    CloseShop shop("period_close_race");
    shop.move("m1", "p1", "w1", std::nullopt, "in", 10, 100, "manual", "d1", kFeb10);
    auto writer = shop.api.pool->begin();
    stock_locks::lock_inventory_keys(writer, {core::StockKey{"p1", "w1"}});
    writer.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, "
                "ref_type, ref_id, created_at) VALUES ('m2', 'p1', 'w1', 'in', 5, 160, 'manual', 'd2', $1)",
                kFeb10 + 10);
    auto close = std::async(std::launch::async, [&] { return shop.close(R"({"year":2025,"month":2})"); });
    test::wait_until_someone_waits(*shop.api.pool);
    // A second document reaching its stock locks now queues behind the close
    // and, once let through, finds the month closed on its own transaction.
    auto late = std::async(std::launch::async, [&] {
        auto tx = shop.api.pool->begin();
        stock_locks::lock_inventory_keys(tx, {core::StockKey{"p2", "w2"}});
        try {
            period_lock::check_period_lock(tx, kFeb10);
            return std::string("accepted");
        } catch (const core::AppError& e) {
            return e.message();
        }
    });
    for (int i = 0; i < 1000 && shop.count("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                           "AND wait_event_type = 'Lock'") < 2;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM period_locks"), 0);  // still queued
    writer.commit();
    auto r = close.get();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(late.get(), period_lock::period_locked_message({2025, 2}));
    EXPECT_EQ(shop.number("SELECT quantity FROM period_inventory_snapshot WHERE product_id = 'p1'"), 15);
    EXPECT_EQ(shop.number("SELECT avg_cost FROM period_inventory_snapshot WHERE product_id = 'p1'"), 120);
}

// Documents whose stock keys cross each other, with closes and reopenings in
// between: every request ends, none in a deadlock.
TEST(PeriodCloseRace, ClosesAmongCrossedWritersEndWithoutDeadlock) {
    CloseShop shop("period_close_crossed");
    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < 6; ++i) {
        runs.push_back(std::async(std::launch::async, [&shop, i] {
            try {
                auto tx = shop.api.pool->begin();
                std::set<core::StockKey> keys = {{"p1", i % 2 ? "w1" : "w2"}, {"p2", i % 2 ? "w2" : "w1"}};
                stock_locks::lock_inventory_keys(tx, keys);
                tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, "
                        "unit_cost, ref_type, ref_id, created_at) VALUES ($1, 'p1', 'w1', 'in', 1, 1, 'manual', 'x', "
                        "$2)",
                        "race" + std::to_string(i), kFeb10);
                stock_locks::lock_inventory_keys(tx, keys);  // a second take of the ledger key is free
                tx.commit();
                return std::string("ok");
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        }));
        runs.push_back(std::async(std::launch::async, [&shop, i] {
            auto r = i % 3 == 2 ? shop.reopen(R"({"year":2025,"month":2})") : shop.close(R"({"year":2025,"month":2})");
            return r.status == 200 ? std::string("ok") : r.body;
        }));
    }
    for (auto& run : runs) EXPECT_EQ(run.get(), "ok");
}

}  // namespace
}  // namespace mervane::handlers::period_locks_api
