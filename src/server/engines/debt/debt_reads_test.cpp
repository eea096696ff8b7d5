/*
 * Runs the debt reads against a real PostgreSQL database and checks the tag search on plain
 * strings. The DebtReads tests share one database made once per suite. The overdue test keeps its
 * cases apart by customer id, while tests that rename tables or reuse a key work in transactions
 * they never commit, so the other tests do not see those changes.
 */
#include "engines/debt/debt_reads.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engines/debt/debt_tags.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/failure_answer.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::debt {

// Lets GoogleTest print a summary readably; it must stay in the namespace of OverdueSummary to be
// found.
void PrintTo(const OverdueSummary& s, std::ostream* os) {
    *os << "{" << s.overdue_amount << ", " << s.overdue_orders << ", " << s.overdue_days << "}";
}

namespace {

// A fixed clock passed as `now` lets the cases place an order to the second around its due
// instant.
constexpr std::int64_t kReadsNow = 1'750'000'000;
constexpr std::int64_t kDay = 86400;

class DebtReads : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so what it adds is there for all of them and
    // must not be changed for good by any.
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("debt_reads");
        auto c = pool_->acquire();
        test::add_document_masters(c);
    }
    // The pool is a static member and would otherwise live until the program's static objects are
    // destroyed.
    static void TearDownTestSuite() { pool_.reset(); }
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(DebtReads, OverdueOrdersAreThosePastCreditDaysCappedByTheDebt) {
    struct Order {
        std::int64_t age;  // seconds before now of the order date
        double total;
    };
    struct Case {
        const char* name;
        std::optional<std::int32_t> credit_days;
        std::vector<Order> orders;
        double free_receipt;  // received money tied to no order
        OverdueSummary expected;
    };
    // In due_edge the order of 100 is due exactly now and left out, so 200 + 300 = 500 is overdue,
    // the older one by 5 whole days; the debt of 600 does not cap it. In capped the debt is 500 -
    // 450 = 50. In paid_ahead it is 200 - 250 = -50, and in debt_under_a_cent 0.005, so both give
    // zeros although an order is past due.
    const Case cases[] = {
        // Due exactly now is not overdue; one second later it is, 0 days late.
        {"due_edge", 10, {{10 * kDay, 100}, {10 * kDay + 1, 200}, {15 * kDay + 100, 300}}, 0, {500, 2, 5}},
        {"no_credit_days", std::nullopt, {{30 * kDay, 100}, {32 * kDay, 200}}, 0, {200, 1, 2}},
        {"zero_credit_days", 0, {{30 * kDay, 100}, {32 * kDay, 200}}, 0, {200, 1, 2}},
        // A debt below the overdue remaining caps the amount, not the count or days.
        {"capped", 10, {{11 * kDay, 200}, {15 * kDay + 100, 300}}, 450, {50, 2, 5}},
        {"paid_ahead", 10, {{11 * kDay, 200}}, 250, {0, 0, 0}},
        {"debt_under_a_cent", 10, {{11 * kDay, 200}}, 199.995, {0, 0, 0}},
        // Remaining exactly 0.01 is paid.
        {"cent_left", 10, {{11 * kDay, 0.01}, {12 * kDay, 100}}, 0, {100, 1, 2}},
        {"nothing_overdue", 10, {{3 * kDay, 100}}, 0, {0, 0, 0}},
    };
    auto c = pool_->acquire();
    for (const auto& k : cases) {
        // Each case gets its own customer, because the cases share one connection and both the
        // debt and the summary are computed per customer.
        const std::string id = std::string("od_") + k.name;
        test::add_customer(c, {.id = id, .credit_days = k.credit_days});
        int n = 0;
        for (const auto& o : k.orders)
            test::add_sale_order(
                c,
                {.id = id + "_" + std::to_string(++n), .partner_id = id, .date = kReadsNow - o.age, .total = o.total});
        // The receipt names no order, so it lowers the debt while the orders keep their remaining
        // amounts; that difference is what the cap is tested with.
        if (k.free_receipt > 0)
            test::add_receipt(c, {.id = id + "_r",
                                  .type = "customer",
                                  .entity_id = id,
                                  .date = kReadsNow - kDay,
                                  .lines = {{k.free_receipt}}});
        auto got = customer_overdue_summary(c, id, kReadsNow);
        // The amount goes through sums and differences of doubles, so it is compared with a
        // tolerance, while the count and days must match exactly.
        EXPECT_NEAR(got.overdue_amount, k.expected.overdue_amount, 1e-6) << k.name;
        EXPECT_EQ(got.overdue_orders, k.expected.overdue_orders) << k.name;
        EXPECT_EQ(got.overdue_days, k.expected.overdue_days) << k.name;
    }
}

