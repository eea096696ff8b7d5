// Debt summaries, ageing and statements through the whole router.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engines/debt/debt_sql.hpp"
#include "platform/core/alerts_clock.hpp"
#include "tests/support/random_debt_ledger.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::debt_reports_api {
namespace {

using test::parse;
using test::StockShop;

// Seconds in a day; the dates in these tests are Unix seconds.
constexpr std::int64_t kDay = 86'400;
// A fixed base time, so documents can sit exactly on a period's edge or one second beside it. The
// ageing tests count back from the real clock instead, because that handler reads the clock
// itself.
constexpr std::int64_t kT = 1'700'000'000;

// Grants the right to the role 'sales', not to one user, and for viewing only: the add, edit and
// delete flags are false. Tests that send requests as the clerk call it first.
void let_clerk_read_reports(StockShop& s) {
    s.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
           " VALUES ('sales', 'reports.read', true, false, false, false, 0)");
}

// Returns a pointer into `rows`, so the array must outlive it, or nullptr when no row matches.
// Tests use the null result to check that a partner is left out. A row lacking `key` makes at()
// throw, which fails the test instead of passing as "not found".
const boost::json::value* find_row(const boost::json::array& rows, std::string_view key, std::string_view id) {
    for (const auto& r : rows)
        if (r.at(key).as_string() == id) return &r;
    return nullptr;
}

// Places documents just before, on, inside and just after the period kT..kT+100, then checks which
// figure each one lands in, which quiet customers are dropped and what a clerk may see.
TEST(DebtSummaryRoutes, PeriodFiguresSkipsAndScope) {
    StockShop s("ds_summary");
    let_clerk_read_reports(s);
    auto c = s.api.pool->acquire();
    test::add_customer(c, {.id = "c1", .opening_balance = 1000});
    test::add_customer(c, {.id = "c2"});
    test::add_customer(c, {.id = "c3", .opening_balance = 0.02});
    // c2 and c3 are both inactive and differ only in c3's 0.02 of debt, so the pair shows that an
    // inactive customer is dropped for owing nothing and not for being inactive. c1 is handed to
    // the clerk for the scope checks at the end.
    c.exec_script("UPDATE customers SET is_active = FALSE WHERE id IN ('c2', 'c3');"
                  "UPDATE customers SET sales_employee_id = 'clerk' WHERE id = 'c1'");
    // One second before the period, so its 300 belongs to the opening balance: 1000 + 300 = 1300.
    test::add_sale_order(c, {.id = "before", .partner_id = "c1", .date = kT - 1, .total = 300});
    // Dated exactly at from_date, which is part of the period, so it counts as a period sale and
    // not in the opening balance.
    test::add_sale_order(c, {.id = "edge", .partner_id = "c1", .date = kT, .total = 500});
    test::add_receipt(c, {.id = "pt1", .type = "customer", .entity_id = "c1", .date = kT + 10, .lines = {{200}}});
    test::add_netting(c, "dn1", std::string("c1"), std::nullopt, kT + 20, 50);
    // One second past to_date: its 7 must show up in no figure.
    test::add_sale_order(c, {.id = "after", .partner_id = "c1", .date = kT + 101, .total = 7});
    const std::string q =
        "/api/reports/customer-debt?from_date=" + std::to_string(kT) + "&to_date=" + std::to_string(kT + 100);
    auto rows = parse(s.owner("GET", q)).at("data").as_array();
    const auto* c1 = find_row(rows, "customer_id", "c1");
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->at("opening_balance").as_double(), 1300);
    EXPECT_EQ(c1->at("period_sales").as_double(), 500);
    EXPECT_EQ(c1->at("period_receipts").as_double(), 200);
    EXPECT_EQ(c1->at("period_netting").as_double(), 50);
    EXPECT_EQ(c1->at("period_credit").as_double(), 200);  // netting is no credit
    // 1300 opening + 500 sales - 200 receipts - 50 netting = 1550. The netting lowers the balance
    // although it is kept out of period_credit.
    EXPECT_EQ(c1->at("closing_balance").as_double(), 1550);
    EXPECT_EQ(c1->at("employee_name"), "Người clerk");
    EXPECT_FALSE(find_row(rows, "customer_id", "c2"));  // inactive and quiet
    ASSERT_TRUE(find_row(rows, "customer_id", "c3"));   // inactive with 0.02 owed
    EXPECT_TRUE(find_row(rows, "customer_id", "kh1"));  // active with zeros

    // The same request from the clerk returns only the customer assigned to him. Asking for
    // another one by id, as below, gives an empty list with no error.
    auto own = parse(s.as("clerk", "GET", q)).at("data").as_array();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].at("customer_id"), "c1");
    EXPECT_EQ(s.as("clerk", "GET", "/api/reports/customer-debt?entity_id=c3").body, R"({"data":[]})");
    // The id arrives decoded as x'y, with a quote in it; it must be handled as plain text that
    // matches no customer.
    EXPECT_EQ(s.owner("GET", "/api/reports/customer-debt?entity_id=x%27y").body, R"({"data":[]})");
}

