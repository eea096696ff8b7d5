// The financial reports through the real router: the returns rule seen by
// the profit reports and the dashboard, inventory value, the cash book's
// order, balances and access, and the refusals.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <cmath>

#include "auth/tokens.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/db/session.hpp"
#include "tests/support/api_fixture.hpp"
#include "engines/debt/debt_sql.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/random_debt_ledger.hpp"

namespace mervane::handlers::reports_api {
namespace {

using test::parse;

// Goes through core::write_json instead of Boost's own serializer, which would print 110.0 as
// 1.1E2. The expected texts below rely on the plain form with a decimal point, such as 110.0 or
// 4.0.
std::string report_text(const boost::json::value& v) {
    std::string out;
    core::write_json(out, v);
    return out;
}

constexpr std::int64_t kMar1 = 1'740'762'000;   // 2025-03-01 00:00 at UTC+7
constexpr std::int64_t kMar31 = 1'743'440'399;  // 2025-03-31 23:59:59 at UTC+7
// Local midnight of 10 March at UTC+7, nine days after kMar1 and so well inside the March window.
// kApr10 is likewise local midnight, 40 days after kMar1, so a document dated there falls past
// kMar31.
constexpr std::int64_t kMar10 = 1'741'539'600;
constexpr std::int64_t kApr10 = 1'744'218'000;

// Sets up one shop per test: users, master rows and role rights, with requests sent through the
// router and SQL run on the same database. The seed rows are picked so that wrong orderings show:
// product p2 has the code SP0 and so sorts before p1 by code, and warehouse w2 is named to sort
// before twh although its id sorts after.
struct ReportShop {
    explicit ReportShop(const std::string& name) : api(name) {
        api.add_user("own", "own", std::nullopt, "pw-123456", "owner");
        api.add_user("nv", "nv", std::nullopt, "pw-123456", "sales");
        api.add_user("tq", "tq", std::nullopt, "pw-123456", "thuquy");
        api.add_user("kt", "kt", std::nullopt, "pw-123456", "ketoan");
        auto c = api.pool->acquire();
        test::add_document_masters(c);
        test::add_customer(c, {"kh1"});
        // The rights are upserted, so rows already present for a role are overwritten and the
        // tests don't depend on them. The sales role gets reports.finance here, which lets nv see
        // full reports; a test that needs a restricted clerk has to delete that row first. Account
        // acc2 opens with 500, a figure the cash book tests build on.
        c.exec_script(
            "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p1', 'SP1', 'Gạo', 'kg', 1, "
            "1), ('p2', 'SP0', 'Muối', 'gói', 1, 1);"
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w2', 'K2', 'A Kho 2', 1, 1);"
            "INSERT INTO accounts (id, code, name, opening_balance, created_at, updated_at) VALUES ('acc2', 'A2', "
            "'Ngân hàng', 500, 0, 0);"
            "INSERT INTO role_permissions (role, feature, allowed, can_add, updated_at) VALUES "
            "('thuquy', 'reports.finance', TRUE, FALSE, 0), ('thuquy', 'fin.payments', TRUE, FALSE, 0), "
            "('ketoan', 'reports.finance', TRUE, FALSE, 0), ('sales', 'fin.receipts', TRUE, TRUE, 0), "
            "('sales', 'reports.read', TRUE, FALSE, 0), ('sales', 'reports.finance', TRUE, FALSE, 0) "
            "ON CONFLICT (role, feature) DO UPDATE SET allowed = EXCLUDED.allowed, can_add = EXCLUDED.can_add;");
    }
    http::Response get(const std::string& target, const std::string& who = "own") const {
        return api.as_caller(who, "GET", target);
    }
    // Checks for 200 with EXPECT, since a gtest ASSERT can't be used in a function that returns a
    // value. After a failed status the body is still parsed, so the caller's lookup of "data" may
    // fail as well; the message with target and body is the one to read first.
    boost::json::value data(const std::string& target, const std::string& who = "own") const {
        auto r = get(target, who);
        EXPECT_EQ(r.status, 200) << target << " " << r.body;
        return parse(r);
    }
    // Borrows a connection for this one statement only. Tests that run several steps or need query
    // parameters take their own connection from api.pool instead.
    void exec(const std::string& sql) { api.pool->acquire().exec_script(sql); }
    test::ApiFixture api;
};

TEST(FinancialReports, TheReturnsRuleInEveryProfitFigure) {
    ReportShop shop("fin_reports_returns");
    // One combination of how the return is booked and which documents fall inside March. With
    // ky_tra the order keeps its full sale and the return counts on its own date; without it, a
    // return that has an order is counted inside that order. A return with no order counts on its
    // own date even when ky_tra is false.
    struct ReturnCase {
        std::string name;
        bool ky_tra, order_in, return_in, has_order;
        double gross_revenue, sales_returns, cogs;
        double order_revenue, order_cogs;  // profit per order, when the order is in the window
    };
    // The inputs are the same in each case: revenue 1000 after a cut of 300, goods sold at cost
    // 600, goods returned worth 2 x 100 = 200. With ky_tra and both dates in, the cut is added
    // back to give 1300, 300 shows as returns, and cost is 600 - 200 = 400. If only the return is
    // in, cost is -200. Without ky_tra the order stays at 1000 with cost 400, even when the return
    // is dated in April.
    const std::vector<ReturnCase> cases = {
        {"ky_tra, both in", true, true, true, true, 1300, 300, 400, 1300, 600},
        {"ky_tra, return later", true, true, false, true, 1300, 0, 600, 1300, 600},
        {"ky_tra, order earlier", true, false, true, true, 0, 300, -200, 0, 0},
        {"inside its order, return later", false, true, false, true, 1000, 0, 400, 1000, 400},
        {"inside its order, order earlier", false, false, true, true, 0, 0, 0, 0, 0},
        {"no order, in", false, false, true, false, 0, 300, -200, 0, 0},
        {"no order, later", false, false, false, false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = shop.api.pool->acquire();
        // The early order is dated one day before the window opens, so it must add nothing to
        // March, while its return may still count there under ky_tra.
        const std::int64_t order_date = c.order_in ? kMar10 : kMar1 - 86'400;
        test::add_sale_order(conn, {"so1", "kh1", order_date, 700});
        // The order is created with 700 and then given a revenue of 1000, and the return is
        // created with 330 and then given a revenue_cut of 300. The differing amounts prove that
        // the reports read revenue and revenue_cut, as 700 or 330 would break the expected
        // figures.
        conn.exec("UPDATE sale_orders SET revenue = 1000 WHERE id = 'so1'");
        conn.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, "
                  "line_total, cost_price) VALUES ('l1', 'so1', 'p1', 'kg', 1, 1000, 1000, 600)");
        test::add_sale_return(conn, {"sr1", c.has_order ? std::optional<std::string>("so1") : std::nullopt, "kh1",
                                     c.return_in ? kMar10 + 3600 : kApr10, 330, c.ky_tra});
        conn.exec("UPDATE sale_returns SET revenue_cut = 300 WHERE id = 'sr1'");
        // Stock coming back for the return: 2 x 100 = 200, which differs from the line's cost of
        // 600. The expected cost of 400 therefore shows that the return is valued from its
        // movement and not from the order line's cost price.
        conn.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, "
                  "ref_type, ref_id, created_at) VALUES ('rm1', 'p1', 'twh', 'in', 2, 100, 'sale_return', 'sr1', 1)");
        const std::string window = "?from_date=" + std::to_string(kMar1) + "&to_date=" + std::to_string(kMar31);
        auto pnl = shop.data("/api/reports/pnl" + window).at("data");
        EXPECT_EQ(pnl.at("gross_revenue").as_double(), c.gross_revenue);
        EXPECT_EQ(pnl.at("sales_returns").as_double(), c.sales_returns);
        EXPECT_EQ(pnl.at("revenue").as_double(), c.gross_revenue - c.sales_returns);
        EXPECT_EQ(pnl.at("cogs").as_double(), c.cogs);
        EXPECT_EQ(pnl.at("gross_profit").as_double(), c.gross_revenue - c.sales_returns - c.cogs);
        // The per-order report lists an order by the order's own date, so a return inside March
        // doesn't bring in an order from February. Under ky_tra it shows the order untouched by
        // the return, 1300 and 600; otherwise it shows 1000 and 400.
        auto orders = shop.data("/api/reports/pnl-by-order" + window).at("data").as_array();
        ASSERT_EQ(orders.size(), c.order_in ? 1u : 0u);
        if (c.order_in) {
            EXPECT_EQ(orders[0].at("revenue").as_double(), c.order_revenue);
            EXPECT_EQ(orders[0].at("cogs").as_double(), c.order_cogs);
            EXPECT_EQ(orders[0].at("gross_profit").as_double(), c.order_revenue - c.order_cogs);
        }
        // Clears the documents so that the next case can reuse the ids so1, l1, sr1 and rm1. Lines
        // and returns go before the orders they point to.
        conn.exec_script("DELETE FROM inventory_movements; DELETE FROM sale_returns; DELETE FROM sale_order_items; "
                         "DELETE FROM sale_orders;");
    }
}

// A line sold in a larger unit costs its base cost times the unit's factor;
// a unit without a factor row counts as the base unit. The profit and the
// profit per order take the same factor.
TEST(FinancialReports, CostOfLinesInOtherUnits) {
    ReportShop shop("fin_reports_units");
    auto conn = shop.api.pool->acquire();
    // The p2 row for 'bao' is a decoy: p2 is sold below in 'thùng', which has no row of its own,
    // so the factor of 10 must not be picked up.
    conn.exec_script(
        "INSERT INTO product_units (id, product_id, unit_name, conversion_factor) VALUES ('u1', 'p1', 'bao', 25),"
        " ('u2', 'p2', 'bao', 10);");
    test::add_sale_order(conn, {"so1", "kh1", kMar10, 700});
    conn.exec("UPDATE sale_orders SET revenue = 5000 WHERE id = 'so1'");
    conn.exec_script(
        "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
        " cost_price) VALUES ('l1', 'so1', 'p1', 'bao', 2, 1000, 2000, 600), ('l2', 'so1', 'p1', 'kg', 3, 1000,"
        " 3000, 600), ('l3', 'so1', 'p2', 'thùng', 1, 0, 0, 40);");
    const std::string window = "?from_date=" + std::to_string(kMar1) + "&to_date=" + std::to_string(kMar31);
    // Worked out as 600 x 2 x 25 = 30000 for the sacks, 600 x 3 = 1800 for the loose kilos and 40
    // x 1 for the unit without a factor, 31840 together.
    const double cogs = 600.0 * 2 * 25 + 600.0 * 3 + 40.0;
    EXPECT_EQ(shop.data("/api/reports/pnl" + window).at("data").at("cogs").as_double(), cogs);
    auto orders = shop.data("/api/reports/pnl-by-order" + window).at("data").as_array();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].at("cogs").as_double(), cogs);
}

