/*
 * Checks the parsing of deposit ids, the refusal to delete a deposit's own voucher, and the return
 * of refunded money, the last two against a real database. The fixture shares one pool across the
 * suite and empties the money tables before each test. Most tests walk a table of cases, turning
 * each outcome into a value that can be compared directly.
 */
#include "money/deposits/deposit_vouchers.hpp"

#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::deposits {
namespace {

// Holds the database and the row builders. The helpers are static and take their own connection
// from the pool, so what they insert is visible to the code under test on another connection.
class DepositVouchers : public ::testing::Test {
protected:
    // The database is made once for the suite; tests are kept apart by the deletes in SetUp, not
    // by a new database each time.
    static void SetUpTestSuite() { pool_ = test::fresh_database("deposit_vouchers"); }
    static void TearDownTestSuite() { pool_.reset(); }
    void SetUp() override {
        // The customer and the account are not deleted between tests, so their inserts must
        // tolerate rows that are already there.
        pool_->acquire().exec_script(
            "DELETE FROM receipts; DELETE FROM payments; DELETE FROM deposit_items; DELETE FROM deposits;"
            "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Lan', 0, 0)"
            " ON CONFLICT DO NOTHING;"
            "INSERT INTO accounts (id, code, name, created_at, updated_at) VALUES ('a1', 'TEST-A1', 'Quỹ thử', 0, 0)"
            " ON CONFLICT DO NOTHING");
    }
    // Total and paid amount are fixed at 1000000, while remaining, used and status are set freely,
    // so a case can start from a state whose figures need not add up.
    static void add_deposit(const std::string& id, const std::string& no, double remaining, const std::string& status,
                            double used = 0) {
        pool_->acquire().exec(
            "INSERT INTO deposits (id, deposit_no, deposit_date, direction, entity_id, total_value, paid_amount,"
            " used_amount, remaining, status, created_at) VALUES ($1, $2, 0, 'received', 'c1', 1000000, 1000000, $3,"
            " $4, $5, 0)",
            id, no, used, remaining, status);
    }
    // Fills either voucher table: the two differ here only in the names of the number, date and
    // type columns. The id doubles as the voucher number, as $1 is used for both.
    static void add_voucher(const doc_tables::DocTable& t, const std::string& id, const std::string& type,
                            double amount, const std::optional<std::string>& description,
                            const std::optional<std::string>& refund_deposit_id) {
        const bool receipt = &t == &doc_tables::kReceipts;
        pool_->acquire().exec(
            std::string("INSERT INTO ") + std::string(t.table) + " (id, " +
                (receipt ? "receipt_no, receipt_date, receipt_type" : "payment_no, payment_date, payment_type") +
                ", account_id, amount, description, refund_deposit_id, created_at)"
                " VALUES ($1, $1, 0, $2, 'a1', $3, $4, $5, 0)",
            id, type, amount, description, refund_deposit_id);
    }
    // Flattens the guard's result into one string, "allowed" or status, code, message and
    // references, so a single comparison covers the whole error. Only AppError is caught; a
    // database failure escapes and fails the test.
    static std::string guard(const std::string& type, std::optional<std::string> description, bool receipt) {
        try {
            auto c = pool_->acquire();
            std::optional<std::string_view> d;
            // An absent description stays absent instead of turning into empty text, which lets a
            // case exercise the guard's no-description path. The view points into the parameter,
            // which outlives the call.
            if (description) d = *description;
            guard_deposit_voucher(c, type, d, receipt);
            return "allowed";
        } catch (const core::AppError& e) {
            std::string refs;
            for (const auto& r : e.refs()) refs += " [" + r.doc_type + " " + r.id + " " + r.no + "]";
            return std::to_string(e.status()) + " " + e.code() + " " + e.message() + refs;
        }
    }
    static std::shared_ptr<db::Pool> pool_;
};
std::shared_ptr<db::Pool> DepositVouchers::pool_;

TEST(DepositIdInDescription, TakesTheFirstWordAfterTheFirstMarker) {
    struct Case {
        std::string description;
        std::optional<std::string> id;
    };
    // Covers plain, tab and no-break spaces around the id, a second marker, markers with no word
    // after them, and a lower-case marker, which does not count because the search is
    // case-sensitive.
    const Case cases[] = {
        {"Nhận cọc COC2501-001 #DEP:d1", "d1"},
        {"#DEP:d1 ghi chú", "d1"},
        {"#DEP:  d1\tthêm", "d1"},
        {"#DEP:\u00a0d1\u00a0x", "d1"},
        {"#DEP:d1#DEP:d2", "d1"},
        {"#DEP:", std::nullopt},
        {"#DEP:   ", std::nullopt},
        {"#DEP:#DEP:d2", std::nullopt},
        {"Nhận cọc không mã", std::nullopt},
        {"#dep:d1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(deposit_id_in_description(c.description), c.id) << c.description;
}

TEST_F(DepositVouchers, GuardRefusesOnlyTheOwnVoucherOfAnExistingDeposit) {
    add_deposit("d1", "COC2501-001", 1000000, "active");
    const std::string receipt_refusal =
        "409 blocked_by_docs Phiếu thu này sinh tự động từ phiếu đặt cọc COC2501-001 — không xoá ở đây (cọc sẽ lệch "
        "với "
        "quỹ). Muốn huỷ: vào Thu chi – Tài chính › Đặt cọc, mở COC2501-001 rồi Xoá — phiếu thu đi kèm tự xoá theo. "
        "[deposit d1 COC2501-001]";
    const std::string payment_refusal =
        "409 blocked_by_docs Phiếu chi này sinh tự động từ phiếu đặt cọc COC2501-001 — không xoá ở đây (cọc sẽ lệch "
        "với "
        "quỹ). Muốn huỷ: vào Thu chi – Tài chính › Đặt cọc, mở COC2501-001 rồi Xoá — phiếu chi đi kèm tự xoá theo. "
        "[deposit d1 COC2501-001]";
    struct Case {
        std::string type;
        std::optional<std::string> description;
        bool receipt;
        std::string outcome;
    };
    // The first two cases differ in voucher kind and so in wording. The rest each drop one
    // condition for refusal: an existing deposit, an id after the marker, the marker, the
    // description, or the exact type, where "Deposit" with a capital is already another type.
    const Case cases[] = {
        {"deposit", "Nhận cọc COC2501-001 #DEP:d1", true, receipt_refusal},
        {"deposit", "Trả cọc COC2501-001 #DEP:d1", false, payment_refusal},
        {"deposit", "Nhận cọc #DEP:gone", true, "allowed"},
        {"deposit", "Nhận cọc #DEP:", true, "allowed"},
        {"deposit", "Nhận cọc COC2501-001", true, "allowed"},
        {"deposit", std::nullopt, true, "allowed"},
        {"customer", "Nhận cọc COC2501-001 #DEP:d1", true, "allowed"},
        {"Deposit", "Nhận cọc COC2501-001 #DEP:d1", true, "allowed"},
    };
    for (const auto& c : cases) EXPECT_EQ(guard(c.type, c.description, c.receipt), c.outcome) << c.type;
}

TEST_F(DepositVouchers, UndoGivesTheRefundBackToItsDeposit) {
    struct Case {
        const doc_tables::DocTable* table;
        double remaining;
        std::string status;
        double amount;
        std::optional<std::string> link;
        std::optional<std::pair<std::string, double>> restored;
        double remaining_after;
        std::string status_after;
    };
    // Each row gives the deposit's state, the voucher's amount and link, then the expected answer
    // and final state. The first adds 300000 to 700000 and expects 1000000; the "legacy" link
    // matches no deposit row, so both answer and change are absent.
    const Case cases[] = {
        {&doc_tables::kPayments, 700000, "active", 300000, "d1", std::pair{std::string("COC1"), 1000000.0}, 1000000,
         "active"},
        {&doc_tables::kPayments, 0, "cancelled", 1000000, "d1", std::pair{std::string("COC1"), 1000000.0}, 1000000,
         "active"},
        {&doc_tables::kReceipts, 0, "refunded", 250000, "d1", std::pair{std::string("COC1"), 250000.0}, 250000,
         "active"},
        // Too little comes back to reopen the deposit.
        {&doc_tables::kPayments, 0, "refunded", 0.005, "d1", std::pair{std::string("COC1"), 0.005}, 0.005, "refunded"},
        {&doc_tables::kPayments, 700000, "active", 300000, "legacy", std::nullopt, 700000, "active"},
        {&doc_tables::kReceipts, 700000, "active", 300000, std::nullopt, std::nullopt, 700000, "active"},
    };
    for (const auto& c : cases) {
        // Every pass inserts the same ids "d1" and "v1", so the rows of the pass before must go
        // first.
        SetUp();
        add_deposit("d1", "COC1", c.remaining, c.status, 123);
        add_voucher(*c.table, "v1", "customer", c.amount, "Trả cọc", c.link);
        auto tx = pool_->begin();
        auto got = undo_deposit_refund(tx, *c.table, "v1");
        // The commit must come before the check below, which reads through another connection and
        // would otherwise still see the old remaining.
        tx.commit();
        if (c.restored) {
            // An assertion that stops the test here keeps the lines below from dereferencing an
            // empty result.
            ASSERT_TRUE(got) << c.table->table << " " << c.status;
            EXPECT_EQ(got->deposit_no, c.restored->first);
            EXPECT_DOUBLE_EQ(got->remaining, c.restored->second);
        } else {
            EXPECT_FALSE(got);
        }
        auto row = pool_->acquire().query_one("SELECT remaining, status, used_amount FROM deposits WHERE id = 'd1'");
        EXPECT_DOUBLE_EQ(row.get<double>(0), c.remaining_after) << c.table->table << " " << c.status;
        EXPECT_EQ(row.get<std::string>(1), c.status_after);
        // The deposit starts with 123 used, a figure unrelated to the others, so any write to that
        // column would show.
        EXPECT_DOUBLE_EQ(row.get<double>(2), 123) << "used_amount is never touched";
    }
}

// SetUp has emptied the receipts, so the voucher lookup finds no row and the undo returns before
// it locks or updates a deposit.
TEST_F(DepositVouchers, UndoOfAMissingVoucherChangesNothing) {
    auto tx = pool_->begin();
    EXPECT_FALSE(undo_deposit_refund(tx, doc_tables::kReceipts, "none"));
}

}  // namespace
}  // namespace mervane::deposits
