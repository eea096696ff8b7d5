/*
 * Checks the edit guards against a real PostgreSQL database: which JSON values count as a version
 * stamp, which stamps are refused, how long the row lock lasts, and that an audit entry shares the
 * fate of its transaction. The lock and version tests share one seeded database and never commit,
 * so neither sees changes from the other. The audit test commits, and therefore builds a database
 * of its own.
 */
#include "write_kit/doc_edit/doc_edit.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "write_kit/document_write.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::doc_edit {
namespace {

// Folds a call's result into one comparable string: empty when it returns, otherwise the status
// and message, such as "404 ...". Only AppError is caught, so a database error still fails the
// test as an exception.
template <class F> std::string outcome(F&& f) {
    try {
        f();
        return "";
    } catch (const core::AppError& e) {
        return std::to_string(e.status()) + " " + e.message();
    }
}

TEST(ExpectedUpdatedAt, OnlyJsonNumbersAreStamps) {
    struct Case {
        const char* body;
        std::optional<std::int64_t> expected;
    };
    // The fractions show truncation toward zero: -100.9 gives -100, where rounding down would give
    // -101. 18446744073709551615 is the largest unsigned 64-bit value, so it parses as a number
    // but does not fit the signed result and saturates. The last case is an array, which has no
    // members to look up.
    const Case cases[] = {
        {R"({"expected_updated_at":1700000000})", 1700000000},
        {R"({"expected_updated_at":-5})", -5},
        {R"({"expected_updated_at":100.9})", 100},
        {R"({"expected_updated_at":-100.9})", -100},
        {R"({"expected_updated_at":1e300})", INT64_MAX},
        {R"({"expected_updated_at":18446744073709551615})", INT64_MAX},
        {R"({"expected_updated_at":"1700000000"})", std::nullopt},
        {R"({"expected_updated_at":null})", std::nullopt},
        {R"({"expected_updated_at":true})", std::nullopt},
        {R"({"other":1})", std::nullopt},
        {R"([1700000000])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(expected_updated_at_from_body(boost::json::parse(c.body)), c.expected);
    }
}

class DocEdit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("doc_edit");
        // The two rows cover both sources of the stamp: n1 was updated, so its stamp is 250 and
        // not its created_at of 100; n2 has a null updated_at, so its stamp falls back to 300.
        pool_->acquire().exec(
            "INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, receivable_amount, payable_amount,"
            " netted_amount, created_at, updated_at) VALUES"
            " ('n1', 'DTR-202501-0001', 0, 'e', 0, 0, 0, 100, 250), ('n2', 'DTR-202501-0002', 0, 'e', 0, 0, 0, 300, "
            "NULL)");
    }
    static void TearDownTestSuite() { pool_.reset(); }
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(DocEdit, VersionCheckComparesTheStoredStampExactly) {
    const auto& t = doc_tables::kDebtNettings;
    struct Case {
        const char* id;
        std::optional<std::int64_t> expected;
        std::string outcome;
    };
    // The stamp 100 is n1's own created_at; it is refused because updated_at wins once it is set.
    // A row that is gone answers 404 before its stamp is looked at.
    const Case cases[] = {
        {"n1", 250, ""},
        {"n1", std::nullopt, ""},
        {"n1", 249, "409 Phiếu DTR-202501-0001 đã được người khác sửa — tải lại phiếu rồi sửa lại."},
        {"n1", 100, "409 Phiếu DTR-202501-0001 đã được người khác sửa — tải lại phiếu rồi sửa lại."},
        {"n2", 300, ""},  // never updated: created_at is the stamp
        {"gone", 250, "404 Phiếu đối trừ không còn (có thể vừa bị người khác xoá) — tải lại danh sách."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + (c.expected ? std::to_string(*c.expected) : "none"));
        // A new transaction for each case, rolled back at the end of the turn, so the row lock of
        // one case cannot block the next one on n1.
        auto tx = pool_->begin();
        EXPECT_EQ(outcome([&] { check_document_version(tx, t, c.id, c.expected, "Phiếu đối trừ"); }), c.outcome);
    }
    auto tx = pool_->begin();
    EXPECT_EQ(outcome([&] { lock_document_row(tx, t, "gone", "Đơn bán"); }),
              "404 Đơn bán không còn (có thể vừa bị người khác xoá) — tải lại danh sách.");
}

TEST_F(DocEdit, BothChecksHoldTheRowUntilTheTransactionEnds) {
    const auto& t = doc_tables::kDebtNettings;
    // Tries the lock from a second transaction. NOWAIT matters: a plain FOR UPDATE would wait for
    // a lock that this same thread holds, and the test would hang. PostgreSQL reports 55P03 (lock
    // not available) instead.
    auto try_lock_elsewhere = [] {
        auto other = pool_->begin();
        try {
            other.query("SELECT id FROM debt_nettings WHERE id = 'n1' FOR UPDATE NOWAIT");
            return std::string("free");
        } catch (const db::Error& e) {
            return std::string(e.sqlstate());
        }
    };
    {
        auto tx = pool_->begin();
        lock_document_row(tx, t, "n1", "Phiếu đối trừ");
        EXPECT_EQ(try_lock_elsewhere(), "55P03");
    }
    {
        auto tx = pool_->begin();
        // Even without a stamp to compare, the check must take the lock.
        check_document_version(tx, t, "n1", std::nullopt, "Phiếu đối trừ");
        EXPECT_EQ(try_lock_elsewhere(), "55P03");
    }
    // Both transactions above have ended by now, so the row can be locked again.
    EXPECT_EQ(try_lock_elsewhere(), "free");
}

}  // namespace
}  // namespace mervane::doc_edit