// Nothing stops a product from holding two factor rows for one unit. The
// row with the lowest id counts, in the profit, the profit per order and the
// sales detail alike; the other row is written first, so the one a per-line
// lookup meets first is the one that must not count.
// The cost of goods follows its order into the month the order is moved to,
// whichever was written first, the order or its lines.
TEST(FinancialReports, ALinesCostMovesWithItsOrdersDate) {
    ReportShop shop("fin_reports_line_dates");
    auto conn = shop.api.pool->acquire();
    test::add_sale_order(conn, {"so1", "kh1", kMar10, 700});
    conn.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
              " cost_price) VALUES ('l1', 'so1', 'p1', 'kg', 2, 1000, 2000, 600)");
    const std::string march = "?from_date=" + std::to_string(kMar1) + "&to_date=" + std::to_string(kMar31);
    // Starts one second after kMar31, so the two windows meet without a gap or an overlap and a
    // line's cost can't be counted in both months.
    const std::string april =
        "?from_date=" + std::to_string(kMar31 + 1) + "&to_date=" + std::to_string(kApr10 + 86'400);
    // Sends a new request on each call, so the same window can be compared before and after the
    // order is moved.
    auto cogs = [&](const std::string& window) {
        return shop.data("/api/reports/pnl" + window).at("data").at("cogs").as_double();
    };
    EXPECT_EQ(cogs(march), 1200);
    EXPECT_EQ(cogs(april), 0);
    // Line l1 exists before the date changes and l2 is added after it, which covers both orders of
    // writing. If l1 kept its first date, March would still show 1200 and April only 600, instead
    // of 0 and 3 x 600 = 1800.
    conn.exec("UPDATE sale_orders SET order_date = $1 WHERE id = 'so1'", kApr10);
    conn.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
              " cost_price) VALUES ('l2', 'so1', 'p1', 'kg', 1, 1000, 1000, 600)");
    EXPECT_EQ(cogs(march), 0);
    EXPECT_EQ(cogs(april), 1800);
    auto orders = shop.data("/api/reports/pnl-by-order" + april).at("data").as_array();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].at("cogs").as_double(), 1800);
}