// One customer has old and undated debt, the other a fresh order, which checks the bucket, the row
// order and the clerk's narrowing together.
TEST(DebtAgingRoutes, BucketsAndScope) {
    StockShop s("ds_aging");
    let_clerk_read_reports(s);
    const std::int64_t now = core::unix_now_seconds();
    auto c = s.api.pool->acquire();
    // Zero credit days do not mean due at once: the order below is 200 days old and comes out 170
    // days overdue, so a term of 30 days was applied.
    test::add_customer(c, {.id = "a1", .opening_balance = 1000, .credit_days = 0});
    test::add_customer(c, {.id = "a2"});
    c.exec("UPDATE customers SET sales_employee_id = 'clerk' WHERE id = 'a2'");
    test::add_sale_order(c, {.id = "old", .partner_id = "a1", .date = now - 200 * kDay, .total = 500});
    test::add_sale_order(c, {.id = "new", .partner_id = "a2", .date = now - kDay, .total = 300});
    // `buckets` holds a nonsense value to show that it neither fails the request nor changes the
    // buckets.
    auto rows = parse(s.owner("GET", "/api/reports/customer-aging?buckets=whatever")).at("data").as_array();
    // Two rows only: the shop's other customers owe nothing and are left out of the ageing, unlike
    // the debt summary, which lists active customers with zeros.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("customer_id"), "a1");  // the debt over 90 days first
    EXPECT_EQ(rows[0].at("undated").as_double(), 1000);
    EXPECT_EQ(rows[0].at("d_90_plus").as_double(), 500);
    // The undated 1000 counts in the total along with the 500 over 90 days.
    EXPECT_EQ(rows[0].at("total").as_double(), 1500);
    const auto& inv = rows[0].at("invoices").as_array();
    // The opening balance is listed as an invoice of its own, ahead of the dated order, and has no
    // overdue days since it has no date to count from.
    ASSERT_EQ(inv.size(), 2u);
    EXPECT_EQ(inv[0].at("order_no"), "Nợ đầu kỳ");
    EXPECT_TRUE(inv[0].at("overdue_days").is_null());
    EXPECT_EQ(inv[1].at("overdue_days"), 170);
    EXPECT_EQ(rows[1].at("in_term").as_double(), 300);
    auto own = parse(s.as("clerk", "GET", "/api/reports/customer-aging")).at("data").as_array();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].at("customer_id"), "a2");
}

