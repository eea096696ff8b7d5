// Two clerks at once: one transaction is held open on a lock a sale needs,
// the sale queues behind it, and what it decides must be what it reads once
// the first one is done.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "documents/accounts/account_rules.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "engines/debt/credit_application.hpp"
#include "engines/debt/debt_reads.hpp"
#include "platform/core/calendar_month.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/sale_fixture.hpp"

namespace mervane::handlers::sales_api::test {
namespace {

using mervane::test::str;

// Builds an order with one line of p1 in warehouse twh, dated kSaleDay. It carries no payment
// field, so the sale goes on credit. The doubled braces are fmt's escape for literal JSON braces,
// and the customer id goes in unescaped, so it must not contain a quote.
std::string sale_race_body(const std::string& customer, double qty, double price) {
    return fmt::format(R"({{"order_date":{},"customer_id":"{}","warehouse_id":"twh","items":[{{"product_id":"p1",)"
                       R"("unit":"cai","quantity":{},"unit_price":{}}}]}})",
                       kSaleDay, customer, qty, price);
}

// Runs the request on its own thread, so the test thread can keep its transaction open while the
// sale waits on it. The strings are captured by copy because the caller's temporaries are gone
// before the thread reads them. The shop is captured by reference and must outlive the future.
std::future<http::Response> sale_race_send(SaleShop& shop, const std::string& caller, const std::string& method,
                                           const std::string& target, const std::string& body = {}) {
    return std::async(std::launch::async,
                      [&shop, caller, method, target, body] { return shop.as(caller, method, target, body); });
}

// Stock is 5 and both sides want all 5. Had the sale judged the stock it could see before the
// commit, it would have found 5 and gone through.
TEST(SaleConcurrency, TheSecondSaleOfTheLastStockReadsWhatTheFirstLeft) {
    SaleShop shop("sale_race_stock");
    shop.stock("p1", "twh", 5);
    auto first = shop.api.pool->begin();
    // Takes the lock for the same product and warehouse the sale will ask for, which is what makes
    // the sale queue here.
    stock_locks::lock_inventory_keys(first, {core::StockKey{"p1", "twh"}});
    first.exec("UPDATE inventory SET quantity = quantity - 5");
    auto second = sale_race_send(shop, "own", "POST", "/api/sales", sale_race_body("kh1", 5, 100));
    // The commit has to wait until the sale is really blocked. Committed earlier, the sale might
    // simply start afterwards, and the test would pass without any race.
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    first.commit();
    auto r = second.get();
    EXPECT_EQ(r.status, 400) << r.body;
    // The message must quote 0.00 on hand, the figure after the first transaction took 5, and not
    // the 5.00 from before it.
    EXPECT_EQ(str(parse(r), "error"),
              "Tồn kho không đủ: 'P1 - Hàng p1' tại kho 'Kho thử'. Hiện có 0.00, cần 5.00 cai. (Bật \"Cho phép xuất "
              "âm\" trong Cài đặt nếu muốn cho phép.)");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders"), 0);
}

// A month close holds the whole ledger while it works; a sale that passed the
// early period check queues behind it and must then see the month closed.
TEST(SaleConcurrency, ASaleQueuedBehindAMonthCloseIsRefused) {
    SaleShop shop("sale_race_close");
    shop.stock("p1", "twh", 5);
    // Derives the month from the sale's own day at the business UTC offset, so the lock row below
    // covers the month the sale falls in. The result is optional and is checked before it is
    // dereferenced.
    const auto month = core::calendar_month(kSaleDay, core::kBusinessUtcOffsetSeconds);
    ASSERT_TRUE(month);
    // Sums the document counters before the race, to be compared after it. COALESCE turns the NULL
    // sum of an empty table into 0.
    const auto counters = shop.count("SELECT COALESCE(SUM(n), 0)::BIGINT FROM doc_counters");
    auto close = shop.api.pool->begin();
    stock_locks::lock_whole_ledger(close);
    // Until the commit this row is invisible to other transactions, so the sale's early check
    // still finds the month open. A refusal can then come only from a check made after the wait.
    close.exec("INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl', $1, $2, 1)",
               month->year, month->month);
    auto sale = sale_race_send(shop, "own", "POST", "/api/sales", sale_race_body("kh1", 1, 100));
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    close.commit();
    auto r = sale.get();
    EXPECT_EQ(r.status, 400) << r.body;
    // The expected text comes from the shared message function and the same month, so the test
    // follows any change of wording there.
    EXPECT_EQ(str(parse(r), "error"), period_lock::period_locked_message(*month));
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders"), 0);
    EXPECT_EQ(shop.count("SELECT COALESCE(SUM(n), 0)::BIGINT FROM doc_counters"), counters) << "no number used";
}

// The customer has one deposit of 900, holding 10 pieces of p1 at 90. The competing order uses up
// both the money and the pieces before the sale gets to read them.
TEST(SaleConcurrency, OneDepositIsSpentOnce) {
    SaleShop shop("sale_race_deposit");
    shop.stock("p1", "twh", 100);
    shop.exec(
        "INSERT INTO deposits (id, deposit_no, deposit_date, direction, entity_id, total_value, paid_amount,"
        " remaining, status, created_at) VALUES ('d1', 'COC-1', 1, 'received', 'kh1', 900, 900, 900, 'active', 1)");
    shop.exec("INSERT INTO deposit_items (id, deposit_id, product_id, quantity, unit_price, amount, unit)"
              " VALUES ('di1', 'd1', 'p1', 10, 90, 900, 'cai')");
    // Another order of the customer takes the whole deposit, held quantity and money.
    auto first = shop.api.pool->begin();
    // Holds the deposit row from the start, so nobody else can lock or change it until this
    // transaction commits.
    first.exec("SELECT id FROM deposits WHERE id = 'd1' FOR UPDATE");
    first.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, total, paid, remaining,"
               " status, created_at, updated_at, deposit_id, deposit_applied)"
               " VALUES ('o1', 'BH-OTHER', 1, 'kh1', 'twh', 900, 900, 0, 'paid', 1, 1, 'd1', 900)");
    // Ties the line to di1 with a base quantity of 10, the full quantity the deposit item holds,
    // so no piece is left at the deposit price.
    first.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
               " deposit_item_id, deposit_base_qty) VALUES ('o1-1', 'o1', 'p1', 'cai', 10, 90, 900, 'di1', 10)");
    // Closes the deposit in the same transaction as the order that spends it: 900 used, 0
    // remaining. The waiting sale sees all of this at once or none of it.
    first.exec("UPDATE deposits SET remaining = 0, used_amount = 900, status = 'completed' WHERE id = 'd1'");
    // Asks for the same 10 pieces but at 100, so the price in the answer tells whether the
    // deposit's 90 was used.
    auto second = sale_race_send(shop, "own", "POST", "/api/sales", sale_race_body("kh1", 10, 100));
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    first.commit();
    auto r = second.get();
    // The sale is not refused. With nothing left in the deposit it becomes an ordinary credit
    // sale, and a stale read would have shown 900 applied and a price of 90.
    ASSERT_EQ(r.status, 200) << r.body;
    const auto d = parse(r).at("data");
    EXPECT_EQ(d.at("deposit_applied").to_number<double>(), 0);
    EXPECT_EQ(d.at("items").as_array()[0].at("unit_price").to_number<double>(), 100);
    // The one line that draws on di1 is the competing order's o1-1. A count of 2 would mean the
    // same held pieces were given out twice.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_order_items WHERE deposit_item_id = 'di1'"), 1);
    EXPECT_EQ(shop.number("SELECT remaining FROM deposits"), 0);
}