// The line of two 'bao' at a base cost of 30 costs 30 x 2 x 25 = 1500 with row u1. Taking u9 would
// give 2400, and adding up both rows would give 3900.
TEST(FinancialReports, TwoFactorRowsForOneUnitTakeTheLowestId) {
    ReportShop shop("fin_reports_unit_twins");
    auto conn = shop.api.pool->acquire();
    conn.exec_script(
        "INSERT INTO product_units (id, product_id, unit_name, conversion_factor) VALUES ('u9', 'p1', 'bao', 40);"
        "INSERT INTO product_units (id, product_id, unit_name, conversion_factor) VALUES ('u1', 'p1', 'bao', 25);");
    test::add_sale_order(conn, {"so1", "kh1", kMar10, 700});
    conn.exec("UPDATE sale_orders SET revenue = 2000 WHERE id = 'so1'");
    conn.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
              " cost_price) VALUES ('l1', 'so1', 'p1', 'bao', 2, 1000, 2000, 30)");
    const std::string window = "?from_date=" + std::to_string(kMar1) + "&to_date=" + std::to_string(kMar31);
    const double cogs = 30.0 * 2 * 25;
    EXPECT_EQ(shop.data("/api/reports/pnl" + window).at("data").at("cogs").as_double(), cogs);
    auto orders = shop.data("/api/reports/pnl-by-order" + window).at("data").as_array();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].at("cogs").as_double(), cogs);
    auto lines = shop.data("/api/reports/sales-detail" + window).at("data").as_array();
    // Exactly one line must come back: a plain join on product and unit would match both factor
    // rows and list the sale twice. Its gross profit is 2000 - 1500 = 500.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("gross_profit").as_double(), 2000 - cogs);
}

