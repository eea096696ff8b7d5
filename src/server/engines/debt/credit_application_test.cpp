#include "engines/debt/credit_application.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::debt {
namespace {

constexpr std::int64_t kNow = 1'760'000'000;
constexpr std::int64_t day(int n) { return 1'700'000'000 + std::int64_t{n} * 86400; }

// Each test writes its customer inside a transaction it never commits, so
// the cases cannot see each other.
class CustomerCredit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("customer_credit");
        auto c = pool_->acquire();
        test::add_document_masters(c);
    }
    static void TearDownTestSuite() { pool_.reset(); }

    // "paid remaining status" of one order.
    static std::string order_state(db::Session& s, std::string_view id) {
        auto r = s.query_one("SELECT paid, remaining, status FROM sale_orders WHERE id = $1", id);
        return fmt(r.get<double>(0)) + " " + fmt(r.get<double>(1)) + " " + r.get<std::string>(2);
    }
    // Every allocation of the customer's orders: "receipt>order amount auto line", by order then receipt.
    static std::string allocations(db::Session& s, std::string_view customer) {
        auto rows =
            s.query("SELECT ra.receipt_id, ra.sale_order_id, ra.amount, ra.auto_credit, COALESCE(ra.line_id, '-') "
                    "FROM receipt_allocations ra JOIN sale_orders so ON so.id = ra.sale_order_id "
                    "WHERE so.customer_id = $1 ORDER BY ra.sale_order_id, ra.receipt_id, ra.amount",
                    customer);
        std::string out;
        for (auto r : rows)
            out += r.get<std::string>(0) + ">" + r.get<std::string>(1) + " " + fmt(r.get<double>(2)) +
                   (r.get<bool>(3) ? " auto " : " own ") + r.get<std::string>(4) + "; ";
        return out;
    }
    static double opening_remaining(db::Session& s, std::string_view customer) {
        return s.query_one("SELECT opening_remaining FROM customers WHERE id = $1", customer).get<double>(0);
    }
    static std::string fmt(double v) {
        std::string t = std::to_string(v);
        t.erase(t.find_last_not_of('0') + 1);
        if (t.back() == '.') t.pop_back();
        return t;
    }

    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(CustomerCredit, FreeReceiptMoneyPaysTheNewOrderUpToTheBudget) {
    // Opening debt 100 of which -50 still open, a free receipt line of 150 and
    // a new order of 80: debt 100 + 80 - 150 = 30, so 80 - 30 = 50 may move.
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "k", .opening_balance = 100, .opening_remaining = -50});
    test::add_receipt(tx, {.id = "R1", .type = "customer", .entity_id = "k", .date = day(1), .lines = {{150}}});
    test::add_sale_order(tx, {.id = "SO1", .partner_id = "k", .date = day(2), .total = 80});

    EXPECT_DOUBLE_EQ(apply_customer_credit(tx, "k", kNow, shop_settings::ShopSettings::read(tx)), 50);
    EXPECT_EQ(order_state(tx, "SO1"), "50 30 partial");
    EXPECT_EQ(allocations(tx, "k"), "R1>SO1 50 auto R1-L1; ");
    EXPECT_DOUBLE_EQ(opening_remaining(tx, "k"), 0);
    EXPECT_EQ(tx.query_one("SELECT updated_at FROM sale_orders WHERE id = 'SO1'").get<std::int64_t>(0), kNow);

    // Taking it back restores the order and the opening part exactly.
    EXPECT_DOUBLE_EQ(undo_auto_credit_allocations(tx, "SO1", kNow), 50);
    EXPECT_EQ(order_state(tx, "SO1"), "0 80 pending");
    EXPECT_EQ(allocations(tx, "k"), "");
    EXPECT_DOUBLE_EQ(opening_remaining(tx, "k"), -50);
    // Nothing automatic is left to take back.
    EXPECT_DOUBLE_EQ(undo_auto_credit_allocations(tx, "SO1", kNow), 0);
    EXPECT_EQ(order_state(tx, "SO1"), "0 80 pending");
}