// The ageing's answer byte for byte, both sides: rows by the part over 90
// days, members by name, money to the dong, the opening balance undated
// with no overdue days, a receipt marked #TANGNO as a debt of its own.
TEST(DebtAgingRoutes, AgeingAnswerText) {
    StockShop s("ds_aging_text");
    const std::int64_t now = core::unix_now_seconds();
    auto c = s.api.pool->acquire();
    test::add_customer(c, {.id = "a1", .opening_balance = 1000.4, .credit_days = 0});
    test::add_customer(c, {.id = "a2", .credit_days = 30});
    test::add_sale_order(c, {.id = "old", .partner_id = "a1", .date = now - 200 * kDay, .total = 500.6});
    test::add_sale_order(c, {.id = "new", .partner_id = "a2", .date = now - kDay, .total = 300.25});
    test::add_receipt(c, {.id = "up",
                          .type = "customer",
                          .entity_id = "a2",
                          .date = now - 40 * kDay,
                          .lines = {{.amount = 50.5}},
                          .description = "Điều chỉnh #TANGNO"});
    test::add_supplier(c, "s1");
    test::add_purchase_order(c, {.id = "po", .partner_id = "s1", .date = now - 10 * kDay, .total = 700.5});
    // The time `days` days before now as text; a negative argument gives a future time, so at(-29)
    // is a due date 29 days ahead.
    const auto at = [&](std::int64_t days) { return std::to_string(now - days * kDay); };
    // Due dates are the document date plus 30 days: 200 days back is due at(170), 1 day back
    // at(-29), 40 days back at(10). Rounding is done per amount: 1000.4 and 500.6 print as 1000.0
    // and 501.0, while the second total, 300.25 + 50.5 = 350.75, prints as 351.0. The raised
    // receipt follows the open order because it comes from the other-debt read.
    EXPECT_EQ(s.owner("GET", "/api/reports/customer-aging").body,
              R"({"data":[{"credit_days":0,"customer_code":"a1","customer_id":"a1","customer_name":"a1","d_0_30":0.0,)"
              R"("d_30_60":0.0,"d_60_90":0.0,"d_90_plus":501.0,"in_term":0.0,"invoices":[{"bucket":"undated",)"
              R"("due_at":0,"order_date":0,"order_id":"","order_no":"Nợ đầu kỳ","overdue_days":null,)"
              R"("remaining":1000.0},{"bucket":"d_90_plus","due_at":)" +
                  at(170) + R"(,"order_date":)" + at(200) +
                  R"(,"order_id":"old","order_no":"old","overdue_days":170,"remaining":501.0}],"total":1501.0,)"
                  R"("undated":1000.0},{"credit_days":30,"customer_code":"a2","customer_id":"a2","customer_name":"a2",)"
                  R"("d_0_30":51.0,"d_30_60":0.0,"d_60_90":0.0,"d_90_plus":0.0,"in_term":300.0,"invoices":[)"
                  R"({"bucket":"in_term","due_at":)" +
                  at(-29) + R"(,"order_date":)" + at(1) +
                  R"(,"order_id":"new","order_no":"new","overdue_days":0,"remaining":300.0},{"bucket":"d_0_30",)"
                  R"("due_at":)" +
                  at(10) + R"(,"order_date":)" + at(40) +
                  R"(,"order_id":"","order_no":"Nợ khác — up","overdue_days":10,"remaining":51.0}],"total":351.0,)"
                  R"("undated":0.0}]})");
    // Here the code, id and name members move behind `invoices`, since the names are sorted after
    // the prefix is added. The order, 10 days old, is due in 20 days, and 700.5 is rounded up to
    // 701.0.
    EXPECT_EQ(s.owner("GET", "/api/reports/supplier-aging").body,
              R"({"data":[{"credit_days":0,"d_0_30":0.0,"d_30_60":0.0,"d_60_90":0.0,"d_90_plus":0.0,"in_term":701.0,)"
              R"("invoices":[{"bucket":"in_term","due_at":)" +
                  at(-20) + R"(,"order_date":)" + at(10) +
                  R"(,"order_id":"po","order_no":"po","overdue_days":0,"remaining":701.0}],"supplier_code":"s1",)"
                  R"("supplier_id":"s1","supplier_name":"s1","total":701.0,"undated":0.0}]})");
}