TEST(FinancialReports, DashboardTodayAndTheReturnsRule) {
    ReportShop shop("fin_reports_dashboard");
    // Read before any sale exists: the figures are zeros and empty lists, not missing members, and
    // the weekly series still has its seven entries. The owner gets payable as a number, whereas a
    // restricted clerk gets null.
    auto fresh = shop.data("/api/dashboard/stats").at("data");
    EXPECT_EQ(fresh.at("today_revenue").as_double(), 0);
    EXPECT_EQ(fresh.at("today_orders").as_int64(), 0);
    EXPECT_EQ(fresh.at("weekly_revenue").as_array().size(), 7u);
    EXPECT_TRUE(fresh.at("top_customers").as_array().empty());
    EXPECT_FALSE(fresh.at("own_only").as_bool());
    EXPECT_TRUE(fresh.at("payable").is_number());

    const std::int64_t now = auth::unix_now();
    struct DashCase {
        std::string name;
        bool ky_tra, order_today, return_today;
        double today_revenue;
    };
    // Uses the same amounts as the profit cases: 1000 after a cut of 300. An order and its ky_tra
    // return both dated today give 1300 - 300 = 1000. A return today for an old order leaves -300,
    // so today's revenue may go below zero. A return dated later leaves 1300, and one booked
    // inside its order leaves 1000.
    const std::vector<DashCase> cases = {
        {"ky_tra today for today's order", true, true, true, 1000},
        {"ky_tra today for an old order", true, false, true, -300},
        {"ky_tra later for today's order", true, true, false, 1300},
        {"inside its order", false, true, true, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = shop.api.pool->acquire();
        // An old order is placed 40 days back, which is outside today and also outside the seven
        // days of the weekly series, so only its return can show up.
        test::add_sale_order(conn, {"so1", "kh1", c.order_today ? now : now - 40 * 86'400, 700});
        conn.exec("UPDATE sale_orders SET revenue = 1000, employee_id = 'own' WHERE id = 'so1'");
        test::add_sale_return(
            conn, {"sr1", std::string("so1"), "kh1", c.return_today ? now : now + 20 * 86'400, 330, c.ky_tra});
        conn.exec("UPDATE sale_returns SET revenue_cut = 300 WHERE id = 'sr1'");
        auto d = shop.data("/api/dashboard/stats").at("data");
        EXPECT_EQ(d.at("today_revenue").as_double(), c.today_revenue);
        // The last entry of the weekly series is today. It must follow the same returns rule as
        // today_revenue, including the negative case.
        EXPECT_EQ(d.at("weekly_revenue").as_array().back().at("revenue").as_double(), c.today_revenue);
        conn.exec_script("DELETE FROM sale_returns; DELETE FROM sale_orders;");
    }
}

// Two sacks of 25 and three loose ones of one product are 53 of its base
// unit among the month's top products, never "5".
TEST(FinancialReports, DashboardTopProductsCountInTheBaseUnit) {
    ReportShop shop("fin_reports_dash_units");
    auto conn = shop.api.pool->acquire();
    conn.exec(
        "INSERT INTO product_units (id, product_id, unit_name, conversion_factor) VALUES ('u1', 'p1', 'bao', 25)");
    test::add_sale_order(conn, {"so1", "kh1", auth::unix_now(), 5000});
    conn.exec_script(
        "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
        " cost_price) VALUES ('l1', 'so1', 'p1', 'bao', 2, 1000, 2000, 600), ('l2', 'so1', 'p1', 'kg', 3, 1000,"
        " 3000, 600);");
    const auto top = shop.data("/api/dashboard/stats").at("data").at("top_products").as_array();
    // The sack line and the loose line must merge into one row per product, not one row per unit
    // sold. The quantity is 2 x 25 + 3 = 53.
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].at("total_qty").as_double(), 53);
    // The expected unit is read from the product row, because the quantity is stated in that base
    // unit and not in the unit of either line.
    EXPECT_EQ(top[0].at("unit").as_string(),
              conn.query_one("SELECT COALESCE(unit, '') FROM products WHERE id = 'p1'").get<std::string>(0));
}

// The month's top products: a unit held by two rows counts by the one with
// the lowest id, a factor not above zero counts as the base unit, an order of
// an earlier month is not the month's, and products of equal revenue come in
// id order, the same on every load.
TEST(FinancialReports, DashboardTopProductsOfTheMonthOnly) {
    ReportShop shop("fin_reports_dash_month_top");
    auto conn = shop.api.pool->acquire();
    // Row u2b with factor 50 is written before u2a with 10, so taking the first row written would
    // give p2 a quantity of 100 instead of 20. The factor 0 on p1's 'thung' must count as 1, or
    // its four units would vanish from the total.
    conn.exec_script(
        "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p3', 'SP3', 'Đường', 'kg', 1,"
        " 1);"
        "INSERT INTO product_units (id, product_id, unit_name, conversion_factor) VALUES ('u2b', 'p2', 'bao', 50),"
        " ('u2a', 'p2', 'bao', 10), ('u1', 'p1', 'thung', 0);");
    test::add_sale_order(conn, {"so-now", "kh1", auth::unix_now(), 6000});
    // Forty days is longer than the longest month, so this order belongs to an earlier month
    // whatever day the test runs. Its 9000 would put p3 at the top of the list if it were counted.
    test::add_sale_order(conn, {"so-old", "kh1", auth::unix_now() - 40 * 86'400, 9000});
    conn.exec_script(
        "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
        " cost_price) VALUES ('l2', 'so-now', 'p2', 'bao', 2, 1500, 3000, 0), ('l1', 'so-now', 'p1', 'thung', 4, 750,"
        " 3000, 0), ('l3', 'so-old', 'p3', 'kg', 9, 1000, 9000, 0);");
    const auto page = shop.data("/api/dashboard/stats");
    // Joins id, quantity and revenue of each row into one string, so a single comparison checks
    // the values, the order and the absence of extra rows. Both products earn 3000, and p2's line
    // is written first, so p1 can lead only through the tie-break on id.
    std::string got;
    for (const auto& p : page.at("data").at("top_products").as_array())
        got += std::string(p.at("product_id").as_string()) + " " + report_text(p.at("total_qty")) + " " +
               report_text(p.at("total_revenue")) + "; ";
    EXPECT_EQ(got, "p1 4.0 3000.0; p2 20.0 3000.0; ");
}

// The start page's receivables and payables are the sums of the positive
// debts of the partner debt expression, partner by partner, on a random
// ledger: a credit balance counts 0, never a deduction, and a clerk limited
// to their own sales counts only the customers in their charge.
TEST(FinancialReports, DashboardDebtsAreThePositiveDebtsOfEveryPartner) {
    ReportShop shop("fin_reports_dash_debts");
    auto conn = shop.api.pool->acquire();
    test::random_debt_ledger(conn, 11, 40, 12, 700);
    // Puts five customers in the charge of nv, which gives the restricted view at the end of the
    // test a set of its own to add up.
    conn.exec("UPDATE customers SET sales_employee_id = 'nv' WHERE id IN ('rk1', 'rk2', 'rk3', 'rk5', 'rk8')");
    // Describes one sum to check: the partner table, the alias under which the debt expression
    // reads its row, an optional filter and the function that builds the expression. Table, alias
    // and function have to be changed together.
    struct Side {
        std::string table, alias, where;
        std::string (*debt)(const debt::DebtDateBound&);
    };
    // Cuts each partner's debt at zero before adding, so debts of 100 and -30 give 100 and not 70.
    // Cutting the finished total would let one partner's credit lower what others owe. The outer
    // COALESCE gives 0 when no partner matches.
    auto positive_sum = [&](const Side& side) {
        return conn
            .query_one("SELECT COALESCE(SUM(GREATEST(d, 0)), 0)::float8 FROM (SELECT " +
                       side.debt(debt::DebtDateBound::none()) + " AS d FROM " + side.table + " " + side.alias +
                       side.where + ") x")
            .get<double>(0);
    };
    const Side customers{"customers", "c", "", debt::customer_debt_sql};
    const Side suppliers{"suppliers", "s", "", debt::supplier_debt_sql};
    const Side mine{"customers", "c", " WHERE c.sales_employee_id = 'nv'", debt::customer_debt_sql};
    const double owed = positive_sum(customers), owing = positive_sum(suppliers), nv_owed = positive_sum(mine);
    // The ledger holds credit balances, so the positive sum is not the plain one.
    const double plain = conn.query_one("SELECT SUM(" + debt::customer_debt_sql(debt::DebtDateBound::none()) +
                                        ")::float8 FROM customers c")
                             .get<double>(0);
    // Guards the test itself. Without enough credit balances in the ledger, a dashboard that
    // subtracts them would pass too. The margin of 1 is wider than the 0.6 tolerance below, so the
    // two sums can't be mistaken for each other.
    ASSERT_GT(owed, plain + 1);

    const auto d = shop.data("/api/dashboard/stats").at("data");
    // The answer carries money in whole dong, while the SQL sum keeps its fraction, so the two may
    // differ by up to 0.5; 0.6 leaves a little room for floating point.
    EXPECT_NEAR(d.at("receivable").as_double(), owed, 0.6);
    EXPECT_NEAR(d.at("unpaid_debt").as_double(), owed, 0.6);
    EXPECT_NEAR(d.at("payable").as_double(), owing, 0.6);

    // Both rights have to go: the fixture grants reports.finance to sales, and while it stands nv
    // isn't limited to their own customers. The owner's figures are read before this step and
    // don't depend on it.
    shop.exec(
        "DELETE FROM role_permissions WHERE role = 'sales' AND feature IN ('reports.finance', 'reports.all_sales')");
    const auto own = shop.data("/api/dashboard/stats", "nv").at("data");
    EXPECT_TRUE(own.at("own_only").as_bool());
    EXPECT_NEAR(own.at("receivable").as_double(), nv_owed, 0.6);
    EXPECT_TRUE(own.at("payable").is_null());
}

TEST(FinancialReports, InventoryValueReplaysTheLedger) {
    ReportShop shop("fin_reports_inventory");
    // The outgoing movement m3 carries a unit cost of 0, so its value can only come from the
    // average at that moment. For p1 that is (10 x 100 + 10 x 120) / 20 = 110, giving 5 x 110 =
    // 550 out and 15 x 110 = 1650 left.
    shop.exec(
        "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type, "
        "ref_id, created_at) VALUES "
        "('m1', 'p1', 'twh', 'in', 10, 100, 'manual', 'a', 100), ('m2', 'p1', 'twh', 'in', 10, 120, 'manual', 'b', "
        "200), "
        "('m3', 'p1', 'twh', 'out', 5, 0, 'manual', 'c', 300), ('m4', 'p2', 'w2', 'in', 3, 33.33333333, 'manual', "
        "'d', 100);");
    auto all = shop.data("/api/reports/inventory-value");
    // With no dates given the range runs from 0 to the largest 64-bit integer, and the answer
    // echoes the bounds it used.
    EXPECT_EQ(all.at("from").as_int64(), 0);
    EXPECT_EQ(all.at("to").as_int64(), 9223372036854775807);
    auto rows = all.at("data").as_array();
    ASSERT_EQ(rows.size(), 2u);
    // By product code, not by id.
    EXPECT_EQ(rows[0].at("product_id").as_string(), "p2");
    EXPECT_EQ(report_text(rows[1]),
              R"({"avg_cost":110.0,"closing_qty":15.0,"closing_value":1650.0,"in_qty":20.0,"in_value":2200.0,)"
              R"("opening_qty":0.0,"opening_value":0.0,"out_qty":5.0,"out_value":550.0,"product_code":"SP1",)"
              R"("product_id":"p1","product_name":"Gạo","unit":"kg","warehouse_id":"twh","warehouse_name":"Kho thử"})");
    // The average is rounded to four decimals, from 33.33333333 to 33.3333, not to whole dong as
    // the values are.
    EXPECT_EQ(rows[0].at("avg_cost").as_double(), 33.3333);
    // A range after every movement: opening equals closing, no flows.
    auto later = shop.data("/api/reports/inventory-value?from_date=1000&warehouse_id=twh").at("data").as_array();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].at("opening_value").as_double(), 1650);
    EXPECT_EQ(later[0].at("out_value").as_double(), 0);
    EXPECT_TRUE(shop.data("/api/reports/inventory-value?warehouse_id=").at("data").as_array().empty());

    // A number with a leading plus is refused with 400; it doesn't quietly fall back to the
    // default start of 0.
    auto r = shop.get("/api/reports/inventory-value?from_date=+5");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Failed to deserialize query string: invalid digit found in string");
    EXPECT_EQ(shop.get("/api/reports/inventory-value", "nv").status, 200);  // the role holds reports.finance here
}

// The inventory value's answer byte for byte: rows by product code and
// warehouse name, members by name, money to the dong and quantities and the
// average to four decimals, a key short of stock, a row whose stock left in
// the range, a figure too large for four decimals, and a row with nothing in
// the range left out.
TEST(FinancialReports, InventoryValueAnswerText) {
    ReportShop shop("fin_reports_inventory_text");
    // With the range 200 to 400, movements at 100 and 150 form the opening and those at 300 are
    // the flows. v6 and v7 cancel out before 200, so p2 in w2 opens at zero with no flows and is
    // the row left out.
    shop.exec(
        "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type, "
        "ref_id, created_at) VALUES "
        "('v1', 'p1', 'twh', 'in', 3, 33.333333, 'manual', 'a', 100), "
        "('v2', 'p1', 'twh', 'out', 4.123456, 0, 'manual', 'b', 300), "
        "('v3', 'p1', 'w2', 'in', 7, 333333333333333.3333, 'manual', 'c', 300), "
        "('v4', 'p2', 'twh', 'in', 2.5, 1000.5, 'manual', 'd', 100), "
        "('v5', 'p2', 'twh', 'out', 2.5, 0, 'manual', 'e', 300), "
        "('v6', 'p2', 'w2', 'in', 1, 5, 'manual', 'f', 100), "
        "('v7', 'p2', 'w2', 'out', 1, 0, 'manual', 'g', 150);");
    auto r = shop.get("/api/reports/inventory-value?from_date=200&to_date=400");
    EXPECT_EQ(r.status, 200);
    // Row by row: p2 opens at 2.5 x 1000.5 = 2501.25, shown as 2501, and all of it leaves. p1 in
    // w2 keeps its average of 333333333333333.3, which has no room for four decimals. p1 in twh
    // holds 3 and gives out 4.123456, so it closes at -1.1235 and -37 with its average still
    // 33.3333. The w2 row precedes the twh row because "A Kho 2" sorts before "Kho thử".
    EXPECT_EQ(
        r.body,
        R"({"data":[)"
        R"({"avg_cost":0.0,"closing_qty":0.0,"closing_value":0.0,"in_qty":0.0,"in_value":0.0,"opening_qty":2.5,"opening_value":2501.0,"out_qty":2.5,"out_value":2501.0,"product_code":"SP0","product_id":"p2","product_name":"Muối","unit":"gói","warehouse_id":"twh","warehouse_name":"Kho thử"},)"
        R"({"avg_cost":333333333333333.3,"closing_qty":7.0,"closing_value":2333333333333333.0,"in_qty":7.0,"in_value":2333333333333333.0,"opening_qty":0.0,"opening_value":0.0,"out_qty":0.0,"out_value":0.0,"product_code":"SP1","product_id":"p1","product_name":"Gạo","unit":"kg","warehouse_id":"w2","warehouse_name":"A Kho 2"},)"
        R"({"avg_cost":33.3333,"closing_qty":-1.1235,"closing_value":-37.0,"in_qty":0.0,"in_value":0.0,"opening_qty":3.0,"opening_value":100.0,"out_qty":4.1235,"out_value":137.0,"product_code":"SP1","product_id":"p1","product_name":"Gạo","unit":"kg","warehouse_id":"twh","warehouse_name":"Kho thử"}],)"
        R"("from":200,"to":400})");
}

TEST(FinancialReports, LimitsClampAndOwnSalesStayOwn) {
    ReportShop shop("fin_reports_limits");
    auto conn = shop.api.pool->acquire();
    for (int i = 0; i < 3; ++i) {
        std::string id = "so" + std::to_string(i);
        test::add_sale_order(conn, {id, "kh1", kMar10 + i, 100});
        // Only so0 belongs to nv and the other two to the owner, so the restricted view further
        // down must shrink from three rows to one.
        conn.exec("UPDATE sale_orders SET revenue = 100, employee_id = $2 WHERE id = $1", id, i == 0 ? "nv" : "own");
        conn.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, "
                  "line_total, cost_price) VALUES ($1, $2, 'p1', 'kg', 2, 50, 100, 30)",
                  "l" + std::to_string(i), id);
    }
    struct LimitCase {
        std::string query;
        std::size_t rows;
    };
    // Negative limits count as 0, down to the lowest 64-bit value, where changing the sign would
    // overflow. PostgreSQL refuses a negative LIMIT, so the value has to be clamped before it
    // reaches the query. A limit far above the row count is accepted and returns the three rows
    // there are.
    for (const auto& c : std::vector<LimitCase>{{"", 3},
                                                {"?limit=2", 2},
                                                {"?limit=0", 0},
                                                {"?limit=-5", 0},
                                                {"?limit=-9223372036854775808", 0},
                                                {"?limit=5000", 3}}) {
        EXPECT_EQ(shop.data("/api/reports/pnl-by-order" + c.query).at("data").as_array().size(), c.rows) << c.query;
        EXPECT_EQ(shop.data("/api/reports/sales-detail" + c.query).at("data").as_array().size(), c.rows) << c.query;
    }
    auto r = shop.get("/api/reports/pnl-by-order?limit=+2");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Failed to deserialize query string: invalid digit found in string");

    // A clerk with neither finance nor all-sales rights: own orders, no costs.
    shop.exec(
        "DELETE FROM role_permissions WHERE role = 'sales' AND feature IN ('reports.finance', 'reports.all_sales')");
    auto own = shop.data("/api/reports/sales-detail", "nv").at("data").as_array();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].at("order_id").as_string(), "so0");
    // Cost and profit are null, not 0, so a clerk without the finance right can't take a hidden
    // cost for a real one.
    EXPECT_TRUE(own[0].at("cost_price").is_null());
    EXPECT_TRUE(own[0].at("gross_profit").is_null());
    // The employee filter narrows the clerk's own orders and never replaces that limit: asking for
    // another employee's sales gives an empty list, not their orders and not an error.
    EXPECT_TRUE(shop.data("/api/reports/sales-detail?employee_id=own", "nv").at("data").as_array().empty());
    auto mine = shop.data("/api/dashboard/stats", "nv").at("data");
    EXPECT_TRUE(mine.at("own_only").as_bool());
    EXPECT_TRUE(mine.at("payable").is_null());
    auto full = shop.data("/api/reports/sales-detail").at("data").as_array();
    EXPECT_EQ(full[0].at("gross_profit").as_double(), 40);  // 100 - 30 x 2
}