// Each order fits the limit of 1,000 alone, 900 and 200, but together they make 1,100. The second
// must therefore count the first one's debt.
TEST(SaleConcurrency, TwoOrdersOfOneCustomerMeetTheCreditLimitInTurn) {
    SaleShop shop("sale_race_limit");
    shop.stock("p1", "twh", 100);
    shop.exec("UPDATE customers SET credit_limit = 1000 WHERE id = 'kh1'");
    auto first = shop.api.pool->begin();
    // The inserted order is invisible until the commit and blocks nobody by itself. This lock,
    // keyed by the customer, is what the sale queues on before it adds up the debt.
    first.advisory_lock(debt::customer_money_lock_key("kh1"));
    first.exec(
        "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, total, paid, remaining,"
        " status, created_at, updated_at) VALUES ('o1', 'BH-OTHER', 1, 'kh1', 'twh', 900, 0, 900, 'pending', 1, 1)");
    // Sent as the clerk, for whom going over the limit is a plain 400.
    auto second = sale_race_send(shop, "clerk", "POST", "/api/sales", sale_race_body("kh1", 2, 100));
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    first.commit();
    auto r = second.get();
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(str(parse(r), "error"),
              "Vượt hạn mức nợ. Tổng nợ dự kiến 1.100đ > hạn mức 1.000đ. Giảm đơn hoặc thu bớt nợ trước.");
    // The row that remains is o1, inserted by the test itself. The refused sale added none.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders"), 1);
}