// On a random ledger of many partners the ageing and the period summaries
// agree, partner by partner, with the per-partner debt expression: the ageing
// total is the current debt, the summary opens at the debt before the period
// and closes at the debt at its end (all rounded to the dong by the answer).
TEST(DebtAgingRoutes, EveryPartnerAgreesWithTheDebtExpressionOnARandomLedger) {
    StockShop s("ds_random");
    auto c = s.api.pool->acquire();
    test::random_debt_ledger(c, 5, 60, 20, 900);
    // Both edges are taken from the ledger's own days, so that documents can fall before, inside
    // and after the period.
    const std::int64_t from = test::debt_ledger_day(20), to = test::debt_ledger_day(45);
    // What differs between the two sides. `table` is singular and builds both the table name (with
    // an "s" added) and the report's path; `alias` must be the one the debt expression uses for
    // the partner's row; `key` is the id member in the answer.
    struct Side {
        std::string table, alias, key;
        std::string (*debt)(const debt::DebtDateBound&);
    };
    const Side sides[] = {{"customer", "c", "customer_id", debt::customer_debt_sql},
                          {"supplier", "s", "supplier_id", debt::supplier_debt_sql}};
    for (const auto& side : sides) {
        // One row per partner with the debt now, before the period and up to its end. The WHERE
        // clause drops nobody, as day 20 is before day 45; it states both parameters as int8.
        const std::string expr = "SELECT " + side.alias + ".id, (" + side.debt(debt::DebtDateBound::none()) +
                                 ")::float8, (" + side.debt(debt::DebtDateBound::before("$1")) + ")::float8, (" +
                                 side.debt(debt::DebtDateBound::up_to("$2")) + ")::float8 FROM " + side.table + "s " +
                                 side.alias + " WHERE $1::int8 <= $2::int8";
        auto aging = parse(s.owner("GET", "/api/reports/" + side.table + "-aging")).at("data").as_array();
        auto summary = parse(s.owner("GET", "/api/reports/" + side.table + "-debt?from_date=" + std::to_string(from) +
                                                "&to_date=" + std::to_string(to)))
                           .at("data")
                           .as_array();
        int owing = 0;
        for (const auto& r : c.query(expr, from, to)) {
            const auto id = r.get<std::string>(0);
            const double now = r.get<double>(1);
            const auto* row = find_row(aging, side.key, id);
            // Debts between 0.01 and 0.5 are left unchecked in the ageing: above 0.5 a row must
            // exist, at 0.01 or less it must not.
            if (now > 0.5) {
                ++owing;
                ASSERT_TRUE(row) << side.table << " " << id << " owes " << now;
                // Rounding to a whole dong shifts an amount by at most 0.5; 0.6 leaves a little
                // room for floating-point error, yet still catches a difference of one dong.
                EXPECT_NEAR(row->at("total").as_double(), now, 0.6) << side.table << " " << id;
            } else if (now <= 0.01) {
                EXPECT_FALSE(row) << side.table << " " << id;
            }
            const auto* sum = find_row(summary, side.key, id);
            ASSERT_TRUE(sum) << side.table << " " << id;  // every random partner is active
            EXPECT_NEAR(sum->at("opening_balance").as_double(), r.get<double>(2), 0.6) << side.table << " " << id;
            EXPECT_NEAR(sum->at("closing_balance").as_double(), r.get<double>(3), 0.6) << side.table << " " << id;
        }
        // Guards the test itself: if almost nobody in the ledger owed anything, the check of the
        // totals above would hardly run and the test would pass without proving much.
        EXPECT_GT(owing, 3) << side.table;
    }
}

