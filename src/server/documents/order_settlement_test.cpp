// The one settlement of an order: each event's rule on the amounts where the
// rules part (a cent left, a cent over, nothing paid, a total cut below what
// was paid), and a concurrent settlement of the same order never lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "documents/order_settlement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/seeded_suite.hpp"

namespace mervane::documents {
namespace {

// Runs the order settlement rules against a real database and checks the stored figures they
// leave. The struct here holds the figures an order starts from. add_order writes them straight
// into the sale or purchase table, settle_order or settle_orders then changes the row, and figures
// reads it back as one line of text to compare. The tests share the suite's database and its
// seeded customer and supplier, and most work in a transaction they never commit, so ids can be
// used again. The concurrency test has to commit, because its two writers must both see the row.
struct StoredOrder {
    double total = 0;
    double paid = 0;
    double remaining = 0;
    // Comes last with a default so that a case can leave it out: {1000, 0, 1000} is an unpaid
    // pending order. It holds a bare pointer, so give it a string literal or text that outlives
    // the struct.
    const char* status = "pending";
};

class OrderSettlement : public test::SeededSuite<OrderSettlement> {
protected:
    // The base takes this class as its template argument and needs access to the protected
    // database name and seed function below.
    friend class test::SeededSuite<OrderSettlement>;
    static constexpr const char* kSuiteDatabase = "order_settlement";
    // The order inserts below name customer 'kh' and supplier 'ncc', and the deposit test names
    // 'kh' too, so these ids must change together with those statements.
    static void seed_suite(db::Tx& tx) {
        test::add_document_masters(tx);
        test::add_customer(tx, {.id = "kh"});
        test::add_supplier(tx, "ncc");
    }
    // An order stored with exactly these figures, whatever rule made them.
    static void add_order(db::Session& s, OrderKind kind, const std::string& id, const StoredOrder& o) {
        // $1 fills both id and order_no, so one id gives a whole order. updated_at starts at 0,
        // which lets a later stamp such as @77 show that the settlement really wrote the row.
        // Nothing checks that the figures agree with each other, and some cases depend on that.
        if (kind == OrderKind::sale)
            s.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, total, paid,"
                   " remaining, status, created_at, updated_at) VALUES ($1, $1, 0, 'kh', 'twh', $2, $3, $4, $5, 0, 0)",
                   id, o.total, o.paid, o.remaining, o.status);
        else
            s.exec("INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, total, paid,"
                   " remaining, status, created_at, updated_at) VALUES ($1, $1, 0, 'ncc', 'twh', $2, $3, $4, $5, 0, 0)",
                   id, o.total, o.paid, o.remaining, o.status);
    }
    // Reads the row through the session it is given, so a test sees its own uncommitted changes
    // when it passes its open transaction.
    static std::string figures(db::Session& s, OrderKind kind, const std::string& id) {
        const auto r =
            s.query_one(fmt::format("SELECT total, paid, remaining, status, updated_at FROM {} WHERE id = $1",
                                    kind == OrderKind::sale ? "sale_orders" : "purchase_orders"),
                        id);
        // Three decimals are needed because the rules part at half a cent: 0.005 would be lost
        // with two. Rounding also hides the tiny error of double arithmetic, so 1000 - 999.99
        // prints as 0.010.
        return fmt::format("{:.3f} {:.3f} {:.3f} {} @{}", r.get<double>(0), r.get<double>(1), r.get<double>(2),
                           r.get<std::string>(3), r.get<std::int64_t>(4));
    }
};

constexpr auto sale = OrderKind::sale;
constexpr auto purchase = OrderKind::purchase;

// Figures after the event, as "total paid remaining status @updated_at".
// NOLINTNEXTLINE(readability-function-size): one table of cases, each row a line, read top to bottom
TEST_F(OrderSettlement, EachEventSettlesByItsRule) {
    using E = SettleEvent;
    // Rows fill these fields by position, so a field added or moved here shifts the meaning of the
    // values in the table below.
    struct Case {
        const char* name;
        // Picks the table for the insert, the settlement and the read back, so the three cannot
        // drift apart within a case.
        OrderKind kind;
        // Decides the status even where the amounts end up the same: 500 paid of 1000 is pending
        // after deposit_applied but partial after paid_at_sale_create.
        E event;
        // May hold figures that do not add up, to show which column a rule reads. With {100, 0,
        // 60} a payment of 60 gives 60 - 60 = 0 and the order is paid; worked out from the total
        // it would still owe 40.
        StoredOrder before;
        // Negative when money is taken back, and paid then stops at 0: 300 paid with a change of
        // -500 gives 0, not -200, and the whole 1000 is owed again.
        double paid_change;
        // Negative for a return, and the total stops at 0: a total of 500 with a change of -600
        // gives 0, while the 200 already paid stays as it was.
        double total_change;
        // Empty and zero differ: {} leaves the total to total_change, while 0.0 sets it to zero
        // outright, as the cases of an edit down to a total of 0 do.
        std::optional<double> new_total;
        const char* after;
    };
    // Several rows give two events the same amounts to pin down where their rules differ. With
    // 999.995 paid of 1000, half a cent is owed: a new purchase is partial, a top-up is paid. A
    // total reset to 500.005 with 500 paid is paid after a header edit but partial after a lines
    // rewrite. A zero total with nothing left paid is pending after money_taken_back and paid
    // after netting_undone. Merging two rules that look alike would break one row of such a pair.
    const std::vector<Case> cases = {
        {"a payment leaving one cent settles the order",
         sale,
         E::money_applied,
         {1000, 0, 1000},
         999.99,
         0,
         {},
         "1000.000 999.990 0.010 paid @77"},
        {"a payment leaving two cents leaves it partly paid",
         purchase,
         E::money_applied,
         {1000, 0, 1000},
         999.98,
         0,
         {},
         "1000.000 999.980 0.020 partial @77"},
        {"a payment counts down the stored remaining, not the total",
         sale,
         E::money_applied,
         {100, 0, 60},
         60,
         0,
         {},
         "100.000 60.000 0.000 paid @77"},
        {"a payment over what is owed leaves nothing owed",
         sale,
         E::money_applied,
         {1000, 0, 1000},
         1000.01,
         0,
         {},
         "1000.000 1000.010 0.000 paid @77"},
        {"a new purchase short by half a cent is born partly paid",
         purchase,
         E::paid_at_purchase_create,
         {1000, 0, 1000},
         999.995,
         0,
         {},
         "1000.000 999.995 0.005 partial @77"},
        {"a new purchase paid to the total is born paid",
         purchase,
         E::paid_at_purchase_create,
         {1000, 0, 1000},
         1000,
         0,
         {},
         "1000.000 1000.000 0.000 paid @77"},
        {"a new purchase paid a cent over keeps the cent as negative remaining",
         purchase,
         E::paid_at_purchase_create,
         {1000, 0, 1000},
         1000.01,
         0,
         {},
         "1000.000 1000.010 -0.010 paid @77"},
        {"the same half cent short on an edit is paid",
         purchase,
         E::paid_topped_up,
         {1000, 0, 1000},
         999.995,
         0,
         {},
         "1000.000 999.995 0.005 paid @77"},
        {"an edit paying a cent over keeps the cent as negative remaining",
         sale,
         E::paid_topped_up,
         {1000, 400, 600, "partial"},
         600.01,
         0,
         {},
         "1000.000 1000.010 -0.010 paid @77"},
        {"a new sale paid a cent over keeps the cent as negative remaining",
         sale,
         E::paid_at_sale_create,
         {1000, 0, 1000},
         1000.01,
         0,
         {},
         "1000.000 1000.010 -0.010 paid @77"},
        {"a new sale partly paid after its deposit",
         sale,
         E::paid_at_sale_create,
         {1000, 300, 700},
         200,
         0,
         {},
         "1000.000 500.000 500.000 partial @77"},
        {"a header edit to total 0 with nothing paid stays pending",
         purchase,
         E::purchase_header_edited,
         {50, 0, 50},
         0,
         0,
         0.0,
         "0.000 0.000 0.000 pending @77"},
        {"a header edit leaving half a cent owed is paid",
         purchase,
         E::purchase_header_edited,
         {1000, 500, 500, "partial"},
         0,
         0,
         500.005,
         "500.005 500.000 0.005 paid @77"},
        {"a header edit to a total below paid owes nothing",
         purchase,
         E::purchase_header_edited,
         {1000, 500, 500, "partial"},
         0,
         0,
         499.995,
         "499.995 500.000 0.000 paid @77"},
        {"rewritten lines leaving half a cent owed stay partly paid",
         purchase,
         E::purchase_lines_rewritten,
         {1000, 500, 500, "partial"},
         0,
         0,
         500.005,
         "500.005 500.000 0.005 partial @77"},
        {"rewritten lines covered by what was paid are paid",
         purchase,
         E::purchase_lines_rewritten,
         {1000, 500, 500, "partial"},
         0,
         0,
         499.995,
         "499.995 500.000 0.000 paid @77"},
        {"rewritten lines with nothing paid stay pending, even at a total of 0",
         purchase,
         E::purchase_lines_rewritten,
         {50, 0, 50},
         0,
         0,
         0.0,
         "0.000 0.000 0.000 pending @77"},
        {"a sale edit leaving half a cent owed stays partly paid",
         sale,
         E::sale_lines_rewritten,
         {1000, 500, 500, "partial"},
         0,
         0,
         500.005,
         "500.005 500.000 0.005 partial @77"},
        {"a sale edit to a total below paid is paid and owes nothing",
         sale,
         E::sale_lines_rewritten,
         {1000, 500, 500, "partial"},
         0,
         0,
         499.995,
         "499.995 500.000 0.000 paid @77"},
        {"a sale edit raising the total of a paid order reopens it",
         sale,
         E::sale_lines_rewritten,
         {1000, 1000, 0, "paid"},
         0,
         0,
         1200.0,
         "1200.000 1000.000 200.000 partial @77"},
        {"a sale edit with nothing paid stays pending, even at a total of 0",
         sale,
         E::sale_lines_rewritten,
         {50, 0, 50},
         0,
         0,
         0.0,
         "0.000 0.000 0.000 pending @77"},
        {"an allocation undone down to half a cent paid is pending",
         sale,
         E::money_taken_back,
         {1000, 1000, 0, "paid"},
         -999.995,
         0,
         {},
         "1000.000 0.005 999.995 pending @77"},
        {"an allocation undone on an order cut below its paid stays paid",
         purchase,
         E::money_taken_back,
         {400, 1000, 0, "paid"},
         -500,
         0,
         {},
         "400.000 500.000 0.000 paid @77"},
        {"an allocation undone on a zero total with nothing left paid is pending",
         sale,
         E::money_taken_back,
         {0, 100, 0, "paid"},
         -100,
         0,
         {},
         "0.000 0.000 0.000 pending @77"},
        {"taking back more than was paid leaves paid at 0",
         sale,
         E::money_taken_back,
         {1000, 300, 700, "partial"},
         -500,
         0,
         {},
         "1000.000 0.000 1000.000 pending @77"},
        {"a netting undone on a zero total is still paid",
         sale,
         E::netting_undone,
         {0, 100, 0, "paid"},
         -100,
         0,
         {},
         "0.000 0.000 0.000 paid @77"},
        {"a netting undone on an order cut below its paid stays paid",
         purchase,
         E::netting_undone,
         {400, 1000, 0, "paid"},
         -500,
         0,
         {},
         "400.000 500.000 0.000 paid @77"},
        {"a netting undone down to half a cent paid is pending",
         purchase,
         E::netting_undone,
         {1000, 500, 500, "partial"},
         -499.995,
         0,
         {},
         "1000.000 0.005 999.995 pending @77"},
        {"credit undone leaves the order partly paid",
         sale,
         E::auto_credit_undone,
         {1000, 1000, 0, "paid"},
         -300,
         0,
         {},
         "1000.000 700.000 300.000 partial @77"},
        {"credit undone in full leaves it pending, owing no more than its total",
         sale,
         E::auto_credit_undone,
         {1000, 1000, 0, "paid"},
         -1000.01,
         0,
         {},
         "1000.000 0.000 1000.000 pending @77"},
        {"credit undone is never paid, even on an order still covered",
         sale,
         E::auto_credit_undone,
         {400, 1000, 0, "paid"},
         -100,
         0,
         {},
         "400.000 900.000 100.000 partial @77"},
        {"credit given back home settles its order",
         sale,
         E::money_returned_home,
         {1000, 400, 600, "partial"},
         600,
         0,
         {},
         "1000.000 1000.000 0.000 paid @77"},
        {"a return on an order with nothing collected keeps it pending",
         sale,
         E::return_saved,
         {100000, 0, 100000},
         0,
         -100000,
         {},
         "0.000 0.000 0.000 pending @77"},
        {"a return covering what is left settles a paid-on order",
         purchase,
         E::return_saved,
         {120000, 100000, 20000, "partial"},
         0,
         -20000,
         {},
         "100000.000 100000.000 0.000 paid @77"},
        {"a return on an order with half a cent collected leaves it partly paid",
         sale,
         E::return_saved,
         {1000, 0.005, 999.995, "partial"},
         0,
         -999.995,
         {},
         "0.005 0.005 0.000 partial @77"},
        {"a return larger than the order leaves total and remaining at 0",
         purchase,
         E::return_saved,
         {500, 200, 300, "partial"},
         0,
         -600,
         {},
         "0.000 200.000 0.000 paid @77"},
        {"a return deleted reopens a paid order",
         sale,
         E::return_deleted,
         {80000, 80000, 0, "paid"},
         0,
         20000,
         {},
         "100000.000 80000.000 20000.000 partial @77"},
        {"a return deleted on an order with nothing paid is pending",
         purchase,
         E::return_deleted,
         {0, 0, 0, "paid"},
         0,
         60000,
         {},
         "60000.000 0.000 60000.000 pending @77"},
        {"a deposit leaving one cent settles the new sale",
         sale,
         E::deposit_applied,
         {1000, 0, 1000},
         999.99,
         0,
         {},
         "1000.000 999.990 0.010 paid @77"},
        {"a deposit covering part leaves the new sale pending",
         sale,
         E::deposit_applied,
         {1000, 0, 1000},
         500,
         0,
         {},
         "1000.000 500.000 500.000 pending @77"},
        {"an overpaid order lending its excess keeps its status",
         sale,
         E::excess_lent,
         {1000, 1500, 0, "paid"},
         -500,
         0,
         {},
         "1000.000 1000.000 0.000 paid @77"},
    };
    for (const auto& c : cases) {
        // A new transaction for each case, never committed, so the row is discarded and the next
        // case can insert id "o" again.
        auto tx = pool_->begin();
        add_order(tx, c.kind, "o", c.before);
        // The braces build an OrderChange by position: id, paid change, total change, new total.
        // 77 is the time passed as now and must match the @77 in the expected text. The check is
        // non-fatal, so one failing case does not hide the rest.
        EXPECT_TRUE(settle_order(tx, c.kind, c.event, {"o", c.paid_change, c.total_change, c.new_total}, 77)) << c.name;
        EXPECT_EQ(figures(tx, c.kind, "o"), c.after) << c.name;
    }
}

// Several orders in one statement, each by its own change; an order that is
// not there is left out of the answer.
TEST_F(OrderSettlement, SettlesManyOrdersAndNamesThoseThatExist) {
    auto tx = pool_->begin();
    add_order(tx, sale, "a", {100, 0, 100});
    add_order(tx, sale, "b", {100, 40, 60, "partial"});
    // The unknown id sits between two real ones, so a settlement that stopped at it or shifted the
    // amounts by one would show in b. a goes from 100 owed to 70; b gets 60 on top of 40 and owes
    // 0.
    const auto settled = settle_orders(tx, sale, SettleEvent::money_applied,
                                       {{"a", 30, 0, {}}, {"gone", 10, 0, {}}, {"b", 60, 0, {}}}, 9);
    // Checks the count alone, so the test does not depend on the order in which the ids come back.
    EXPECT_EQ(settled.size(), 2u);
    EXPECT_EQ(figures(tx, sale, "a"), "100.000 30.000 70.000 partial @9");
    EXPECT_EQ(figures(tx, sale, "b"), "100.000 100.000 0.000 paid @9");
    // "a" exists as a sale only. Asking for it as a purchase finds no row, which shows that the
    // kind selects the table and that ids are not looked up across both.
    EXPECT_FALSE(settle_order(tx, purchase, SettleEvent::money_applied, {"a", 1, 0, {}}, 9));
}

// Two clerks pay on the same order at once: the second statement waits for
// the first's row and then settles on what the first left, so neither payment
// is lost.
TEST_F(OrderSettlement, ConcurrentSettlementsOfOneOrderBothCount) {
    {
        // Committed in its own block before the race starts, since neither of the two later
        // transactions could see an uncommitted row.
        auto tx = pool_->begin();
        add_order(tx, purchase, "race", {1000, 0, 1000});
        tx.commit();
    }
    auto first = pool_->begin();
    // The update keeps the row locked until first commits, which is what makes the second
    // settlement wait.
    settle_order(first, purchase, SettleEvent::money_applied, {"race", 300, 0, {}}, 1);
    // Needs its own thread and its own transaction: the settlement blocks inside the database
    // until first commits, and on this thread that commit would never be reached.
    std::thread second([] {
        auto tx = pool_->begin();
        settle_order(tx, purchase, SettleEvent::money_applied, {"race", 700, 0, {}}, 2);
        tx.commit();
    });
    test::wait_until_someone_waits(*pool_);
    // Taken while first still holds the row, because after its commit nobody waits any more. It
    // proves that the two settlements really overlapped and did not just run one after the other.
    const bool queued = test::someone_waits_for_a_lock(*pool_);
    // Must come before the join: second waits for this row lock, so joining first would leave both
    // threads waiting forever.
    first.commit();
    second.join();
    EXPECT_TRUE(queued);
    auto c = pool_->acquire();
    // The first payment leaves 700 owed and the second takes that to 0. Had the second worked from
    // the row as it stood before the first, it would have left 700 paid and 300 owed. @2 shows
    // that the second wrote last.
    EXPECT_EQ(figures(c, purchase, "race"), "1000.000 1000.000 0.000 paid @2");
}

// A refund voucher deleted gives its money back to the deposit; one with more
// than a cent left is spendable again, one a cent short of that keeps its
// status.
TEST_F(OrderSettlement, DepositGivenMoneyBackIsActiveOnlyAboveACent) {
    auto tx = pool_->begin();
    // Both deposits start fully used and completed, so a change to active can only come from the
    // money given back. This transaction inserted the rows and has not committed, so no other one
    // can touch them, as the row lock of a normal caller would ensure.
    tx.exec("INSERT INTO deposits (id, deposit_no, deposit_date, entity_id, paid_amount, used_amount, remaining,"
            " status, created_at) VALUES ('d1', 'DC-1', 0, 'kh', 100, 100, 0, 'completed', 0),"
            " ('d2', 'DC-2', 0, 'kh', 100, 100, 0, 'completed', 0)");
    EXPECT_DOUBLE_EQ(restore_deposit(tx, "d1", 0.02), 0.02);
    // The cent is still added to the remaining and returned; only the status stays as it was,
    // because 0.01 is not above the limit while 0.02 is.
    EXPECT_DOUBLE_EQ(restore_deposit(tx, "d2", 0.01), 0.01);
    // The ORDER BY inside the aggregate fixes the order of the joined rows, so the result can be
    // compared as one string.
    EXPECT_EQ(
        tx.query_one("SELECT string_agg(id || ' ' || status, ', ' ORDER BY id) FROM deposits").get<std::string>(0),
        "d1 active, d2 completed");
}

}  // namespace
}  // namespace mervane::documents