// Both queue behind one held stock lock, in a known order. The delete first:
// the update finds no order. The update first, moving the lines to another
// warehouse: the delete finds lines outside the stock it locked and stops.
TEST(SaleConcurrency, UpdateAgainstDeleteOfOneOrder) {
    // Each round builds its own shop under its own name, so the second order of events starts from
    // untouched stock and numbering.
    for (const bool delete_first : {true, false}) {
        SCOPED_TRACE(delete_first ? "delete first" : "update first");
        SaleShop shop(delete_first ? "sale_race_delete_first" : "sale_race_update_first");
        shop.stock("p1", "twh", 100);
        shop.stock("p1", "wh2", 100);
        // Takes 10 from twh, so both rounds start the race with 90 there and 100 in wh2.
        const auto id = shop.sell(sale_race_body("kh1", 10, 100));
        // Polls until n sessions of this database wait on a lock. A count is needed because the
        // first request is already waiting when the second starts, so a check for any waiter would
        // pass at once. After 1000 tries 5 ms apart it returns without failing, and the
        // expectations below then decide.
        auto waiting = [&](std::int64_t n) {
            for (int i = 0;
                 i < 1000 && shop.count("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
                                        " AND datname = current_database()") < n;
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        auto gate = shop.api.pool->begin();
        // The order's line lies in twh, so the update and the delete both need this key, and both
        // stop here.
        stock_locks::lock_inventory_keys(gate, {core::StockKey{"p1", "twh"}});
        // Moves the whole order to wh2 and raises it from 10 to 20, so the stock of both
        // warehouses shows whether the edit went through.
        auto start_update = [&] {
            return sale_race_send(shop, "own", "PUT", "/api/sales/" + id,
                                  R"({"items":[{"product_id":"p1","unit":"cai","quantity":20,"unit_price":100,)"
                                  R"("warehouse_id":"wh2"}]})");
        };
        auto start_delete = [&] { return sale_race_send(shop, "own", "DELETE", "/api/sales/" + id); };
        auto first = delete_first ? start_delete() : start_update();
        // The second request may start only once the first is queued. Otherwise the two could
        // reach the lock in either order, and the round would not test what its name says.
        waiting(1);
        auto second = delete_first ? start_update() : start_delete();
        waiting(2);
        gate.commit();
        const auto a = first.get();
        const auto b = second.get();
        EXPECT_EQ(a.status, 200) << a.body;
        if (delete_first) {
            // Compares the whole body, so the loser must answer exactly this error.
            EXPECT_EQ(b.body, sale_error("Đơn bán không tồn tại (có thể đã bị xoá)"));
            EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders"), 0);
            // The delete returned the 10 pieces: 90 + 10 in twh and 100 in wh2 make 200. An update
            // that still ran would have taken pieces out again.
            EXPECT_EQ(shop.number("SELECT SUM(quantity) FROM inventory"), 200);
        } else {
            EXPECT_EQ(b.body, sale_error("Đơn BH-202503-0001 vừa được người khác sửa — tải lại đơn rồi sửa lại."));
            // The update gave the 10 pieces back, 90 + 10 = 100, and took 20 from wh2, 100 - 20 =
            // 80. The stopped delete must leave both figures alone.
            EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE warehouse_id = 'twh'"), 100);
            EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE warehouse_id = 'wh2'"), 80);
        }
    }
}

// The edit must look at the confirmation after its wait, not before, because goods that have left
// the warehouse can no longer be changed on paper.
TEST(SaleConcurrency, AWarehouseConfirmationWinsOverAnEditQueuedBehindIt) {
    SaleShop shop("sale_race_confirm");
    shop.stock("p1", "twh", 100);
    const auto id = shop.sell(sale_race_body("kh1", 10, 100));
    auto confirm = shop.api.pool->begin();
    // The uncommitted UPDATE keeps the order's row locked, and the edit waits on it. Until the
    // commit other transactions still read the order as unconfirmed.
    confirm.exec("UPDATE sale_orders SET warehouse_confirmed_at = 7, warehouse_confirmed_by = 'own' WHERE id = $1", id);
    auto edit = sale_race_send(shop, "own", "PUT", "/api/sales/" + id,
                               R"({"items":[{"product_id":"p1","unit":"cai","quantity":1,"unit_price":100}]})");
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    confirm.commit();
    auto r = edit.get();
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(str(parse(r), "error"), "Đơn đã được thủ kho xác nhận xuất kho — không thể sửa. Hàng đã đi khỏi kho.");
    // Stock stays at 100 - 10 = 90. Had the edit to 1 piece been applied, it would read 99.
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory"), 90);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_order_items WHERE quantity = 10"), 1);
}