// Gives one customer a document of each kind and checks the type, label and order of the lines,
// then the running balance, then the refusals with their exact text.
TEST(DebtStatementRoutes, LinesInOrderAndRefusals) {
    StockShop s("ds_statement");
    let_clerk_read_reports(s);
    auto c = s.api.pool->acquire();
    test::add_customer(c, {.id = "s1", .opening_balance = 100});
    test::add_sale_order(c, {.id = "DH1", .partner_id = "s1", .date = kT, .total = 900});
    // The fees are set on the order without changing its total. They appear as two lines of their
    // own, yet the closing balance below has no term for them.
    c.exec("UPDATE sale_orders SET extra_fee_2 = 30000, extra_fee_3 = 5000 WHERE id = 'DH1'");
    c.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
           " sort_order) VALUES ('it1', 'DH1', 'p1', 'cai', 2, 450, 900, 1)");
    test::add_sale_return(
        c, {.id = "TH1", .order_id = std::string("DH1"), .partner_id = "s1", .date = kT + 5, .total = 100});
    // The tag is in lower case here and still turns the receipt into an increase of the debt.
    test::add_receipt(c, {.id = "PT1",
                          .type = "customer",
                          .entity_id = "s1",
                          .date = kT,
                          .lines = {{300}},
                          .description = std::string("thu #tangno")});
    // A description of blanks counts as none, so the line gets the standard label checked below.
    test::add_payment(c, {.id = "PC1",
                          .type = "customer",
                          .entity_id = "s1",
                          .date = kT,
                          .lines = {{40}},
                          .description = std::string("  ")});
    // This netting, the sale, the payment and the receipt share one second, so their order in the
    // statement cannot come from the date. Nor does it follow the number, as DCN1 sorts before DH1
    // but is listed after it.
    test::add_netting(c, "DCN1", std::string("s1"), std::nullopt, kT, 10);
    // Without to_date the statement still includes the return dated kT + 5.
    auto r = s.owner("GET", "/api/reports/customer-statement?entity_id=s1&from_date=" + std::to_string(kT));
    ASSERT_EQ(r.status, 200) << r.body;
    auto data = parse(r).at("data");
    const auto& e = data.at("entries").as_array();
    std::vector<std::string> types;
    for (const auto& row : e) types.push_back(std::string(row.at("type").as_string()));
    const std::vector<std::string> expected = {"opening", "sale_header", "sale_item", "fee",         "fee",
                                               "refund",  "receipt",     "netting",   "sale_return", "closing"};
    EXPECT_EQ(types, expected);
    // The order stands at 1000, its 900 plus the 100 returned, because the return is taken off on
    // its own line later; showing 900 here would subtract it twice.
    EXPECT_EQ(e[1].at("amount").as_double(), 1000);  // the order at its gross amount
    EXPECT_EQ(e[3].at("label"), "Phí khác");
    EXPECT_EQ(e[4].at("label"), "Phí 3");
    EXPECT_EQ(e[5].at("label"), "Chi trả tiền cho khách");
    EXPECT_EQ(e[6].at("amount").as_double(), 300);  // the tag raises the debt
    EXPECT_EQ(e[7].at("label"), "Điều chỉnh công nợ");
    EXPECT_EQ(e[8].at("label"), "Khách trả hàng (đơn DH1)");
    EXPECT_EQ(data.at("opening_balance").as_double(), 100);
    // Comes to 1330: the refund of 40 and the tagged receipt of 300 raise the debt, the netting
    // and the return lower it.
    EXPECT_EQ(data.at("closing_balance").as_double(), 100 + 1000 + 40 + 300 - 10 - 100);
    EXPECT_EQ(data.at("customer").at("code"), "s1");

    struct Refusal {
        std::string caller, target;
        int status;
        std::string body;
    };
    // The clerk gets the same 403 for an id that does not exist and for a customer who is not his,
    // so the answer does not tell him which ids exist. The missing parameter is refused in plain
    // text, the other cases with the JSON error body.
    const Refusal refusals[] = {
        {"own", "/api/reports/customer-statement", 400,
         "Failed to deserialize query string: missing field `entity_id`"},
        {"own", "/api/reports/customer-statement?entity_id=zz", 404,
         test::error_body("Khách hàng không tồn tại (có thể đã bị xoá)")},
        {"clerk", "/api/reports/customer-statement?entity_id=zz", 403,
         test::error_body("Bạn chỉ xem được sao kê công nợ của khách mình phụ trách")},
        {"clerk", "/api/reports/customer-statement?entity_id=s1", 403,
         test::error_body("Bạn chỉ xem được sao kê công nợ của khách mình phụ trách")},
        {"own", "/api/reports/supplier-statement?entity_id=", 404,
         test::error_body("Nhà cung cấp không tồn tại (có thể đã bị xoá)")},
    };
    for (const auto& f : refusals) {
        auto res = s.as(f.caller, "GET", f.target);
        EXPECT_EQ(res.status, f.status) << f.target;
        EXPECT_EQ(res.body, f.body) << f.target;
    }
}