TEST(FinancialReports, CashBookOrderBalancesAndAccess) {
    ReportShop shop("fin_reports_cash");
    auto conn = shop.api.pool->acquire();
    // Zeroes the opening balance of tacc, so the 500 of acc2 is the only opening money and the
    // totals below can be worked out by hand.
    conn.exec("UPDATE accounts SET opening_balance = 0 WHERE id = 'tacc'");
    for (int i = 0; i < 3; ++i)
        test::add_receipt(conn, {"pt" + std::to_string(i), "customer", "kh1", kMar10 + 10, {{0.4, true}}});
    test::add_payment(conn, {"pc1", "other", "", kMar10 + 10, {{0.2, false}}});
    // ct1 shares its second with the receipts and the payment, which tests the order within one
    // moment. ct0 is dated five seconds before the window and so reaches only the opening: plus 7
    // for tacc, minus 7 for acc2, and nothing across both accounts.
    conn.exec("INSERT INTO internal_transfers (id, transfer_no, transfer_date, from_account_id, to_account_id, amount, "
              "created_at) VALUES ('ct1', 'ct1', $1, 'tacc', 'acc2', 100, 0), ('ct0', 'ct0', $2, 'acc2', 'tacc', 7, 0)",
              kMar10 + 10, kMar1 - 5);

    auto all = shop.data("/api/reports/cash-book?from_date=" + std::to_string(kMar1));
    EXPECT_EQ(all.at("opening_balance").as_double(), 500);  // transfers cancel out across accounts
    auto rows = all.at("data").as_array();
    // Three receipts and one payment: over all accounts the transfers aren't listed, although ct1
    // falls inside the range.
    ASSERT_EQ(rows.size(), 4u);
    std::vector<double> balances;
    for (const auto& row : rows) balances.push_back(row.at("running_balance").as_double());
    // The balance is summed unrounded and rounded only for display: 500.4, 500.8, 501.2 and, after
    // the payment of 0.2, 501.0. Rounding each receipt of 0.4 before adding would leave the
    // balance at 500 throughout.
    EXPECT_EQ(balances, (std::vector<double>{500, 501, 501, 501}));
    EXPECT_EQ(rows[0].at("entity_name").as_string(), "kh1");
    EXPECT_EQ(rows[3].at("txn_type").as_string(), "payment");
    EXPECT_TRUE(rows[3].at("entity_name").is_null());
    EXPECT_EQ(all.at("total_debit").as_double(), 1);
    EXPECT_EQ(all.at("closing_balance").as_double(), 501);

    // One account: 0.4 x 3 runs 0, 1, 1; the transfer out comes after the payment.
    auto one = shop.data("/api/reports/cash-book?account_id=tacc&from_date=" + std::to_string(kMar1));
    EXPECT_EQ(one.at("opening_balance").as_double(), 7);
    auto own_rows = one.at("data").as_array();
    // For a single account the transfer does appear, as the fifth row, and names the other account
    // as its counterpart. From the opening of 7 the balance goes to 8.2 after the receipts, 8.0
    // after the payment and -92 after the 100 sent out; a negative balance is reported as it is.
    ASSERT_EQ(own_rows.size(), 5u);
    EXPECT_EQ(own_rows[4].at("txn_type").as_string(), "transfer_out");
    EXPECT_EQ(own_rows[4].at("entity_name").as_string(), "Ngân hàng");
    EXPECT_EQ(one.at("closing_balance").as_double(), -92);
    // With the transfers gone the account opens at 0, so its receipts run 0.4, 0.8 and 1.2, shown
    // as 0, 1 and 1. The payment row is skipped when the balances are collected.
    shop.exec("UPDATE accounts SET opening_balance = 0 WHERE id = 'tacc'; DELETE FROM internal_transfers;");
    auto plain = shop.data("/api/reports/cash-book?account_id=tacc").at("data").as_array();
    std::vector<double> running;
    for (const auto& row : plain)
        if (row.at("txn_type").as_string() == "receipt") running.push_back(row.at("running_balance").as_double());
    EXPECT_EQ(running, (std::vector<double>{0, 1, 1}));
    auto nobody = shop.data("/api/reports/cash-book?account_id=");
    EXPECT_TRUE(nobody.at("data").as_array().empty());
    EXPECT_EQ(nobody.at("opening_balance").as_double(), 0);

    // Access: the stored role decides.
    const std::string refusal = test::error_body(
        "Bạn không có quyền xem sổ quỹ (cần quyền xem Phiếu thu/Phiếu chi). Liên hệ chủ cửa hàng nếu cần.");
    // The sales role is refused even though the fixture gives it fin.receipts and reports.finance,
    // and ketoan is refused with reports.finance. Only thuquy, which holds fin.payments beside the
    // finance right, gets the book.
    auto r = shop.get("/api/reports/cash-book", "nv");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, refusal);
    r = shop.get("/api/reports/cash-book", "kt");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, refusal);
    EXPECT_EQ(shop.get("/api/reports/cash-book", "tq").status, 200);

    // A failed opening read is a failed report, not an opening of 0.
    shop.exec("ALTER TABLE accounts RENAME COLUMN opening_balance TO opening_balance_gone");
    r = shop.get("/api/reports/cash-book?account_id=tacc");
    EXPECT_EQ(r.status, 500) << r.body;
    shop.exec("ALTER TABLE accounts RENAME COLUMN opening_balance_gone TO opening_balance");
}