TEST_F(CustomerCredit, OlderMoneyPaysOlderOrdersFirst) {
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "k", .opening_balance = -1000});
    // Same receipt date: the earlier created receipt is older money.
    test::add_receipt(
        tx, {.id = "R2", .type = "customer", .entity_id = "k", .date = day(1), .lines = {{30}}, .created_at = 5});
    test::add_receipt(
        tx, {.id = "R1", .type = "customer", .entity_id = "k", .date = day(1), .lines = {{40}}, .created_at = 4});
    test::add_receipt(tx, {.id = "R0", .type = "customer", .entity_id = "k", .date = day(3), .lines = {{500}}});
    // Same order date: the earlier created order is older.
    test::add_sale_order(tx, {.id = "SO_B", .partner_id = "k", .date = day(2), .total = 60, .created_at = 9});
    test::add_sale_order(tx, {.id = "SO_A", .partner_id = "k", .date = day(2), .total = 50, .created_at = 8});
    test::add_sale_order(tx, {.id = "SO_C", .partner_id = "k", .date = day(4), .total = 70});

    // The debt is negative, so the whole unpaid 180 is the budget.
    EXPECT_DOUBLE_EQ(apply_customer_credit(tx, "k", kNow, shop_settings::ShopSettings::read(tx)), 180);
    EXPECT_EQ(allocations(tx, "k"),
              "R1>SO_A 40 auto R1-L1; R2>SO_A 10 auto R2-L1; R0>SO_B 40 auto R0-L1; R2>SO_B 20 auto R2-L1; "
              "R0>SO_C 70 auto R0-L1; ");
    EXPECT_EQ(order_state(tx, "SO_A"), "50 0 paid");
    EXPECT_EQ(order_state(tx, "SO_B"), "60 0 paid");
    EXPECT_EQ(order_state(tx, "SO_C"), "70 0 paid");
    EXPECT_DOUBLE_EQ(opening_remaining(tx, "k"), 180);
    // All spent: a second run moves nothing.
    EXPECT_DOUBLE_EQ(apply_customer_credit(tx, "k", kNow, shop_settings::ShopSettings::read(tx)), 0);
}

TEST_F(CustomerCredit, OnlyOrdinaryFreeDebtLinesAreSpent) {
    struct Case {
        const char* name;
        test::VoucherRow receipt;
        double applied;
    };
    const Case cases[] = {
        {"ordinary", {.type = "customer", .lines = {{100}}}, 80},
        {"tied_to_an_order", {.type = "customer", .lines = {{100, true, "SO_PAID"}}}, 0},
        {"opening_balance_receipt", {.type = "customer", .lines = {{100}}, .opening_balance = true}, 0},
        {"line_moves_no_debt", {.type = "customer", .lines = {{100, false}}}, 0},
        {"deposit_refund", {.type = "customer", .lines = {{100}}, .refund_deposit_id = "d1"}, 0},
        {"tagged_tangno", {.type = "customer", .lines = {{100}}, .description = "bù #tangno"}, 0},
        {"tagged_giamno", {.type = "customer", .lines = {{100}}, .description = "#GiamNo"}, 0},
        {"not_a_customer_receipt", {.type = "supplier", .lines = {{100}}}, 0},
    };
    for (const auto& c : cases) {
        auto tx = pool_->begin();
        // A negative debt whatever the line: the budget is the new order's 80.
        test::add_customer(tx, {.id = "k", .opening_balance = -1000});
        test::add_sale_order(tx, {.id = "SO_PAID", .partner_id = "k", .date = day(1), .total = 100, .paid = 100});
        auto receipt = c.receipt;
        receipt.id = "R1";
        receipt.entity_id = "k";
        receipt.date = day(1);
        test::add_receipt(tx, receipt);
        test::add_sale_order(tx, {.id = "SO1", .partner_id = "k", .date = day(2), .total = 80});
        EXPECT_DOUBLE_EQ(apply_customer_credit(tx, "k", kNow, shop_settings::ShopSettings::read(tx)), c.applied)
            << c.name;
        EXPECT_EQ(order_state(tx, "SO1"), c.applied > 0 ? "80 0 paid" : "0 80 pending") << c.name;
    }
}

