// Debt nettings and adjustments through the whole router: the refusals with
// their texts, the ceiling, how a netting is spent on orders and taken back,
// the version check and paging, and two nettings of one customer at once.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <future>
#include <random>

#include "engines/debt/credit_application.hpp"
#include "money/debt_nettings/netting_allocation.hpp"
#include "money/debt_nettings/netting_rules.hpp"
#include "platform/core/app_error.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::debt_nettings_api::test {
namespace {

using mervane::test::kStockDay;
using mervane::test::parse;
using mervane::test::StockShop;
using mervane::test::str;

// A shop whose customer kh owes `cust` and whose supplier ncc is owed `supp`
// (opening debts, nothing paid yet).
struct NettingShop : StockShop {
    // opening_balance and opening_remaining get the same value, so the whole opening debt starts
    // unpaid. The numbered placeholders let each amount be used twice.
    NettingShop(const std::string& db, double cust, double supp) : StockShop(db) {
        exec(fmt::format("INSERT INTO customers (id, code, name, opening_balance, opening_remaining, created_at,"
                         " updated_at) VALUES ('kh', 'KH', 'Khách Hà', {0}, {0}, 0, 0);"
                         "INSERT INTO suppliers (id, code, name, opening_balance, opening_remaining, created_at,"
                         " updated_at) VALUES ('ncc', 'NCC', 'Nhà cung cấp', {1}, {1}, 0, 0)",
                         cust, supp));
    }
    // Builds the request body. The text in extra goes in just before the closing brace and must
    // begin with a comma, as in ,"note":"x". Doubled braces are literal ones for fmt.
    std::string netting(double receivable, double payable, const std::string& extra = "") {
        return fmt::format(R"({{"netting_date":{},"customer_id":"kh","supplier_id":"ncc","receivable_amount":{},)"
                           R"("payable_amount":{}{}}})",
                           kStockDay, receivable, payable, extra);
    }
    // Joins the row counts of nettings, pieces and document counters, so one comparison before and
    // after shows whether a refused request left a row in any of the three. It counts rows only
    // and does not see a changed value.
    std::string written() {
        return text("SELECT (SELECT COUNT(*) FROM debt_nettings)::text || '/' || (SELECT COUNT(*) FROM"
                    " netting_allocations)::text || '/' || (SELECT COUNT(*) FROM doc_counters)::text");
    }
};

TEST(NettingRules, AmountTextAndCeiling) {
    struct Dong {
        double in;
        const char* out;
    };
    // Halves round away from zero on both sides, so 2.5 shows as 3 and -2.5 as -3. NaN is shown as
    // 0, and figures beyond 64 bits stop at the largest or smallest 64-bit integer.
    for (const auto& c : std::initializer_list<Dong>{{1234567.4, "1.234.567đ"},
                                                     {-500, "-500đ"},
                                                     {0, "0đ"},
                                                     {2.5, "3đ"},
                                                     {-2.5, "-3đ"},
                                                     {std::nan(""), "0đ"},
                                                     {1e30, "9.223.372.036.854.775.807đ"},
                                                     {-1e30, "-9.223.372.036.854.775.808đ"}})
        EXPECT_EQ(format_dong(c.in), c.out) << c.in;

    struct Ceiling {
        double receivable, payable, cust, supp;
        double netted;      // when accepted
        const char* error;  // when refused
    };
    // The first case nets the lower entry, 30, under a ceiling of 50, the lower debt. In the
    // second the lower entry, 50.005, is 0.005 over and is cut to 50, while 80 in the third is
    // refused. The last shows that a ceiling of exactly 0.01 already counts as nothing to net.
    const Ceiling cases[] = {
        {30, 80, 1000, 50, 30, nullptr},
        {50.005, 60, 50, 50, 50, nullptr},  // within 0.01 of the ceiling: cut to it
        {100, 80, 1000, 50, 0,
         "Số đối trừ 80đ vượt mức tối đa 50đ (phải thu KH 1.000đ, phải trả NCC 50đ). Vui lòng nhập tối đa 50đ."},
        {10, 10, 0, 50, 0, "Không đủ công nợ để đối trừ (phải thu KH 0đ, phải trả NCC 50đ)."},
        {10, 10, 0.01, 0.01, 0, "Không đủ công nợ để đối trừ (phải thu KH 0đ, phải trả NCC 0đ)."},
    };
    for (const auto& c : cases) {
        try {
            const double netted =
                netted_amount_within(c.receivable, c.payable, available_debt(c.cust), available_debt(c.supp));
            // Reaching this line means the amount was accepted, so a case that expects a refusal
            // fails here rather than passing unnoticed.
            EXPECT_EQ(c.error, nullptr) << c.receivable;
            EXPECT_DOUBLE_EQ(netted, c.netted);
        } catch (const core::AppError& e) {
            // Stops before the comparison when no refusal was expected, and reports the unexpected
            // message instead.
            ASSERT_NE(c.error, nullptr) << e.message();
            EXPECT_EQ(e.message(), c.error);
        }
    }
    // A credit is no debt to net against, so it counts as 0 and not as a negative ceiling.
    EXPECT_EQ(available_debt(-200), 0);
}

// Sends each bad body to the create route and then checks once that none of them left a row. A
// shop with debts of 1000 and 50 makes the supplier's 50 the ceiling.
TEST(NettingRoutes, RefusalsAnswerTheirOwnTextAndWriteNothing) {
    NettingShop shop("netting_refusals", 1000, 50);
    // This customer has a balance of -200, for the case where the customer is in credit.
    shop.exec("INSERT INTO customers (id, code, name, opening_balance, created_at, updated_at)"
              " VALUES ('credit', 'CR', 'Có dư', -200, 0, 0)");
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string error;
    };
    // The cases also fix which refusal wins: amounts are judged before partners, so a blank
    // customer with an amount of 0 gets the amount text. An unknown customer in a netting reads as
    // a debt of 0 and gets the ceiling text with 400, while an unknown partner in an adjustment
    // gets 404. The kind of partner is matched by exact case, so "Customer" is refused.
    const Case cases[] = {
        {"no customer key", R"({"supplier_id":"ncc","receivable_amount":1,"payable_amount":1})", 400,
         "Dữ liệu phiếu đối trừ không hợp lệ: missing field `customer_id`"},
        {"amount as text", R"({"customer_id":"kh","supplier_id":"ncc","receivable_amount":"5","payable_amount":1})",
         400, "Dữ liệu phiếu đối trừ không hợp lệ: invalid type: string \"5\", expected f64"},
        {"amounts before partners",
         R"({"customer_id":" ","supplier_id":"ncc","receivable_amount":0,"payable_amount":1})", 400,
         "Số phải thu và phải trả phải lớn hơn 0"},
        {"blank customer", R"({"customer_id":"  ","supplier_id":"ncc","receivable_amount":1,"payable_amount":1})", 400,
         "Phải chọn cả khách hàng (bên phải thu) và nhà cung cấp (bên phải trả)"},
        {"over the ceiling", shop.netting(100, 80), 400,
         "Số đối trừ 80đ vượt mức tối đa 50đ (phải thu KH 1.000đ, phải trả NCC 50đ). Vui lòng nhập tối đa 50đ."},
        {"customer in credit",
         R"({"customer_id":"credit","supplier_id":"ncc","receivable_amount":10,"payable_amount":10})", 400,
         "Không đủ công nợ để đối trừ (phải thu KH 0đ, phải trả NCC 50đ)."},
        {"unknown customer", R"({"customer_id":"nope","supplier_id":"ncc","receivable_amount":10,"payable_amount":10})",
         400, "Không đủ công nợ để đối trừ (phải thu KH 0đ, phải trả NCC 50đ)."},
        {"adjustment without a reason",
         R"({"kind":"adjustment","entity_type":"customer","entity_id":"kh","direction":"increase","amount":5})", 400,
         "Vui lòng nhập lý do điều chỉnh công nợ"},
        {"adjustment amount as text",
         R"({"kind":"adjustment","entity_type":"customer","entity_id":"kh","direction":"increase","amount":"5","note":"x"})",
         400, "Số tiền điều chỉnh phải lớn hơn 0"},
        {"adjustment of a capitalised type",
         R"({"kind":"adjustment","entity_type":"Customer","entity_id":"kh","direction":"increase","amount":5,"note":"x"})",
         400, "Chọn đối tượng điều chỉnh: khách hàng hoặc nhà cung cấp"},
        {"adjustment of an unknown supplier",
         R"({"kind":"adjustment","entity_type":"supplier","entity_id":"x","direction":"decrease","amount":5,"note":"x"})",
         404, "Không tìm thấy nhà cung cấp"},
    };
    // Taken after the shop is set up, so only what the requests write can change it.
    const std::string before = shop.written();
    for (const auto& c : cases) {
        auto r = shop.owner("POST", "/api/debt-nettings", c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(str(parse(r), "error"), c.error) << c.name;
    }
    EXPECT_EQ(shop.written(), before);
}

// Follows one netting through create and delete, checking the orders, the opening debt and the
// recorded pieces after each step.
TEST(NettingRoutes, ANettingPaysOldestOrdersFirstAndDeletingGivesEverythingBack) {
    NettingShop shop("netting_apply", 0, 1000);
    {
        // B is inserted first but A is dated a day earlier, so paying A first proves that the
        // order date decides and not the order of insertion. The inner block gives up the
        // connection before the request runs.
        auto c = shop.api.pool->acquire();
        mervane::test::add_sale_order(c, {.id = "B", .partner_id = "kh", .date = kStockDay, .total = 700});
        mervane::test::add_sale_order(c, {.id = "A", .partner_id = "kh", .date = kStockDay - 86400, .total = 600});
    }
    auto r = shop.owner("POST", "/api/debt-nettings", shop.netting(1000, 1000, R"(,"note":"bù trừ")"));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto data = parse(r).at("data");
    EXPECT_EQ(data.at("netted_amount").as_double(), 1000);
    EXPECT_TRUE(str(data, "netting_no").starts_with("DTR-202503-"));
    const std::string id = str(data, "id");
    // The 1000 pays A's 600 in full and puts the other 400 on B, which leaves 300 of its 700 and
    // makes it partial.
    EXPECT_EQ(shop.text("SELECT string_agg(id || ':' || paid || ':' || remaining || ':' || status, ',' ORDER BY id)"
                        " FROM sale_orders"),
              "A:600:0:paid,B:400:300:partial");
    // The supplier has no purchase orders, so the full 1000 falls on its opening debt.
    EXPECT_EQ(shop.number("SELECT opening_remaining FROM suppliers WHERE id = 'ncc'"), 0);
    // Each side's pieces add up to 1000. The opening piece carries the supplier's id where the
    // others carry an order's id.
    EXPECT_EQ(
        shop.text("SELECT string_agg(ref_type || ':' || order_id || ':' || amount, ',' ORDER BY ref_type, order_id)"
                  " FROM netting_allocations"),
        "sale:A:600,sale:B:400,supplier_opening:ncc:1000");

    auto d = shop.owner("DELETE", "/api/debt-nettings/" + id);
    ASSERT_EQ(d.status, 200) << d.body;
    EXPECT_EQ(d.body, R"({"message":"Đã xoá phiếu đối trừ"})");
    // With nothing else paid on them, both orders return to pending with their full totals unpaid.
    EXPECT_EQ(shop.text("SELECT string_agg(id || ':' || paid || ':' || remaining || ':' || status, ',' ORDER BY id)"
                        " FROM sale_orders"),
              "A:0:600:pending,B:0:700:pending");
    EXPECT_EQ(shop.number("SELECT opening_remaining FROM suppliers WHERE id = 'ncc'"), 1000);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM netting_allocations"), 0);
    // The first delete removed the netting, so repeating it finds nothing and cannot give the
    // money back twice.
    EXPECT_EQ(shop.owner("DELETE", "/api/debt-nettings/" + id).status, 404);
}

// An order whose total was lowered below what stays paid on it stays paid
// when a netting is taken back: its remaining follows the total.
TEST(NettingRoutes, TakingBackANettingKeepsAnOrderPaidPastItsLoweredTotal) {
    NettingShop shop("netting_undo_lowered", 0, 1000);
    {
        // Half of the order is already paid by other means, so 500 is left for the netting to
        // settle.
        auto c = shop.api.pool->acquire();
        mervane::test::add_sale_order(c,
                                      {.id = "A", .partner_id = "kh", .date = kStockDay, .total = 1000, .paid = 500});
    }
    auto r = shop.owner("POST", "/api/debt-nettings", shop.netting(500, 500));
    ASSERT_EQ(r.status, 200) << r.body;
    // Changes the row directly, after the netting has brought paid to 1000, to put the order's
    // total below what will stay paid on it.
    shop.exec("UPDATE sale_orders SET total = 400, remaining = 0 WHERE id = 'A'");
    auto d = shop.owner("DELETE", "/api/debt-nettings/" + str(parse(r).at("data"), "id"));
    ASSERT_EQ(d.status, 200) << d.body;
    // Taking back 500 of the 1000 leaves 500 paid against a total of 400. The difference is -100,
    // so remaining is held at 0 and the order stays paid.
    EXPECT_EQ(shop.text("SELECT paid || ':' || remaining || ':' || status FROM sale_orders"), "500:0:paid");
}

// Apply then undo, over random shops: every order and opening debt is back
// exactly as it was (whole dong, as the shop's money is).
TEST(NettingAllocation, ApplyThenUndoRestoresOrdersAndOpeningDebts) {
    NettingShop shop("netting_property", 0, 0);
    // The seed is fixed and this generator's sequence is set by the C++ standard, so a failing
    // round can be run again with the same numbers.
    std::mt19937 rng(20261216);
    // Writes orders and opening debts as one string to compare before and after. COALESCE is
    // needed because string_agg over no rows gives NULL, and joining NULL with || would turn the
    // whole string into NULL.
    auto state = [&] {
        return shop.text(
            "SELECT COALESCE((SELECT string_agg(id || ':' || total || ':' || paid || ':' || remaining || ':' ||"
            " status, ',' ORDER BY id) FROM sale_orders), '') || '|' || COALESCE((SELECT string_agg(id ||"
            " ':' || paid || ':' || remaining || ':' || status, ',' ORDER BY id) FROM purchase_orders), '')"
            " || '|' || (SELECT opening_remaining FROM customers WHERE id = 'kh') || '|' || (SELECT"
            " opening_remaining FROM suppliers WHERE id = 'ncc')");
    };
    for (int round = 0; round < 25; ++round) {
        // Each round starts without orders, nettings or pieces, so ids such as s0, p0 and n can be
        // used again.
        shop.exec("DELETE FROM netting_allocations; DELETE FROM debt_nettings; DELETE FROM sale_orders;"
                  " DELETE FROM purchase_orders");
        shop.exec(fmt::format("UPDATE customers SET opening_remaining = {} WHERE id = 'kh';"
                              "UPDATE suppliers SET opening_remaining = {} WHERE id = 'ncc'",
                              static_cast<int>(rng() % 500), static_cast<int>(rng() % 500)));
        {
            auto c = shop.api.pool->acquire();
            const int orders = static_cast<int>(rng() % 5);
            for (int i = 0; i < orders; ++i) {
                // Totals run from 1 to 1000 and paid from 0 to the total. Some orders may
                // therefore be fully paid already, and the apply step must pass over them.
                const double total = static_cast<double>(1 + rng() % 1000);
                const double paid = static_cast<double>(rng() % static_cast<unsigned>(total + 1));
                // Only three dates for up to four orders a side, so orders often share a date and
                // the tie-break comes into play.
                const std::int64_t date = kStockDay + static_cast<std::int64_t>(rng() % 3) * 86400;
                mervane::test::add_sale_order(
                    c, {.id = fmt::format("s{}", i), .partner_id = "kh", .date = date, .total = total, .paid = paid});
                mervane::test::add_purchase_order(
                    c, {.id = fmt::format("p{}", i), .partner_id = "ncc", .date = date, .total = total, .paid = paid});
            }
            // Sets each status from its paid and remaining figures before the snapshot, because
            // the undo must arrive at this very status for the strings to match.
            c.exec("UPDATE purchase_orders SET status = CASE WHEN remaining <= 0.01 THEN 'paid' WHEN paid > 0 THEN"
                   " 'partial' ELSE 'pending' END");
            // A netting row for the pieces to refer to. Its own amounts stay 0 because the amount
            // is passed to the apply call directly.
            c.exec("INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, customer_id, supplier_id,"
                   " receivable_amount, payable_amount, netted_amount, created_at) VALUES ('n', 'DTR-X', 0, 'kh',"
                   " 'kh', 'ncc', 0, 0, 0, 0)");
        }
        const std::string before = state();
        // Up to 3000 can be more than the open orders and the opening debt together. The planner
        // puts whatever is left on the opening debt without a cap, and that must be undone exactly
        // too.
        const double amount = static_cast<double>(1 + rng() % 3000);
        // Both calls share one transaction, so the undo works on pieces that are not yet
        // committed. The commit comes before the state is read again.
        auto tx = shop.api.pool->begin();
        apply_netting_to_orders(tx, "n", "kh", "ncc", amount, 99);
        undo_netting_allocations(tx, "n", 99);
        tx.commit();
        EXPECT_EQ(state(), before) << "round " << round << " amount " << amount;
    }
}

TEST(NettingRoutes, UpdateRefusesAStaleVersionAndKindChangesAndRechecksTheCeilingWithoutItself) {
    NettingShop shop("netting_update", 100, 100);
    // Uses up the whole debt of 100 on both sides, so a later edit fits only if the netting's own
    // amount is set aside first.
    auto r = shop.owner("POST", "/api/debt-nettings", shop.netting(100, 100));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = str(parse(r).at("data"), "id");
    const auto detail = parse(shop.owner("GET", "/api/debt-nettings/" + id)).at("data");
    // A netting that has not been edited yet reports its creation time as its version.
    EXPECT_EQ(detail.at("updated_at"), detail.at("created_at"));
    EXPECT_EQ(str(detail, "kind"), "netting");
    // The member is absent for a netting, not null or empty; the adjustment test below expects it
    // to be present.
    EXPECT_FALSE(detail.as_object().contains("direction"));
    const auto version = detail.at("updated_at").as_int64();
    // The same netting again fits: its own 100 is not counted against it.
    auto same = shop.owner("PUT", "/api/debt-nettings/" + id,
                           shop.netting(100, 100, fmt::format(R"(,"expected_updated_at":{})", version)));
    ASSERT_EQ(same.status, 200) << same.body;
    // Sends the version from before the successful edit. The 90 would fit under the ceiling, so
    // the old version is the only reason for the 409.
    auto stale = shop.owner("PUT", "/api/debt-nettings/" + id,
                            shop.netting(90, 90, fmt::format(R"(,"expected_updated_at":{})", version)));
    EXPECT_EQ(stale.status, 409) << stale.body;
    // No version is sent here, so it is the change of kind that is refused.
    auto kind = shop.owner("PUT", "/api/debt-nettings/" + id, shop.netting(90, 90, R"(,"kind":"adjustment")"));
    EXPECT_EQ(kind.status, 400);
    EXPECT_EQ(str(parse(kind), "error"),
              "Không đổi được loại phiếu (đối trừ ↔ điều chỉnh công nợ) — hãy xoá phiếu rồi lập phiếu mới.");
    // The stored amount is still 100, so neither of the refused edits to 90 was written.
    EXPECT_EQ(shop.number("SELECT netted_amount FROM debt_nettings"), 100);
    // A version read with the row: the detail after the edit is newer.
    EXPECT_GT(parse(shop.owner("GET", "/api/debt-nettings/" + id)).at("data").at("updated_at").as_int64(), version);
}

TEST(NettingRoutes, AdjustmentsListWithTheirDirectionAndPagingNeverFails) {
    NettingShop shop("netting_list", 100, 100);
    // The padded kind and note show that texts are trimmed on the way in. No date is sent either,
    // which is accepted.
    auto a = shop.owner("POST", "/api/debt-nettings",
                        R"({"kind":"adjustment","entity_type":" customer ","entity_id":"kh","direction":"increase",)"
                        R"("amount":150,"note":"  sai sót  "})");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(str(parse(a).at("data"), "direction"), "increase");
    // An increase of 150 is stored as -150, since the stored sign counts money taken off the debt.
    // The dash shows that no supplier was saved.
    EXPECT_EQ(shop.text("SELECT netted_amount || ':' || note || ':' || COALESCE(supplier_id, '-') FROM debt_nettings"),
              "-150:sai sót:-");
    ASSERT_EQ(shop.owner("POST", "/api/debt-nettings", shop.netting(40, 40)).status, 200);
    // There are now two documents, one of each kind, so a single row shows that the filter works.
    auto list = parse(shop.owner("GET", "/api/debt-nettings?kind=adjustment"));
    ASSERT_EQ(list.at("data").as_array().size(), 1u);
    const auto row = list.at("data").at(0);
    EXPECT_EQ(str(row, "direction"), "increase");
    // The list gives the size of the adjustment without its sign; the direction beside it tells
    // which way it went.
    EXPECT_EQ(row.at("adjust_amount").as_double(), 150);
    EXPECT_EQ(str(row, "customer_name"), "Khách Hà");
    // The search text has spaces around it and no accents, yet it finds the note "sai sót".
    EXPECT_EQ(parse(shop.owner("GET", "/api/debt-nettings?search=%20sai%20sot%20")).at("total").as_int64(), 1);
    struct Paging {
        const char* query;
        std::size_t rows;
        std::int64_t page, limit;
    };
    // Limits below 0 become 0 and pages below 1 become 1, and the reply reports the corrected
    // values. The last case asks for the largest 64-bit page: its row offset, (page - 1) * 100,
    // does not fit 64 bits, and it must still answer with an empty page. The total stays 2
    // whichever page is asked for.
    for (const auto& p : {Paging{"", 2, 1, 20}, Paging{"?limit=-5", 0, 1, 0}, Paging{"?limit=0", 0, 1, 0},
                          Paging{"?page=-3&limit=1", 1, 1, 1},
                          Paging{"?page=9223372036854775807&limit=100", 0, 9223372036854775807, 100}}) {
        auto r = shop.owner("GET", std::string("/api/debt-nettings") + p.query);
        ASSERT_EQ(r.status, 200) << p.query << ": " << r.body;
        const auto v = parse(r);
        EXPECT_EQ(v.at("data").as_array().size(), p.rows) << p.query;
        EXPECT_EQ(v.at("total").as_int64(), 2) << p.query;
        EXPECT_EQ(v.at("page").as_int64(), p.page) << p.query;
        EXPECT_EQ(v.at("limit").as_int64(), p.limit) << p.query;
    }
    // 100 − 40 netted, + 150 raised.
    auto b = parse(shop.owner("GET", "/api/debt-nettings/balances?customer_id=kh&supplier_id=ncc")).at("data");
    EXPECT_EQ(b.at("receivable").as_double(), 210);
    // Only the netting of 40 touches the supplier, so 100 becomes 60.
    EXPECT_EQ(b.at("payable").as_double(), 60);
    // The most that can be netted is the lower of the two balances, 210 and 60.
    EXPECT_EQ(b.at("max_netting").as_double(), 60);
}

// Two nettings of one customer at once: the second decides on what the
// first committed, so together they never net more than the customer owes.
TEST(NettingConcurrency, TwoNettingsOfOneCustomerNeverExceedItsDebt) {
    // Each netting of 700 fits the debt of 1000 alone, but the two together would come to 1400.
    NettingShop shop("netting_race", 1000, 1000);
    // A second supplier keeps the two nettings apart on that side, so the customer is the only
    // partner they share.
    shop.exec("INSERT INTO suppliers (id, code, name, opening_balance, opening_remaining, created_at, updated_at)"
              " VALUES ('ncc2', 'NCC2', 'Nhà cung cấp 2', 1000, 1000, 0, 0)");
    // This transaction plays the first request by hand: it holds the customer's money key with its
    // netting written but not committed.
    auto held = shop.api.pool->begin();
    held.advisory_lock(debt::customer_money_lock_key("kh"));
    // Only the netting row is written, with no pieces. The customer's debt still falls by 700 once
    // this is committed, as the refusal below shows, so the debt read counts the row itself.
    held.exec("INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, customer_id, supplier_id,"
              " receivable_amount, payable_amount, netted_amount, created_at) VALUES ('first', 'DTR-FIRST', $1,"
              " 'kh', 'kh', 'ncc2', 700, 700, 700, 1)",
              kStockDay);
    // Runs on its own thread because the request blocks on the key held here; called directly, it
    // would keep this thread from ever reaching the commit.
    auto second = std::async(std::launch::async,
                             [&shop] { return shop.owner("POST", "/api/debt-nettings", shop.netting(700, 700)); });
    // Waiting for a blocked session makes sure the request has reached the lock before the commit.
    // Otherwise it might start after the commit and the test would pass without any overlap.
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    held.commit();
    auto r = second.get();
    // A debt read before the lock would still show 1000 and let 700 through. The ceiling of 300 in
    // the message is 1000 less the committed 700, so the decision was made on figures read after
    // the wait.
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(
        str(parse(r), "error"),
        "Số đối trừ 700đ vượt mức tối đa 300đ (phải thu KH 300đ, phải trả NCC 1.000đ). Vui lòng nhập tối đa 300đ.");
    // Only the first netting's row exists, so the refused one wrote none.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM debt_nettings"), 1);
}

}  // namespace
}  // namespace mervane::handlers::debt_nettings_api::test