// The whole answer, byte for byte: member order, null texts, escaping, and
// money rounded to whole dong half away from zero, with no -0.
TEST(FinancialReports, CashBookAnswerText) {
    ReportShop shop("fin_reports_cash_text");
    auto conn = shop.api.pool->acquire();
    // Holds a fraction of exactly one half, to test rounding away from zero (2.5 becomes 3), and
    // quotation marks in the description, which the JSON must escape.
    conn.exec("INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, "
              "description, created_at) VALUES ('r1', 'PT1', $1, 'customer', 'kh1', 'acc2', 2.5, "
              "'Thu \"tiền\" hàng', 0)",
              kMar10 + 1);
    // p0 shares its second with receipt r1 and has the lower id, yet it must come after it: within
    // one moment receipts precede payments, and id doesn't override that.
    conn.exec("INSERT INTO payments (id, payment_no, payment_date, payment_type, account_id, amount, created_at) "
              "VALUES ('p1', 'PC1', $1, 'other', 'acc2', 0.4, 0), ('p0', 'PC0', $2, 'other', 'acc2', 1000.5, 0)",
              kMar10, kMar10 + 1);
    auto r = shop.get("/api/reports/cash-book?account_id=acc2&from_date=" + std::to_string(kMar1));
    EXPECT_EQ(r.status, 200);
    // The account opens at 500. Paying 0.4 leaves 499.6, shown as 500; receiving 2.5 gives 502.1,
    // shown as 502; paying 1000.5 gives -498.4, shown as -498. Each figure is rounded from its
    // exact value, so the shown amounts needn't add up: 500 plus a debit of 3 appears as 502.
    // Total credit is 1000.9, shown as 1001.
    EXPECT_EQ(r.body,
              R"({"closing_balance":-498.0,"data":[)"
              R"({"account_name":"Ngân hàng","credit":0.0,"debit":0.0,"description":null,"doc_no":"PC1",)"
              R"("entity_name":null,"id":"p1","running_balance":500.0,"txn_date":1741539600,"txn_type":"payment"},)"
              R"({"account_name":"Ngân hàng","credit":0.0,"debit":3.0,"description":"Thu \"tiền\" hàng",)"
              R"("doc_no":"PT1","entity_name":"kh1","id":"r1","running_balance":502.0,"txn_date":1741539601,)"
              R"("txn_type":"receipt"},)"
              R"({"account_name":"Ngân hàng","credit":1001.0,"debit":0.0,"description":null,"doc_no":"PC0",)"
              R"("entity_name":null,"id":"p0","running_balance":-498.0,"txn_date":1741539601,"txn_type":"payment"}],)"
              R"("opening_balance":500.0,"total_credit":1001.0,"total_debit":3.0})");
}

}  // namespace
}  // namespace mervane::handlers::reports_api