TEST_F(CustomerCredit, NothingMovesWhenTheSettingIsOffOrTheDebtTakesTheBudget) {
    struct Case {
        const char* name;
        std::optional<std::string> setting;
        double opening;
        double applied;
    };
    const Case cases[] = {
        {"no_setting", std::nullopt, 0, 80},
        {"blank_setting", "  ", 0, 80},
        {"on", "1", 0, 80},
        {"off", "0", 0, 0},
        {"other_text", "True", 0, 0},
        // Debt 160 + 80 - 100 = 140 above the unpaid 80: nothing to spare.
        {"debt_above_unpaid", std::nullopt, 160, 0},
        // Debt 70: 10 may move although 100 lies free.
        {"debt_leaves_ten", std::nullopt, 90, 10},
    };
    for (const auto& c : cases) {
        auto tx = pool_->begin();
        if (c.setting)
            tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('auto_apply_customer_credit', $1, 0)",
                    *c.setting);
        test::add_customer(tx, {.id = "k", .opening_balance = c.opening});
        test::add_receipt(tx, {.id = "R1", .type = "customer", .entity_id = "k", .date = day(1), .lines = {{100}}});
        test::add_sale_order(tx, {.id = "SO1", .partner_id = "k", .date = day(2), .total = 80});
        EXPECT_DOUBLE_EQ(apply_customer_credit(tx, "k", kNow, shop_settings::ShopSettings::read(tx)), c.applied)
            << c.name;
        EXPECT_DOUBLE_EQ(opening_remaining(tx, "k"), c.applied) << c.name;
        EXPECT_EQ(
            tx.query_one("SELECT COUNT(*) FROM receipt_allocations WHERE sale_order_id = 'SO1'").get<std::int64_t>(0),
            c.applied > 0 ? 1 : 0)
            << c.name;
    }
}

TEST_F(CustomerCredit, ExcessOfAnOverpaidOrderMovesNewestAllocationFirstAndReturnsHomeOnUndo) {
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "k"});
    // X was paid 150 by two receipts tied to it, then a return cut its total to 100.
    test::add_sale_order(tx, {.id = "X", .partner_id = "k", .date = day(1), .total = 100, .paid = 150});
    test::add_receipt(tx,
                      {.id = "R1", .type = "customer", .entity_id = "k", .date = day(1), .lines = {{100, true, "X"}}});
    test::add_receipt(tx,
                      {.id = "R2", .type = "customer", .entity_id = "k", .date = day(2), .lines = {{50, true, "X"}}});
    test::add_allocation(tx, "01AAAAAAAAAAAAAAAAAAAAAAAA", "R1", "X", 100, "R1-L1");
    test::add_allocation(tx, "01BBBBBBBBBBBBBBBBBBBBBBBB", "R2", "X", 50, "R2-L1");
    test::add_sale_order(tx, {.id = "A", .partner_id = "k", .date = day(3), .total = 80});

    // Debt 100 + 80 - 150 = 30: budget 50, all of it from R2's newer allocation.
    EXPECT_DOUBLE_EQ(apply_customer_credit(tx, "k", kNow, shop_settings::ShopSettings::read(tx)), 50);
    EXPECT_EQ(allocations(tx, "k"), "R2>A 50 auto R2-L1; R1>X 100 own R1-L1; ");
    EXPECT_EQ(order_state(tx, "X"), "100 0 paid");
    EXPECT_EQ(order_state(tx, "A"), "50 30 partial");
    EXPECT_DOUBLE_EQ(opening_remaining(tx, "k"), 50);

    // Undo: the money's line belongs to X, so X gets it back as its own.
    EXPECT_DOUBLE_EQ(undo_auto_credit_allocations(tx, "A", kNow), 50);
    EXPECT_EQ(allocations(tx, "k"), "R1>X 100 own R1-L1; R2>X 50 own R2-L1; ");
    EXPECT_EQ(order_state(tx, "X"), "150 0 paid");
    EXPECT_EQ(order_state(tx, "A"), "0 80 pending");
    EXPECT_DOUBLE_EQ(opening_remaining(tx, "k"), 0);
}

TEST_F(CustomerCredit, PartlyMovedAllocationStaysWithItsLowerAmount) {
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "k", .opening_balance = -1000});
    test::add_sale_order(tx, {.id = "X", .partner_id = "k", .date = day(1), .total = 100, .paid = 190});
    test::add_receipt(tx,
                      {.id = "R1", .type = "customer", .entity_id = "k", .date = day(1), .lines = {{190, true, "X"}}});
    test::add_allocation(tx, "01AAAAAAAAAAAAAAAAAAAAAAAA", "R1", "X", 190, "R1-L1");
    test::add_sale_order(tx, {.id = "A", .partner_id = "k", .date = day(3), .total = 30});

    EXPECT_DOUBLE_EQ(apply_customer_credit(tx, "k", kNow, shop_settings::ShopSettings::read(tx)), 30);
    EXPECT_EQ(allocations(tx, "k"), "R1>A 30 auto R1-L1; R1>X 160 own R1-L1; ");
    // Only the excess left X: it is still overpaid by 60 and still 'paid'.
    EXPECT_EQ(order_state(tx, "X"), "160 0 paid");
}