// Whatever the documents and the range, the statement ends at the debt the
// shared debt expression gives at the range's end.
TEST(DebtStatementRoutes, ClosingBalanceIsTheDebtAtTheEnd) {
    StockShop s("ds_property");
    // A fixed seed, so a failing case comes back on the next run with the same standard library.
    std::mt19937 rng(30);
    auto c = s.api.pool->acquire();
    test::add_customer(c, {.id = "pc", .opening_balance = 5000});
    std::uniform_int_distribution<int> day(0, 60), amount(1, 50), kind(0, 5);
    // Ids of the sale orders stored so far; a return against an order picks one of them.
    std::vector<std::string> orders;
    for (int i = 0; i < 40; ++i) {
        const std::string id = "D" + std::to_string(i);
        const std::int64_t date = kT + day(rng) * kDay;
        // A multiple of 1000, from 1000 to 50000, so the fractions used below (a half, a quarter,
        // a fifth, a tenth) stay whole numbers and their sums are exact in a double.
        const double a = amount(rng) * 1000.0;
        switch (kind(rng)) {
            case 0:
            case 1:
                test::add_sale_order(c, {.id = id, .partner_id = "pc", .date = date, .total = a});
                orders.push_back(id);
                break;
            case 2:
                // A return drawn before any order exists is skipped, so fewer than 40 documents
                // may be stored. Its date is drawn on its own and may lie before the date of its
                // order.
                if (!orders.empty())
                    test::add_sale_return(c, {.id = id,
                                              .order_id = orders[rng() % orders.size()],
                                              .partner_id = "pc",
                                              .date = date,
                                              .total = a / 10,
                                              .ky_tra = rng() % 2 == 0});
                break;
            case 3:
                // About one receipt in three carries the tag and raises the debt instead of
                // lowering it.
                test::add_receipt(
                    c, {.id = id,
                        .type = "customer",
                        .entity_id = "pc",
                        .date = date,
                        .lines = {{a / 2}},
                        .description = rng() % 3 == 0 ? std::optional<std::string>("#TANGNO") : std::nullopt});
                break;
            case 4: test::add_netting(c, id, std::string("pc"), std::nullopt, date, a / 4); break;
            default:
                // A return tied to no order, which must reach the balance without an order's total
                // to adjust.
                test::add_sale_return(c, {.id = id,
                                          .order_id = std::nullopt,
                                          .partner_id = "pc",
                                          .date = date,
                                          .total = a / 5,
                                          .ky_tra = false});
        }
    }
    // The expression refers to the customer's row as `c`, so the FROM clause must use that alias.
    // The bound includes the end itself, as the statement's to_date does.
    const std::string debt_at = "SELECT (" + debt::customer_debt_sql(debt::DebtDateBound::up_to("$2")) +
                                ")::float8 FROM customers c WHERE c.id = $1";
    for (int round = 0; round < 25; ++round) {
        // Range edges are drawn from the same whole-day steps as the documents, so they often fall
        // exactly on a document's date, where a wrong inclusive or exclusive bound shows. Equal
        // draws give a range of a single instant, which is kept.
        std::int64_t a = kT + day(rng) * kDay, b = kT + day(rng) * kDay;
        if (a > b) std::swap(a, b);
        auto r = s.owner("GET", "/api/reports/customer-statement?entity_id=pc&from_date=" + std::to_string(a) +
                                    "&to_date=" + std::to_string(b));
        ASSERT_EQ(r.status, 200) << r.body;
        const double closing = parse(r).at("data").at("closing_balance").as_double();
        const double expected = c.query_one(debt_at, std::string("pc"), b).get<double>(0);
        // Compared exactly, without a tolerance: the answer is rounded to the dong, and the
        // expected debt is rounded likewise.
        EXPECT_EQ(closing, std::round(expected)) << a << ".." << b;
    }
}

}  // namespace
}  // namespace mervane::handlers::debt_reports_api