TEST_F(DebtReads, OverdueSummaryReportsADatabaseFailureAsInternal) {
    auto tx = pool_->begin();
    // Makes the overdue query fail on a missing table. The transaction is never committed, so
    // other sessions keep the table.
    tx.exec("ALTER TABLE sale_orders RENAME TO sale_orders_away");
    // The customer need not exist, as the statement fails before any row is looked up.
    const auto answer = test::failure_answer([&] { customer_overdue_summary(tx, "anyone", kReadsNow); });
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, test::kInternalErrorBody);
}

TEST_F(DebtReads, FlagSettingIsOnOnlyForExactTextsAndBlankMeansDefault) {
    struct Case {
        std::optional<std::string> stored;
        bool fallback;
        bool expected;
    };
    // Each text that decides the switch is paired with the opposite default, so a pass cannot come
    // from the fallback. Blank texts and the missing row are run with both defaults, since there
    // the answer has to follow the default.
    const Case cases[] = {
        {"1", false, true},         {"true", false, true},        {"TRUE", false, true}, {"True", true, false},
        {" true", true, false},     {"TRUE ", true, false},       {"0", true, false},    {"yes", true, false},
        {"", true, true},           {"", false, false},           {"   ", true, true},   {"\t ", false, false},
        {std::nullopt, true, true}, {std::nullopt, false, false},
    };
    for (const auto& k : cases) {
        // A new transaction for each case, never committed, so the same key can be inserted again
        // and the cases without a row really find none.
        auto tx = pool_->begin();
        if (k.stored) tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('t_flag', $1, 0)", *k.stored);
        EXPECT_EQ(read_flag_setting(tx, "t_flag", k.fallback), k.expected)
            << (k.stored ? "'" + *k.stored + "'" : "<no row>") << " default " << k.fallback;
    }
    // A failed read is the default too.
    auto tx = pool_->begin();
    tx.exec("ALTER TABLE app_config RENAME TO app_config_away");
    // The default is true here because false would look the same as a switch read as off.
    EXPECT_TRUE(read_flag_setting(tx, "t_flag", true));
}

// The receipt and payment that leave fee_affects_debt unset are expected to be expenses, and the
// receipt that sets it is not, which pins the negation.
TEST_F(DebtReads, VoucherFeeIsAnExpenseWhenItDoesNotAffectTheDebt) {
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "fee_k"});
    test::add_receipt(tx, {.id = "fee_r0", .type = "customer", .entity_id = "fee_k", .lines = {{10}}});
    test::add_receipt(
        tx, {.id = "fee_r1", .type = "customer", .entity_id = "fee_k", .lines = {{10}}, .fee_affects_debt = true});
    test::add_payment(tx, {.id = "fee_p0", .type = "customer", .entity_id = "fee_k", .lines = {{10}}});
    EXPECT_EQ(voucher_fee_is_expense(tx, "receipts", "fee_r0"), true);
    EXPECT_EQ(voucher_fee_is_expense(tx, "receipts", "fee_r1"), false);
    EXPECT_EQ(voucher_fee_is_expense(tx, "payments", "fee_p0"), true);
    // Only the exact word names the receipts table.
    EXPECT_EQ(voucher_fee_is_expense(tx, "Receipts", "fee_r0"), std::nullopt);
    // Finding fee_p0 under an unknown word shows that payments is the table read in that case;
    // this is also why "Receipts" above finds no fee_r0.
    EXPECT_EQ(voucher_fee_is_expense(tx, "anything", "fee_p0"), true);
    // A missing voucher has to stay distinct from false, which would mean that the fee is part of
    // the debt.
    EXPECT_EQ(voucher_fee_is_expense(tx, "receipts", "missing"), std::nullopt);
}

// Uses plain TEST because has_tangno_tag works on text alone and needs none of the DebtReads
// fixture.
TEST(DebtTags, TangnoIsFoundInAnyLetterCase) {
    // The '#' must stand directly before the word, but other text may touch the tag on either
    // side, as in "abc#TangNoxyz". No description at all gives the same answer as an empty one.
    const std::pair<std::optional<std::string_view>, bool> cases[] = {
        {"điều chỉnh #tangno cuối kỳ", true},
        {"abc#TangNoxyz", true},
        {"#TANGNO", true},
        {"#GIAMNO", false},
        {"# TANGNO", false},
        {"TANGNO", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(has_tangno_tag(text), expected) << (text ? std::string(*text) : "<none>");
}

}  // namespace
}  // namespace mervane::debt
