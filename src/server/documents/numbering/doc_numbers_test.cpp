#include "documents/numbering/doc_numbers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <limits>
#include <thread>

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::numbering {
namespace {

constexpr core::YearMonth kJan2025{2025, 1};

TEST(DocNumberText, ParsesOnlyPrefixMonthAndInRangeSequence) {
    struct Case {
        const char* number;
        std::optional<ParsedDocNo> expected;
    };
    const Case cases[] = {
        {"BH-202501-0007", ParsedDocNo{"BH-202501", 7}},
        {"BH-202501-2147483647", ParsedDocNo{"BH-202501", 2147483647}},
        {"BH-202513-0000000000000000000050", ParsedDocNo{"BH-202513", 50}},  // month not range-tested; zeros allowed
        {"BH-2025-01-7", std::nullopt},
        {"BH-20251-7", std::nullopt},
        {"BH-202501-", std::nullopt},
        {"BH-202501-00a", std::nullopt},
        {"BH-202501-+7", std::nullopt},
        {"bh-202501-7", std::nullopt},
        {"BH-202501-2147483648", std::nullopt},
        // 2^64 + 7 must not come back as 7.
        {"BH-202501-18446744073709551623", std::nullopt},
        {"BH-202501-99999999999999999999999", std::nullopt},
        {"BH202501-7", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(parse_doc_no(c.number, "BH"), c.expected);
    }
}

TEST(DocNumberText, FormatsPaddedSequenceWithoutCap) {
    EXPECT_EQ(format_doc_no("BH", kJan2025, 1), "BH-202501-0001");
    EXPECT_EQ(format_doc_no("CKN", {2025, 12}, 9999), "CKN-202512-9999");
    EXPECT_EQ(format_doc_no("BH", kJan2025, 10000), "BH-202501-10000");
    EXPECT_EQ(format_doc_no("BH", {987, 3}, 12), "BH-098703-0012");
}

// 2026-11-30 17:30 UTC: 01/12/2026 00:30 in the shop, where every date shown
// and every lock puts it in December.
constexpr std::int64_t kShopDecemberFirst = 1'796'059'800;

TEST(DocNumberText, MonthIsTheShopMonthOfTheDocumentDate) {
    struct Case {
        std::optional<std::int64_t> date;
        std::int64_t now;
        core::YearMonth expected;
    };
    const std::int64_t march = 1'740'787'200;  // 2025-03-01 00:00 UTC
    const Case cases[] = {
        {1'738'342'799, march, {2025, 1}},  // 2025-01-31 23:59:59 in the shop
        {1'738'342'800, march, {2025, 2}},  // 2025-02-01 00:00 in the shop (17:00 UTC the day before)
        {1'738'367'999, march, {2025, 2}},  // 2025-01-31 23:59:59 UTC
        {kShopDecemberFirst, march, {2026, 12}},
        {-1, march, {1970, 1}},  // 1970-01-01 06:59:59 in the shop
        {std::nullopt, march, {2025, 3}},
        {std::nullopt, 1'740'763'800, {2025, 3}},  // no date, now 2025-02-28 17:30 UTC: March in the shop
        {INT64_MAX, march, {2025, 3}},             // outside the calendar: the current month
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date ? std::to_string(*c.date) : "none");
        EXPECT_EQ(numbering_month(c.date, c.now), c.expected);
    }
}

class DocNumbering : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("doc_numbering");
        auto c = pool_->acquire();
        c.exec("INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Khách', 0, 0)");
        c.exec("INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho', 0, 0)");
    }
    static void TearDownTestSuite() { pool_.reset(); }
    void SetUp() override { pool_->acquire().exec_script("DELETE FROM sale_orders; DELETE FROM doc_counters"); }

    static void add_order(db::Session& s, const std::string& id, const std::string& no) {
        s.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
               " VALUES ($1, $2, 0, 'c1', 'w1', 0, 0)",
               id, no);
    }
    static void add_orders(std::initializer_list<const char*> numbers) {
        auto c = pool_->acquire();
        int i = 0;
        for (const char* no : numbers) add_order(c, "o" + std::to_string(++i), no);
    }
    static void set_counter(const char* scope, std::int64_t n) {
        pool_->acquire().exec("INSERT INTO doc_counters (scope, n) VALUES ($1, $2)", scope, n);
    }
    static std::optional<std::int64_t> counter(const char* scope) {
        auto r = pool_->acquire().query_opt("SELECT n FROM doc_counters WHERE scope = $1", scope);
        if (!r) return std::nullopt;
        return r->get<std::int64_t>(0);
    }
    static std::string allocate() {
        auto tx = pool_->begin();
        auto no = allocate_doc_no(tx, kSaleOrderNumbers, kJan2025);
        tx.commit();
        return no;
    }
    static inline std::shared_ptr<db::Pool> pool_;
};

// Every document kind takes its number's month from its date in the shop.
TEST_F(DocNumbering, EveryKindIsNumberedInTheShopMonthOfItsDate) {
    const NumberSeries* const series[] = {
        &kSaleOrderNumbers,       &kQuotationNumbers,     &kReceiptNumbers,          &kPurchaseOrderNumbers,
        &kPaymentNumbers,         &kSaleReturnNumbers,    &kPurchaseReturnNumbers,   &kStockDisposalNumbers,
        &kStockAdjustmentNumbers, &kStockTransferNumbers, &kInternalTransferNumbers, &kDebtNettingNumbers,
        &kDebtAdjustmentNumbers,  &kDepositNumbers,
    };
    auto tx = pool_->begin();  // rolled back: the counters stay as they were
    for (const auto* s : series) {
        SCOPED_TRACE(std::string(s->prefix));
        EXPECT_EQ(allocate_doc_number(tx, *s, numbering_month(kShopDecemberFirst, 0)),
                  std::string(s->prefix) + "-202612-0001");
    }
}

TEST_F(DocNumbering, NextNumberFollowsCounterOrTableWhicheverIsHigher) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> stored;
        std::optional<std::int64_t> counter;
        const char* expected;
    };
    const Case cases[] = {
        {"first of the month", {}, std::nullopt, "BH-202501-0001"},
        {"counter behind the table", {"BH-202501-0007", "BH-202501-0003"}, 2, "BH-202501-0008"},
        {"counter ahead of the table", {"BH-202501-0007"}, 40, "BH-202501-0041"},
        {"10,000th", {}, 9999, "BH-202501-10000"},
        {"other months and odd numbers ignored",
         {"BH-202412-0090", "BH-202501-1234567890", "BH-202501-00x9", "BH-202501-0004-A", "BH-202501-0005"},
         std::nullopt,
         "BH-202501-0006"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        add_orders(c.stored);
        if (c.counter) set_counter("BH-202501", *c.counter);
        EXPECT_EQ(allocate(), c.expected);
    }
}

// Once a month has been numbered its counter is trusted without searching the
// table, until something stores a number the counter has not seen or takes
// the counter back: the next number is then still the larger of counter + 1
// and the highest stored + 1, as for any other number.
TEST_F(DocNumbering, CounterTrustedOnlyWhileNoStoredNumberPassesIt) {
    struct Case {
        const char* what;
        const char* change;  // SQL run between the numbered saves and the next number
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", "", "BH-202501-0004"},
        {"an imported order past the counter",
         "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
         " VALUES ('imp', 'BH-202501-0050', 0, 'c1', 'w1', 0, 0)",
         "BH-202501-0051"},
        {"an order renumbered past the counter", "UPDATE sale_orders SET order_no = 'BH-202501-0070' WHERE id = 's2'",
         "BH-202501-0071"},
        {"a number of another month",
         "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
         " VALUES ('imp', 'BH-202502-0090', 0, 'c1', 'w1', 0, 0)",
         "BH-202501-0004"},
        {"the counter taken back", "UPDATE doc_counters SET n = 1 WHERE scope = 'BH-202501'", "BH-202501-0004"},
        {"the counter deleted", "DELETE FROM doc_counters", "BH-202501-0004"},
        {"the counters emptied and an older one restored",
         "TRUNCATE doc_counters; INSERT INTO doc_counters (scope, n) VALUES ('BH-202501', 2)", "BH-202501-0004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (int i = 1; i <= 3; ++i) {
            auto tx = pool_->begin();
            add_order(tx, "s" + std::to_string(i), allocate_doc_number(tx, kSaleOrderNumbers, kJan2025));
            tx.commit();
        }
        if (*c.change) pool_->acquire().exec_script(c.change);
        auto tx = pool_->begin();
        EXPECT_EQ(allocate_doc_number(tx, kSaleOrderNumbers, kJan2025), c.expected);
    }
}

// The last number a series counts is handed out once; after it every save of
// the scope is refused by name, whether the counter is trusted or searched,
// and the counter is left as it was.
TEST_F(DocNumbering, ASeriesAtItsLastNumberRefusesTheNextByName) {
    const std::string full = "Không cấp được số chứng từ mới cho BH-202501 — dãy số BH-202501 đã dùng hết đến số"
                             " 999999999. Lập chứng từ ở tháng khác hoặc đổi số các phiếu BH-202501-… rồi thử lại.";
    struct Case {
        const char* what;
        std::int64_t counter;
        bool checked;  // the scope's counter trusted without a search
        const char* stored;
    };
    const Case cases[] = {
        {"trusted counter at the last number", 999'999'999, true, nullptr},
        {"searched counter at the last number", 999'999'999, false, nullptr},
        {"the largest bigint, trusted", std::numeric_limits<std::int64_t>::max(), true, nullptr},
        {"the largest bigint, searched", std::numeric_limits<std::int64_t>::max(), false, nullptr},
        {"no counter, a stored last number", -1, false, "BH-202501-999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.stored) add_orders({c.stored});
        if (c.counter >= 0) set_counter("BH-202501", c.counter);
        if (c.checked) pool_->acquire().exec("INSERT INTO doc_counter_checks (scope) VALUES ('BH-202501')");
        try {
            auto tx = pool_->begin();
            const auto no = allocate_doc_number(tx, kSaleOrderNumbers, kJan2025);
            ADD_FAILURE() << "numbered " << no;
        } catch (const core::AppError& e) {
            EXPECT_EQ(e.status(), 409);
            EXPECT_EQ(e.message(), full);
        }
        EXPECT_EQ(counter("BH-202501"), c.counter >= 0 ? std::optional<std::int64_t>(c.counter) : std::nullopt);
    }
    // One before the last: the last is given, then the series is full.
    SetUp();
    set_counter("BH-202501", 999'999'998);
    EXPECT_EQ(allocate(), "BH-202501-999999999");
    EXPECT_THROW(allocate(), core::AppError);
}

TEST_F(DocNumbering, RolledBackSaveGivesItsNumberBack) {
    {
        auto tx = pool_->begin();
        EXPECT_EQ(allocate_doc_no(tx, kSaleOrderNumbers, kJan2025), "BH-202501-0001");
    }
    EXPECT_EQ(allocate(), "BH-202501-0001");
    EXPECT_EQ(allocate(), "BH-202501-0002");
}

// Saves of one prefix and month on separate connections, all at once: each
// number is issued once, with no gap.
TEST_F(DocNumbering, ParallelSavesOfOneMonthNeverShareANumber) {
    constexpr int kWriters = 6, kEach = 5;
    std::vector<std::vector<std::string>> issued(kWriters);
    std::vector<std::string> failures(kWriters);
    std::latch start(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            start.arrive_and_wait();
            try {
                for (int i = 0; i < kEach; ++i) {
                    auto tx = pool_->begin();
                    auto no = allocate_doc_number(tx, kSaleOrderNumbers, kJan2025);
                    add_order(tx, "o" + std::to_string(w) + "-" + std::to_string(i), no);
                    tx.commit();
                    issued[w].push_back(no);
                }
            } catch (const std::exception& e) {
                failures[w] = e.what();
            }
        });
    for (auto& t : writers) t.join();
    for (const auto& f : failures) EXPECT_EQ(f, "");
    std::vector<std::string> all;
    for (auto& v : issued) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    std::vector<std::string> expected;
    for (int i = 1; i <= kWriters * kEach; ++i) expected.push_back(format_doc_no("BH", kJan2025, i));
    EXPECT_EQ(all, expected);
}

// Ten-digit numbers are invisible to the counter's table maximum, so the
// counter can walk into them: each clash is skipped, the fifth is refused.
// A trusted counter behind numbers stored past it (written where the check's
// trigger did not see them): each clash is skipped and the counter brought up
// to the table. Numbers past the last sequence are never issued to make room.
TEST_F(DocNumbering, ClashesAreSkippedAndNothingPastTheLastSequenceIsIssued) {
    set_counter("BH-202501", 10);
    pool_->acquire().exec("INSERT INTO doc_counter_checks (scope) VALUES ('BH-202501')");
    {
        auto c = pool_->acquire();
        c.exec_script("ALTER TABLE sale_orders DISABLE TRIGGER trg_sale_orders_counter_checks");
        for (int i = 11; i <= 14; ++i) add_order(c, "x" + std::to_string(i), "BH-202501-00" + std::to_string(i));
        c.exec_script("ALTER TABLE sale_orders ENABLE ALWAYS TRIGGER trg_sale_orders_counter_checks");
    }
    {
        auto tx = pool_->begin();
        EXPECT_EQ(allocate_doc_number(tx, kSaleOrderNumbers, kJan2025), "BH-202501-0015");
    }
    SetUp();
    add_orders({"BH-202501-1000000000"});
    set_counter("BH-202501", 999'999'999);
    auto tx = pool_->begin();
    try {
        allocate_doc_number(tx, kSaleOrderNumbers, kJan2025);
        ADD_FAILURE() << "a number was issued";
    } catch (const core::AppError& e) {
        EXPECT_EQ(e.status(), 409);
        EXPECT_EQ(e.message(),
                  "Không cấp được số chứng từ mới cho BH-202501 — dãy số BH-202501 đã dùng hết đến số 999999999. Lập"
                  " chứng từ ở tháng khác hoặc đổi số các phiếu BH-202501-… rồi thử lại.");
    }
}

TEST_F(DocNumbering, RaisedCounterSkipsStoredSequencesOutOfRange) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> stored;
        std::optional<std::int64_t> counter;
        std::int64_t sequence;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"no counter yet", {}, std::nullopt, 50, 50},
        {"never lowered", {}, 80, 50, 80},
        {"table above the new number", {"BH-202503-0070"}, std::nullopt, 50, 70},
        {"ten digits with leading zeros count", {"BH-202503-0000000000090"}, 10, 50, 90},
        {"out-of-range sequences skipped, not wrapped",
         {"BH-202503-2147483648", "BH-202503-99999999999999999999999", "BH-202503-18446744073709551623"},
         std::nullopt,
         50,
         50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        add_orders(c.stored);
        if (c.counter) set_counter("BH-202503", *c.counter);
        auto tx = pool_->begin();
        raise_doc_counter(tx, doc_tables::kSaleOrders, ParsedDocNo{"BH-202503", c.sequence});
        tx.commit();
        EXPECT_EQ(counter("BH-202503"), c.expected);
    }
}

}  // namespace
}  // namespace mervane::numbering