namespace mervane::handlers::debt_nettings_api::test {
namespace {

// The adjustment's amount is held to the money bound on both writes, with the
// refusal every money member gives, and writes nothing.
TEST(NettingRoutes, AnAdjustmentAmountBeyondTheMoneyBoundIsRefused) {
    NettingShop shop("netting_adjust_bound", 100, 100);
    // The amount is passed as text and placed in the JSON as it stands, so the server sees 1e308
    // as a floating point number and 10000000000000001 as an integer.
    const auto body = [](std::string_view type, std::string_view id, std::string_view amount) {
        return fmt::format(R"({{"kind":"adjustment","entity_type":"{}","entity_id":"{}","direction":"increase",)"
                           R"("amount":{},"note":"x"}})",
                           type, id, amount);
    };
    // A valid adjustment of 5 comes first, to give the PUT case a document to edit.
    auto saved = shop.owner("POST", "/api/debt-nettings", body("customer", "kh", "5"));
    ASSERT_EQ(saved.status, 200) << saved.body;
    const std::string id = str(parse(saved).at("data"), "id");
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        const char* error;
    };
    // All these amounts are finite and above 0, so the plan's own amount check would accept them;
    // the refusal comes from the bound applied while the body is read. Both partner kinds, both
    // number forms and both write routes are covered.
    const Case cases[] = {
        {"POST", "/api/debt-nettings", body("customer", "kh", "1e308"),
         "Dữ liệu phiếu điều chỉnh công nợ không hợp lệ: amount: invalid value: floating point `1e308`, expected a "
         "money amount within ±10^15"},
        {"POST", "/api/debt-nettings", body("supplier", "ncc", "1e16"),
         "Dữ liệu phiếu điều chỉnh công nợ không hợp lệ: amount: invalid value: floating point `1e16`, expected a "
         "money amount within ±10^15"},
        {"POST", "/api/debt-nettings", body("supplier", "ncc", "10000000000000001"),
         "Dữ liệu phiếu điều chỉnh công nợ không hợp lệ: amount: invalid value: integer `10000000000000001`, "
         "expected a money amount within ±10^15"},
        {"PUT", "/api/debt-nettings/" + id, body("customer", "kh", "1e308"),
         "Dữ liệu phiếu điều chỉnh công nợ không hợp lệ: amount: invalid value: floating point `1e308`, expected a "
         "money amount within ±10^15"},
    };
    // Taken after the valid save, so its row is already in the counts.
    const std::string before = shop.written();
    for (const auto& c : cases) {
        auto r = shop.owner(c.method, c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.method << " " << c.body << ": " << r.body;
        EXPECT_EQ(str(parse(r), "error"), c.error) << c.body;
    }
    EXPECT_EQ(shop.written(), before);
    // The row still holds the first adjustment, an increase of 5 stored as -5, so the refused PUT
    // changed nothing. The row counts alone would not show that.
    EXPECT_EQ(shop.number("SELECT netted_amount FROM debt_nettings"), -5);
    // The bound itself is a figure a shop may book.
    EXPECT_EQ(shop.owner("POST", "/api/debt-nettings", body("customer", "kh", "1e15")).status, 200);
}

// Figures stored before the bound (two adjustments of 1e308 each, whose sum
// no double holds) leave every list and report that sums debts answering.
TEST(NettingRoutes, StoredFiguresBeyondADoubleNeverBreakAListOrReport) {
    // Puts the oversized rows in with SQL, because the routes refuse such amounts.
    NettingShop shop("netting_adjust_overflow", 100, 100);
    // Each partner gets two rows, so the overflow can occur on the customer side and on the
    // supplier side. The sum of two, -2e308, is beyond the double range of about 1.8e308, and
    // PostgreSQL answers a plain double precision sum of that size with an error rather than
    // infinity.
    shop.exec("INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, customer_id, supplier_id,"
              " receivable_amount, payable_amount, netted_amount, note, created_by, created_at) VALUES"
              " ('a1', 'DCN-1', 1740787200, 'kh', 'kh', NULL, 0, 0, -1e308, 'x', NULL, 0),"
              " ('a2', 'DCN-2', 1740787200, 'kh', 'kh', NULL, 0, 0, -1e308, 'x', NULL, 0),"
              " ('a3', 'DCN-3', 1740787200, 'ncc', NULL, 'ncc', 0, 0, -1e308, 'x', NULL, 0),"
              " ('a4', 'DCN-4', 1740787200, 'ncc', NULL, 'ncc', 0, 0, -1e308, 'x', NULL, 0)");
    // Only the status is checked: the pages must answer, whatever figure they show for these
    // partners.
    for (const char* path : {"/api/customers", "/api/suppliers", "/api/dashboard/stats", "/api/reports/customer-debt",
                             "/api/reports/customer-aging", "/api/reports/supplier-debt", "/api/reports/supplier-aging",
                             "/api/debt-nettings/balances?customer_id=kh&supplier_id=ncc", "/api/debt-nettings"}) {
        auto r = shop.owner("GET", path);
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    }
}

}  // namespace
}  // namespace mervane::handlers::debt_nettings_api::test
