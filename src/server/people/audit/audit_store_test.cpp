// The audit log's statements against the real schema: record snapshots of
// every known resource, the direct writer and the yearly purge.
#include <gtest/gtest.h>

#include "auth/tokens.hpp"
#include "people/audit/audit_entities.hpp"
#include "people/audit/audit_logger.hpp"
#include "people/audit/audit_purge.hpp"
#include "people/audit/audit_writer.hpp"
#include "people/audit/record_snapshot.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::audit {
namespace {

// A statement that does not fit the schema would not throw here: the snapshot comes back empty and
// a warning is logged. As the id "none" matches no record either, the empty result alone proves
// little, and the empty log is the real check.
TEST(AuditSnapshot, EveryResourceStatementRunsOnTheSchema) {
    auto pool = test::fresh_database("audit_snapshot_schema");
    test::LogCapture log(audit_logger());
    for (const auto& e : audit_entities()) {
        if (!e.has_table()) continue;
        auto s = record_snapshot(*pool, e, "none");
        EXPECT_FALSE(s.doc || s.amt) << e.key;
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.entries().empty()) << log.entries().front().text;
}

TEST(AuditSnapshot, ReadsReferenceAndAmountAndLogsAFailure) {
    auto pool = test::fresh_database("audit_snapshot_values");
    // This connection stays checked out through the whole test while record_snapshot is given the
    // pool, so the pool has to serve more than one at a time.
    auto c = pool->acquire();
    c.exec("INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K01', 'Kho', 1, 1),"
           " ('w2', 'K02', 'Kho phụ', 1, 1)");
    c.exec(
        "INSERT INTO stock_transfers (id, transfer_no, transfer_date, from_warehouse_id, to_warehouse_id, created_at,"
        " updated_at) VALUES ('t1', 'CK001', 1, 'w1', 'w2', 1, 1)");
    auto transfer = record_snapshot(*pool, *find_audit_entity("stock-transfers"), "t1");
    EXPECT_EQ(transfer.doc, "CK001");
    // A transfer has a number but no amount, which is reported as no value and not as 0.
    EXPECT_EQ(transfer.amt, std::nullopt);
    EXPECT_EQ(record_snapshot(*pool, *find_audit_entity("warehouses"), "w2").doc, "K02 - Kho phụ");
    EXPECT_EQ(record_snapshot(*pool, *find_audit_entity("roles"), "w2").doc, std::nullopt);

    // Breaks the warehouse statement on purpose. The failure has to come back as an empty
    // snapshot, with one warning that names the resource and the id.
    c.exec("ALTER TABLE warehouses RENAME COLUMN code TO code_old");
    test::LogCapture log(audit_logger());
    auto broken = record_snapshot(*pool, *find_audit_entity("warehouses"), "w1");
    EXPECT_FALSE(broken.doc || broken.amt);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, spdlog::level::warn);
    EXPECT_TRUE(entries[0].text.starts_with("audit: tra warehouses id=w1 lỗi: ")) << entries[0].text;
}

// The entry belongs to the caller's transaction: it is kept or dropped together with the change it
// describes.
TEST(AuditWriter, DirectEntryInTheCallersTransaction) {
    auto pool = test::fresh_database("audit_direct_writer");
    pool->acquire().exec("INSERT INTO local_users (id, username, password_hash, full_name, role, created_at)"
                         " VALUES ('u1', 'thu', 'x', 'Thu Ngân', 'sales', 1)");
    {
        // The caller passes only the user id. The names are looked up, so the unknown id ghost is
        // stored as given, with NULL names.
        auto tx = pool->begin();
        write_audit_log(tx, "u1", "POST", "/api/sales", "sale_orders", "s1", "BH001", "Vượt hạn mức — chứng từ BH001");
        write_audit_log(tx, "ghost", "PUT", "/api/sales/s1", "sale_orders", "s1", "BH001", "x");
        tx.commit();
    }
    {
        // Left without a commit, so the block's end rolls the entry back and only the first two
        // rows remain.
        auto tx = pool->begin();
        write_audit_log(tx, "u1", "POST", "/api/sales", "sale_orders", "s2", "BH002", "rolled back");
    }
    auto rows = pool->acquire().query(
        "SELECT user_id, username, full_name, action, method, path, entity_type, entity_id, doc_no, summary, ip, status"
        " FROM audit_logs ORDER BY method");
    // Sorted by method, POST comes before PUT, so rows[0] is the entry of u1. Its action other,
    // status 200 and missing address are set by the writer, as the caller gives none of them.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].get<std::optional<std::string>>(1), "thu");
    EXPECT_EQ(rows[0].get<std::optional<std::string>>(2), "Thu Ngân");
    EXPECT_EQ(rows[0].get<std::string>(3), "other");
    EXPECT_EQ(rows[0].get<std::string>(9), "Vượt hạn mức — chứng từ BH001");
    EXPECT_EQ(rows[0].get<std::optional<std::string>>(10), std::nullopt);
    EXPECT_EQ(rows[0].get<int>(11), 200);
    EXPECT_EQ(rows[1].get<std::optional<std::string>>(0), "ghost");
    EXPECT_EQ(rows[1].get<std::optional<std::string>>(1), std::nullopt);
    EXPECT_EQ(rows[1].get<std::optional<std::string>>(2), std::nullopt);
}

// The limit is 365 × 86,400 = 31,536,000 seconds. With the clock at 1,750,000,000 the cutoff is
// 1,718,464,000: old lies one second before it and goes, edge lies exactly on it and stays.
TEST(AuditPurge, KeepsExactlyTheLastYear) {
    auto pool = test::fresh_database("audit_purge");
    const std::int64_t now = 1'750'000'000;
    // The fixed clock makes the one-second difference testable. It applies beyond this test's own
    // objects, so it is released at the end.
    auth::set_fixed_now(now);
    auto c = pool->acquire();
    c.exec("INSERT INTO audit_logs (id, at, action, method, path) VALUES"
           " ('old', $1, 'create', 'POST', '/api/x'), ('edge', $2, 'create', 'POST', '/api/x'),"
           " ('new', $3, 'create', 'POST', '/api/x')",
           now - 31'536'001, now - 31'536'000, now);
    {
        test::LogCapture log(audit_logger());
        purge_old_audit_logs(*pool);
        EXPECT_TRUE(log.has(spdlog::level::info, "audit: đã dọn 1 dòng nhật ký quá 365 ngày"));
    }
    std::vector<std::string> left;
    for (auto r : c.query("SELECT id FROM audit_logs ORDER BY at")) left.push_back(r.get<std::string>(0));
    EXPECT_EQ(left, (std::vector<std::string>{"edge", "new"}));
    {
        // A second run finds nothing to delete and has to stay silent; the info line is written
        // only when rows were removed.
        test::LogCapture log(audit_logger());
        purge_old_audit_logs(*pool);
        EXPECT_TRUE(log.entries().empty());
    }
    c.exec("ALTER TABLE audit_logs RENAME TO audit_logs_gone");
    {
        test::LogCapture log(audit_logger());
        purge_old_audit_logs(*pool);  // reports, never throws
        auto entries = log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, spdlog::level::warn);
        EXPECT_TRUE(entries[0].text.starts_with("audit: dọn nhật ký cũ lỗi: ")) << entries[0].text;
    }
    auth::set_fixed_now(std::nullopt);
}

}  // namespace
}  // namespace mervane::audit