TEST_F(CustomerCredit, UndoNeverTakesPaidBelowZeroNorRemainingAboveTotal) {
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "k", .opening_remaining = 40});
    // The automatic allocation's line belongs to the undone order itself:
    // only the opening part goes back.
    test::add_sale_order(tx, {.id = "A", .partner_id = "k", .date = day(1), .total = 80, .paid = 30});
    test::add_receipt(tx,
                      {.id = "R1", .type = "customer", .entity_id = "k", .date = day(1), .lines = {{40, true, "A"}}});
    test::add_allocation(tx, "01AAAAAAAAAAAAAAAAAAAAAAAA", "R1", "A", 40, "R1-L1", true);

    EXPECT_DOUBLE_EQ(undo_auto_credit_allocations(tx, "A", kNow), 40);
    EXPECT_EQ(order_state(tx, "A"), "0 80 pending");
    EXPECT_EQ(allocations(tx, "k"), "");
    EXPECT_DOUBLE_EQ(opening_remaining(tx, "k"), 0);
}

TEST_F(CustomerCredit, LocksAndPaysOnlyTheOldestOpenOrdersTheMoneyReaches) {
    // Twelve open orders of 100, oldest first. Whatever the budget, only the
    // orders the free money and the lendable excess reach are read under a
    // lock and paid; the rest stay free for another clerk's receipt.
    struct Case {
        const char* name;
        double opening;  // the customer's opening balance
        double free;     // a free receipt line (0: none)
        double excess;   // an overpaid order's excess (0: none)
        double applied;
        int paid_orders;  // orders 1..n fully paid
        double partial;   // what the next order then holds (0: nothing)
        int locked;       // orders 1..n locked by the application
    };
    const Case cases[] = {
        // Debt 1200 - 250: the budget is the free 250, reaching the third order.
        {"free_money", 0, 250, 0, 250, 2, 50, 3},
        // An advance makes the whole unpaid 1200 the budget, yet 250 of
        // money still reaches three orders only.
        {"advance_with_little_money", -5000, 250, 0, 250, 2, 50, 3},
        // Exactly one order's worth: the next one is locked as the margin.
        {"exact_order", -5000, 100, 0, 100, 1, 0, 2},
        {"excess_only", -5000, 0, 150, 150, 1, 50, 2},
        {"free_and_excess", -5000, 120, 150, 270, 2, 70, 3},
        {"no_money", -5000, 0, 0, 0, 0, 0, 0},
        {"money_for_all", -5000, 5000, 0, 1200, 12, 0, 12},
        // A debt above the unpaid total leaves no budget: nothing is locked.
        {"debt_takes_all", 5000, 250, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string k = std::string("cover_") + c.name;
        auto order_id = [&](int n) { return k + "_O" + (n < 10 ? "0" : "") + std::to_string(n); };
        {
            // Committed, so that another connection can try the row locks.
            auto s = pool_->acquire();
            test::add_customer(s, {.id = k, .opening_balance = c.opening});
            if (c.free > 0)
                test::add_receipt(
                    s, {.id = k + "_R", .type = "customer", .entity_id = k, .date = day(1), .lines = {{c.free}}});
            if (c.excess > 0) {
                test::add_sale_order(
                    s, {.id = k + "_X", .partner_id = k, .date = day(1), .total = 100, .paid = 100 + c.excess});
                test::add_receipt(s, {.id = k + "_RX",
                                      .type = "customer",
                                      .entity_id = k,
                                      .date = day(1),
                                      .lines = {{100 + c.excess, true, k + "_X"}}});
                test::add_allocation(s, k + "_AX", k + "_RX", k + "_X", 100 + c.excess, k + "_RX-L1");
            }
            for (int n = 1; n <= 12; ++n)
                test::add_sale_order(s, {.id = order_id(n), .partner_id = k, .date = day(1 + n), .total = 100});
        }
        auto tx = pool_->begin();
        EXPECT_DOUBLE_EQ(apply_customer_credit(tx, k, kNow, shop_settings::ShopSettings::read(tx)), c.applied)
            << c.name;
        for (int n = 1; n <= 12; ++n) {
            const std::string want = n <= c.paid_orders ? "100 0 paid"
                                     : n == c.paid_orders + 1 && c.partial > 0
                                         ? fmt(c.partial) + " " + fmt(100 - c.partial) + " partial"
                                         : "0 100 pending";
            EXPECT_EQ(order_state(tx, order_id(n)), want) << c.name << " order " << n;
        }
        EXPECT_DOUBLE_EQ(opening_remaining(tx, k), c.applied) << c.name;

        auto other = pool_->begin();
        const auto unlocked = other.query(
            "SELECT id FROM sale_orders WHERE customer_id = $1 AND id <> $2 ORDER BY id FOR UPDATE SKIP LOCKED", k,
            k + "_X");
        std::string got;
        for (auto r : unlocked) got += r.get<std::string>(0) + " ";
        std::string want;
        for (int n = c.locked + 1; n <= 12; ++n) want += order_id(n) + " ";
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST_F(CustomerCredit, TwoOrdersSavedAtOnceNeverSpendTheSameMoneyTwice) {
    {
        auto c = pool_->acquire();
        test::add_customer(c, {.id = "kc"});
        test::add_receipt(c, {.id = "RC", .type = "customer", .entity_id = "kc", .date = day(1), .lines = {{100}}});
    }
    auto first = pool_->begin();
    test::add_sale_order(first, {.id = "SO_1", .partner_id = "kc", .date = day(2), .total = 80});
    EXPECT_DOUBLE_EQ(apply_customer_credit(first, "kc", kNow, shop_settings::ShopSettings::read(first)), 80);

    // The second clerk's order cannot see the first one's allocations until
    // they commit; without the customer's lock it would spend the line again.
    std::optional<double> second_applied;
    bool second_done = false;
    std::thread second([&] {
        auto tx = pool_->begin();
        test::add_sale_order(tx, {.id = "SO_2", .partner_id = "kc", .date = day(3), .total = 80});
        second_applied = apply_customer_credit(tx, "kc", kNow, shop_settings::ShopSettings::read(tx));
        tx.commit();
        second_done = true;
    });
    test::wait_until_someone_waits(*pool_);
    first.commit();
    second.join();
    ASSERT_TRUE(second_done);
    EXPECT_DOUBLE_EQ(second_applied.value_or(-1), 20);

    auto c = pool_->acquire();
    EXPECT_DOUBLE_EQ(c.query_one("SELECT SUM(amount) FROM receipt_allocations WHERE line_id = 'RC-L1'").get<double>(0),
                     100);
    EXPECT_EQ(order_state(c, "SO_1"), "80 0 paid");
    EXPECT_EQ(order_state(c, "SO_2"), "20 60 partial");
    EXPECT_DOUBLE_EQ(opening_remaining(c, "kc"), 100);
}

TEST_F(CustomerCredit, TwoUndosOfTheSameOrderTakeTheMoneyBackOnce) {
    {
        auto c = pool_->acquire();
        test::add_customer(c, {.id = "ku"});
        test::add_receipt(c, {.id = "RU", .type = "customer", .entity_id = "ku", .date = day(1), .lines = {{100}}});
        test::add_sale_order(c, {.id = "SO_U", .partner_id = "ku", .date = day(2), .total = 80});
        auto tx = pool_->begin();
        EXPECT_DOUBLE_EQ(apply_customer_credit(tx, "ku", kNow, shop_settings::ShopSettings::read(tx)), 80);
        tx.commit();
    }
    auto first = pool_->begin();
    EXPECT_DOUBLE_EQ(undo_auto_credit_allocations(first, "SO_U", kNow), 80);
    std::optional<double> second_taken;
    std::thread second([&] {
        auto tx = pool_->begin();
        second_taken = undo_auto_credit_allocations(tx, "SO_U", kNow);
        tx.commit();
    });
    // The second undo queues behind the first on the customer's key.
    test::wait_until_someone_waits(*pool_);
    first.commit();
    second.join();
    EXPECT_DOUBLE_EQ(second_taken.value_or(-1), 0);
    auto c = pool_->acquire();
    EXPECT_EQ(order_state(c, "SO_U"), "0 80 pending");
    EXPECT_DOUBLE_EQ(opening_remaining(c, "ku"), 0);
}

}  // namespace
}  // namespace mervane::debt
