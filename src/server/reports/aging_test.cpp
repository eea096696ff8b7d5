/*
 * Checks the ageing rules on plain values, with no database and a fixed current time. The first
 * test drives aging_bucket directly to pin the bucket limits and the odd dates. The others go
 * through build_aging_rows to check how a net debt is shared among documents and how the rows are
 * ordered.
 */
#include "reports/aging.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace mervane::reports {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;
constexpr std::int64_t kDay = 86'400;

TEST(Aging, BucketEdges) {
    // Credit 30 days (stored 0): due = date + 30 days; s = now - due.
    struct Case {
        std::int64_t overdue_seconds;
        std::int32_t credit_days;
        const char* bucket;
        std::int64_t days;
    };
    // Each limit is tried one second before it and exactly on it. The credit of -5 days must act
    // like 0 and give 30 days, while 10 is used as it stands.
    const Case cases[] = {
        {-1, 0, "in_term", 0},
        {0, 0, "d_0_30", 0},
        {31 * kDay - 1, 0, "d_0_30", 30},
        {31 * kDay, 0, "d_30_60", 31},
        {61 * kDay - 1, -5, "d_30_60", 60},
        {61 * kDay, 0, "d_60_90", 61},
        {91 * kDay - 1, 0, "d_60_90", 90},
        {91 * kDay, 10, "d_90_plus", 91},
    };
    for (const auto& c : cases) {
        AgingRow row;
        row.credit_days = c.credit_days;
        const std::int64_t term = (c.credit_days > 0 ? c.credit_days : 30) * kDay;
        // Works back from the wanted lateness: now minus the due time then equals overdue_seconds
        // exactly.
        const std::int64_t date = kNow - c.overdue_seconds - term;
        // The item's own amount is 0 and x is 100, so the total of 100 shows that only x is
        // counted.
        aging_bucket(row, kNow, {"o1", "DH1", date, 0, false}, 100);
        ASSERT_EQ(row.invoices.size(), 1u) << c.overdue_seconds;
        EXPECT_EQ(row.invoices[0].bucket, c.bucket) << c.overdue_seconds;
        EXPECT_EQ(row.invoices[0].overdue_days, c.days) << c.overdue_seconds;
        EXPECT_EQ(row.invoices[0].due_at, date + term);
        EXPECT_EQ(row.total, 100);
    }
    AgingRow row;
    aging_bucket(row, kNow, {"", "Nợ đầu kỳ", 0, 0, true}, 50);
    aging_bucket(row, kNow, {"o", "DH", 0, 0, false}, 40);
    // This amount sits exactly on the threshold and must leave no trace, which is why four calls
    // give three invoices.
    aging_bucket(row, kNow, {"o", "DH", 5, 0, false}, 0.01);
    aging_bucket(row, kNow, {"o", "DH", std::numeric_limits<std::int64_t>::max(), 0, false}, 7);
    ASSERT_EQ(row.invoices.size(), 3u);
    EXPECT_EQ(row.invoices[0].bucket, "undated");
    EXPECT_FALSE(row.invoices[0].overdue_days);
    EXPECT_EQ(row.invoices[0].due_at, 0);
    EXPECT_EQ(row.invoices[1].bucket, "d_90_plus");
    EXPECT_FALSE(row.invoices[1].overdue_days);
    // A date at the end of time is in term, its due instant held at the end.
    EXPECT_EQ(row.invoices[2].bucket, "in_term");
    EXPECT_EQ(row.invoices[2].due_at, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(row.undated, 50);
    EXPECT_EQ(row.d_90_plus, 40);
    EXPECT_EQ(row.in_term, 7);
    // 50 undated, 40 over 90 days and 7 in term.
    EXPECT_EQ(row.total, 97);
}

TEST(Aging, AllocationOfTheNetDebt) {
    const std::int64_t d = kNow - 10 * kDay;
    struct Case {
        const char* name;
        AgingPartner partner;
        std::vector<AgingOpenOrder> orders;
        std::vector<AgingOtherDebt> others;
        std::vector<std::pair<std::string, double>> expected;  // label, amount
    };
    // In "opening first" the items add up to 600,000 against a debt of 400,000, so the opening
    // balance gives up 200,000 and keeps 100,000. In "shortfall by other documents" 300 is
    // missing: PT2 explains 150 and PT1, though worth 500, is cut to the last 150. The documents
    // of party x and of the empty party must not appear. In "unexplained rest" PT2 covers 200 of
    // the 300, leaving 100 for the item without a document.
    const Case cases[] = {
        {"surplus off the oldest",
         {"k", "K", "Khách", 0, 0, std::nullopt, 5, 600},
         {{"k", "o1", "DH1", d - 1, 500}, {"k", "o2", "DH2", d, 300}},
         {},
         {{"DH1", 300}, {"DH2", 300}}},
        {"opening first",
         {"k", "K", "Khách", 0, 300'000, d, 5, 400'000},
         {{"k", "o1", "DH1", d, 300'000}},
         {},
         {{"Nợ đầu kỳ", 100'000}, {"DH1", 300'000}}},
        {"shortfall by other documents",
         {"k", "K", "Khách", 0, 0, std::nullopt, 5, 1000},
         {{"k", "o1", "DH1", d, 700}, {"x", "o9", "DH9", d, 999}},
         {{"k", "PT2", d, 150}, {"k", "PT1", d - 1, 500}, {"", "PT0", d, 5}},
         {{"DH1", 700}, {"Nợ khác — PT2", 150}, {"Nợ khác — PT1", 150}}},
        {"unexplained rest",
         {"k", "K", "Khách", 0, 0, std::nullopt, 5, 1000},
         {{"k", "o1", "DH1", d, 700}},
         {{"k", "PT2", d, 200}},
         {{"DH1", 700}, {"Nợ khác — PT2", 200}, {"Nợ khác (chưa gắn hoá đơn)", 100}}},
        {"no debt", {"k", "K", "Khách", 0, 0, std::nullopt, 5, 0.01}, {{"k", "o1", "DH1", d, 700}}, {}, {}},
    };
    for (const auto& c : cases) {
        auto rows = build_aging_rows({c.partner}, c.orders, c.others, kNow);
        if (c.expected.empty()) {
            EXPECT_TRUE(rows.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(rows.size(), 1u) << c.name;
        ASSERT_EQ(rows[0].invoices.size(), c.expected.size()) << c.name;
        double total = 0;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Compared by position, so the order of the items is checked as well as their amounts.
            EXPECT_EQ(rows[0].invoices[i].order_no, c.expected[i].first) << c.name;
            EXPECT_DOUBLE_EQ(rows[0].invoices[i].remaining, c.expected[i].second) << c.name;
            total += c.expected[i].second;
        }
        EXPECT_DOUBLE_EQ(rows[0].total, total) << c.name;
    }
    // The unexplained rest is aged from the partner's creation.
    auto rows = build_aging_rows({{"k", "K", "Khách", 0, 0, std::nullopt, kNow - 100 * kDay, 100}}, {}, {}, kNow);
    ASSERT_EQ(rows.size(), 1u);
    // 100 days since creation less the 30 days of default credit is 70 days overdue.
    EXPECT_EQ(rows[0].invoices[0].bucket, "d_60_90");
    EXPECT_EQ(rows[0].invoices[0].order_date, kNow - 100 * kDay);
}

TEST(Aging, SortedByTheOldestDebtStably) {
    const std::int64_t old = kNow - 200 * kDay;
    std::vector<AgingPartner> partners = {
        {"a", "A", "A", 0, 0, std::nullopt, 0, 100},
        {"b", "B", "B", 0, 0, std::nullopt, 0, 100},
        {"c", "C", "C", 0, 0, std::nullopt, 0, 100},
    };
    // Only b's order is past 90 days overdue (200 less 30 of credit). The rows of a and c tie at
    // zero there, so they must keep the partners' order.
    std::vector<AgingOpenOrder> orders = {
        {"a", "1", "1", kNow, 100}, {"b", "2", "2", old, 100}, {"c", "3", "3", kNow, 100}};
    auto rows = build_aging_rows(partners, orders, {}, kNow);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "b");
    EXPECT_EQ(rows[1].id, "a");
    EXPECT_EQ(rows[2].id, "c");
}

}  // namespace
}  // namespace mervane::reports