// A paid sale only brings money into its fund: another sale paying into the
// same fund does not hold it up, while the fund's own edit (which holds the
// fund to itself) still does.
TEST(SaleConcurrency, PaidSalesIntoOneFundGoSideBySideButWaitForTheFundsEdit) {
    SaleShop shop("sale_race_fund");
    shop.stock("p1", "twh", 100);
    // One piece at 100 with 100 paid, so the order is settled at once and its money goes into the
    // fund tacc.
    const std::string body = fmt::format(
        R"({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","items":[{{"product_id":"p1","unit":"cai",)"
        R"("quantity":1,"unit_price":100}}],"paid":100,"payment_account_id":"tacc"}})",
        kSaleDay);
    {
        // Another paid sale into the fund, still open.
        auto other = shop.api.pool->begin();
        // The shared lock stands in for the other sale. Shared holders do not exclude each other,
        // so a sale that also locks the fund shared passes.
        accounts::lock_account_shared(other, "tacc");
        auto sale = sale_race_send(shop, "own", "POST", "/api/sales", body);
        // The other transaction is still open here, so an answer within the minute proves that the
        // sale did not wait for it. A sale that locked the fund exclusively would run into the
        // timeout.
        ASSERT_EQ(sale.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the sale queued on the fund";
        EXPECT_EQ(sale.get().status, 200);
        other.commit();
    }
    {
        auto edit = shop.api.pool->begin();
        // The exclusive form conflicts with the sale's shared lock, so this time the sale has to
        // queue until the edit commits.
        accounts::lock_account(edit, "tacc");
        auto sale = sale_race_send(shop, "own", "POST", "/api/sales", body);
        mervane::test::wait_until_someone_waits(*shop.api.pool);
        edit.commit();
        EXPECT_EQ(sale.get().status, 200);
    }
    auto c = shop.api.pool->acquire();
    // Both sales reached the fund, 100 + 100 = 200, so the one that waited was not lost.
    EXPECT_DOUBLE_EQ(accounts::fetch_account_balance(c, "tacc").balance, 200);
}

// A sale takes its number last: one held up in the middle of its save (here
// its credit application waits for a receipt holding one of the customer's
// open orders) keeps no counter locked, so another seller's sale of the same
// month is numbered and saved meanwhile, and the numbers follow the order in
// which the saves reached them.
TEST(SaleConcurrency, ASaleHeldUpInItsSaveKeepsNoNumberFromTheNextSeller) {
    SaleShop shop("sale_race_number");
    shop.stock("p1", "twh", 100);
    shop.stock("p2", "twh", 100);
    {
        // The inner block hands the connection back to the pool before the race starts.
        auto c = shop.api.pool->acquire();
        mervane::test::add_customer(c, {.id = "kh3"});
        // The receipt's 50 is not tied to any order, and SO_OPEN still owes 100. A new sale to kh3
        // makes the credit application try to put that 50 on SO_OPEN.
        mervane::test::add_receipt(c, {.id = "R1", .type = "customer", .entity_id = "kh3", .date = 1, .lines = {{50}}});
        mervane::test::add_sale_order(c, {.id = "SO_OPEN", .partner_id = "kh3", .date = 2, .total = 100});
    }
    auto sale_body = [](const char* customer, const char* product) {
        return fmt::format(R"({{"order_date":{},"customer_id":"{}","warehouse_id":"twh","items":[{{"product_id":"{}",)"
                           R"("unit":"cai","quantity":1,"unit_price":100}}]}})",
                           kSaleDay, customer, product);
    };
    auto receipt = shop.api.pool->begin();
    // Locks the one order the credit application has to update, which stops the sale in the middle
    // of its save rather than at its start.
    receipt.exec("SELECT id FROM sale_orders WHERE id = 'SO_OPEN' FOR UPDATE");
    auto held = sale_race_send(shop, "own", "POST", "/api/sales", sale_body("kh3", "p1"));
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    // Uses another customer and another product, so the two sales share neither a stock key nor a
    // customer's money lock. If this one still waited, the month's number counter would be the
    // likely cause.
    auto next = sale_race_send(shop, "own", "POST", "/api/sales", sale_body("kh1", "p2"));
    // The outcome is stored and judged after the commit. An assertion that left the test with the
    // receipt still open would block in the held future's destructor, waiting for a sale that
    // waits for the receipt.
    const bool next_done = next.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    receipt.commit();
    ASSERT_TRUE(next_done) << "the next seller's sale waited for the held one";
    const auto first = next.get(), second = held.get();
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_EQ(second.status, 200) << second.body;
    // The held sale was sent first but gets 0002, because the number is taken at the end of the
    // save and the other sale got there earlier.
    EXPECT_EQ(str(parse(first).at("data"), "order_no"), "BH-202503-0001");
    EXPECT_EQ(str(parse(second).at("data"), "order_no"), "BH-202503-0002");
    // The held sale's credit application went through once the order was free.
    EXPECT_DOUBLE_EQ(shop.number("SELECT paid FROM sale_orders WHERE id = 'SO_OPEN'"), 50);
}

// Ten sellers at once, each saving sales one after the other: paid at the
// counter into the one cash fund and on credit, to three customers, one of
// whom has free receipt money the credit application spreads. Every save
// goes through, the numbers are the month's first ones without a gap, and
// the fund, the debts and the stock are exactly the sum of the sales.
TEST(SaleConcurrency, TenSellersAtOnceSaveWithConsecutiveNumbersAndExactBooks) {
    SaleShop shop("sale_race_ten");
    shop.stock("p1", "twh", 1000);
    shop.stock("p2", "twh", 1000);
    {
        auto c = shop.api.pool->acquire();
        mervane::test::add_customer(c, {.id = "kh3"});
        // Gives kh3 250 of unallocated money, which several of the concurrent kh3 sales will try
        // to use at the same time.
        mervane::test::add_receipt(c,
                                   {.id = "R1", .type = "customer", .entity_id = "kh3", .date = 1, .lines = {{250}}});
    }
    // 10 sellers with 4 sales each make 40 orders.
    constexpr int kSellers = 10, kSales = 4;
    const char* const customers[] = {"kh1", "kh2", "kh3"};
    struct Sale {
        bool paid;
        std::string customer, product;
    };
    // A pure function of seller and turn, so the threads and the later bookkeeping agree without
    // sharing state. Even turns are paid, 20 in all. The customer index moves on with each sale:
    // seller 1 gives kh2, kh3, kh1, kh2.
    auto sale_of = [&](int seller, int k) {
        return Sale{k % 2 == 0, customers[(seller * kSales + k) % 3], seller % 2 == 0 ? "p1" : "p2"};
    };
    // Sized before the threads start, and each thread appends to its own inner vector, so no mutex
    // is needed.
    std::vector<std::vector<http::Response>> answers(kSellers);
    std::vector<std::thread> sellers;
    // The index is captured by copy because the loop changes it while the threads run. Everything
    // else is by reference and stays alive until the joins below.
    for (int t = 0; t < kSellers; ++t)
        sellers.emplace_back([&, t] {
            for (int k = 0; k < kSales; ++k) {
                const Sale sale = sale_of(t, k);
                // The JSON object is left open on purpose. The next statement closes it, with the
                // payment fields for a paid sale or with a bare brace for one on credit.
                std::string body = fmt::format(
                    R"({{"order_date":{},"customer_id":"{}","warehouse_id":"twh","items":[{{"product_id":"{}",)"
                    R"("unit":"cai","quantity":1,"unit_price":100}}])",
                    kSaleDay, sale.customer, sale.product);
                body += sale.paid ? R"(,"paid":100,"payment_account_id":"tacc"})" : "}";
                answers[static_cast<std::size_t>(t)].push_back(shop.owner("POST", "/api/sales", body));
            }
        });
    // The answers may be read only after every thread has ended.
    for (auto& t : sellers) t.join();

    // The expected books are worked out from sale_of, not from the answers. They come to 700 on
    // credit for kh1, 700 for kh2 and 600 for kh3, with 20 pieces sold of each product.
    std::map<std::string, double> credit;
    std::map<std::string, int> sold;
    int paid_sales = 0;
    for (int t = 0; t < kSellers; ++t)
        for (int k = 0; k < kSales; ++k) {
            const auto& r = answers[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
            ASSERT_EQ(r.status, 200) << r.body;
            const Sale sale = sale_of(t, k);
            if (sale.paid)
                ++paid_sales;
            else
                credit[sale.customer] += 100;
            ++sold[sale.product];
        }

    // Returns the distinct numbers. A duplicate would collapse in the set and leave it short of
    // the expected names, so comparing sets catches repeats as well as gaps.
    auto numbers = [&](const std::string& sql) {
        std::set<std::string> out;
        for (auto r : shop.api.pool->acquire().query(sql)) out.insert(r.get<std::string>(0));
        return out;
    };
    // Pads to four digits, so the orders must be exactly BH-202503-0001 to BH-202503-0040.
    auto first_numbers = [](const std::string& prefix, int n) {
        std::set<std::string> out;
        for (int i = 1; i <= n; ++i) out.insert(fmt::format("{}-202503-{:04}", prefix, i));
        return out;
    };
    EXPECT_EQ(numbers("SELECT order_no FROM sale_orders"), first_numbers("BH", kSellers * kSales));
    // Leaves out the seeded R1, so the 20 paid sales must own receipts 0001 to 0020.
    EXPECT_EQ(numbers("SELECT receipt_no FROM receipts WHERE id <> 'R1'"), first_numbers("PT", paid_sales));

    auto c = shop.api.pool->acquire();
    // The seeded receipt counts too: 250 + 20 × 100 = 2,250.
    EXPECT_DOUBLE_EQ(accounts::fetch_account_balance(c, "tacc").balance, 250 + 100.0 * paid_sales);
    EXPECT_DOUBLE_EQ(debt::current_customer_debt(c, "kh1"), credit["kh1"]);
    EXPECT_DOUBLE_EQ(debt::current_customer_debt(c, "kh2"), credit["kh2"]);
    // The free 250 paid kh3's open orders once, never twice.
    ASSERT_GE(credit["kh3"], 250);
    // 600 of credit sales less the 250 already received leaves 350. Two sales spending the same
    // money would push the debt lower.
    EXPECT_DOUBLE_EQ(debt::current_customer_debt(c, "kh3"), credit["kh3"] - 250);
    EXPECT_DOUBLE_EQ(shop.number("SELECT SUM(amount) FROM receipt_allocations WHERE receipt_id = 'R1'"), 250);
    // The orders' own remaining amounts must add up to the same 350, so the debt figure and the
    // order rows cannot drift apart unnoticed.
    EXPECT_DOUBLE_EQ(shop.number("SELECT SUM(remaining) FROM sale_orders WHERE customer_id = 'kh3'"),
                     credit["kh3"] - 250);
    EXPECT_DOUBLE_EQ(shop.number("SELECT opening_remaining FROM customers WHERE id = 'kh3'"), 250);
    // 1,000 - 20 = 980 for each product. A lost update between two sellers would leave more.
    EXPECT_DOUBLE_EQ(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p1'"), 1000 - sold["p1"]);
    EXPECT_DOUBLE_EQ(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p2'"), 1000 - sold["p2"]);
}

}  // namespace
}  // namespace mervane::handlers::sales_api::test