namespace mervane::doc_edit {
namespace {

// The confirmation entry lives and dies with the document's transaction.
TEST(DocumentAudit, NoteWrittenOnTheCallersTransactionOnly) {
    auto pool = test::fresh_database("doc_edit_audit");
    // The calls below pass only the id u1; the username and full name expected in the entry come
    // from this row.
    pool->acquire().exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
                         " VALUES ('u1', 'chu', 'x', 'Chủ Shop', 'owner', true, 0)");
    auto entries = [&] {
        return pool->acquire().query(
            "SELECT summary, username, full_name, action, status, entity_type FROM audit_logs");
    };
    {
        write_kit::DocumentWrite w(pool->begin(), {});
        audit_document_write(w, "u1", "POST", "/api/sales", "sale_orders", "so1", "BH-202512-0001", std::nullopt);
        audit_document_write(w, "u1", "POST", "/api/sales", "sale_orders", "so1", "BH-202512-0001",
                             std::string("Vượt hạn mức công nợ"));
        // Writes the queued entry without committing. Without this call the rollback would prove
        // nothing, as no entry would have reached the database.
        w.flush();
    }  // rolled back: the document was never saved, neither is its entry
    EXPECT_EQ(entries().size(), 0u);
    {
        write_kit::DocumentWrite w(pool->begin(), {});
        audit_document_write(w, "u1", "PUT", "/api/sales/so1", "sale_orders", "so1", "BH-202512-0001",
                             std::string("Vượt hạn mức công nợ"));
        w.commit();
    }
    auto rows = entries();
    // One row only: the entry flushed in the first block has not come back with this commit.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get<std::string>(0), "Vượt hạn mức công nợ — chứng từ BH-202512-0001");
    EXPECT_EQ(rows[0].get<std::string>(1), "chu");
    EXPECT_EQ(rows[0].get<std::string>(2), "Chủ Shop");
    EXPECT_EQ(rows[0].get<std::string>(3), "other");
    EXPECT_EQ(rows[0].get<std::int32_t>(4), 200);
    EXPECT_EQ(rows[0].get<std::string>(5), "sale_orders");
}

}  // namespace
}  // namespace mervane::doc_edit
