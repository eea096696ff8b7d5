// Deposit refunds recorded before refunds named their deposit are marked
// "legacy" once, so debt never counts them.
#include <gtest/gtest.h>

#include <string>

#include "migrations/deposit_migrations.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::migrations {
namespace {

// One payment or receipt to insert, with the refund_deposit_id it must show after the migration
// has run.
struct RefundCase {
    const char* id;
    const char* table;  // payments or receipts
    const char* party_type;
    const char* entity;
    const char* description;
    bool expense_code;
    std::int64_t created_at;
    const char* before;    // refund_deposit_id before, or nullptr
    const char* expected;  // after, "" for NULL
};

// Seeds deposits and one row per case, runs the migration, compares each row with its expected
// mark, then runs it again to prove the second run changes nothing.
TEST(RefundDepositBackfill, MarksOldRefundsOnce) {
    auto pool = test::fresh_database("refund_marks");
    auto conn = pool->acquire();
    // A deposit has lost money when remaining is below paid minus used: t_d1 should hold 100 - 20
    // = 80 but holds 50, and t_d4 should hold 100 but holds 10. t_d2 holds exactly 80.
    conn.exec_script(
        "INSERT INTO accounts(id, code, name, created_at, updated_at) VALUES ('t_a1', 'T-TK1', 'Quỹ', 1, 1);"
        "INSERT INTO expense_codes(id, code, name, created_at) VALUES ('t_e1', 'T-LC1', 'Chi khác', 1);"
        // t_c1: a received deposit that lost money beyond what sales used;
        // t_c2: a healthy one; t_c3: a refunded one; t_s1: a paid deposit that lost money.
        "INSERT INTO deposits(id, deposit_no, deposit_date, direction, entity_id, paid_amount, used_amount, "
        "remaining, status, created_at) VALUES "
        "('t_d1', 'T-DC1', 1000, 'received', 't_c1', 100, 20, 50, 'active', 1000),"
        "('t_d2', 'T-DC2', 1000, 'received', 't_c2', 100, 20, 80, 'active', 1000),"
        "('t_d3', 'T-DC3', 1000, 'received', 't_c3', 100, 0, 100, 'refunded', 1000),"
        "('t_d4', 'T-DC4', 1000, 'paid', 't_s1', 100, 0, 10, 'active', 1000)");
    // Many cases differ from a neighbour in one respect. The p_tag and p_words rows belong to
    // t_c2, whose deposit is healthy, so only the description can earn the mark; p_words_expense
    // adds an expense code and stays NULL. p_after_lost and p_before_lost lie on either side of
    // the deposit's created_at of 1000. r_tag names t_s9, who has no deposit, so its tag alone
    // suffices. r_received_deposit_only stays NULL because t_c1's loss is on a received deposit,
    // while receipts look to paid ones. p_linked keeps the deposit it already names.
    const RefundCase cases[] = {
        {"p_tag", "payments", "customer", "t_c2", "Trả lại #hoancoc đơn 5", false, 2000, nullptr, "legacy"},
        {"p_words", "payments", "customer", "t_c2", "   hoàn cọc cho khách", false, 2000, nullptr, "legacy"},
        {"p_words_upper", "payments", "customer", "t_c2", "HOÀN CỌC ĐƠN 3", false, 2000, nullptr, "legacy"},
        {"p_words_expense", "payments", "customer", "t_c2", "   hoàn cọc cho khách", true, 2000, nullptr, ""},
        {"p_after_lost", "payments", "customer", "t_c1", "chi tiền", false, 2000, nullptr, "legacy"},
        {"p_before_lost", "payments", "customer", "t_c1", "chi tiền", false, 500, nullptr, ""},
        {"p_refunded", "payments", "customer", "t_c3", nullptr, false, 1500, nullptr, "legacy"},
        {"p_healthy", "payments", "customer", "t_c2", "chi tiền", false, 2000, nullptr, ""},
        {"p_supplier", "payments", "supplier", "t_s1", "Hoàn cọc", false, 2000, nullptr, ""},
        {"p_linked", "payments", "customer", "t_c2", "#HOANCOC", false, 2000, "t_d2", "t_d2"},
        {"r_tag", "receipts", "supplier", "t_s9", "NCC #HoanCoc", false, 2000, nullptr, "legacy"},
        {"r_after_lost", "receipts", "supplier", "t_s1", "thu tiền", false, 2000, nullptr, "legacy"},
        {"r_expense", "receipts", "supplier", "t_s1", "#HOANCOC", true, 2000, nullptr, ""},
        {"r_customer", "receipts", "customer", "t_c1", "#HOANCOC", false, 2000, nullptr, ""},
        {"r_received_deposit_only", "receipts", "supplier", "t_c1", "thu tiền", false, 2000, nullptr, ""},
    };
    for (const auto& c : cases) {
        // Copied into a std::string so that the comparison below is of text, not of pointers.
        const std::string table = c.table;
        const std::string sql =
            table == "payments"
                ? "INSERT INTO payments(id, payment_no, payment_date, payment_type, entity_id, account_id, amount, "
                  "description, expense_code_id, created_at, refund_deposit_id) VALUES ($1, $1, 1, $2, $3, 't_a1', 1, "
                  "$4, $5, $6, $7)"
                : "INSERT INTO receipts(id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, "
                  "description, expense_code_id, created_at, refund_deposit_id) VALUES ($1, $1, 1, $2, $3, 't_a1', 1, "
                  "$4, $5, $6, $7)";
        // Both statements take their parameters in the same order, so one call serves either
        // table; $1 fills the id and the number alike.
        conn.exec(sql, c.id, c.party_type, c.entity, c.description, c.expense_code ? "t_e1" : nullptr, c.created_at,
                  c.before);
    }
    // With the done mark present the migration would leave the new rows alone, as the end of this
    // test shows.
    conn.exec("DELETE FROM app_config WHERE key = 'mig_refund_deposit_v1'");
    migrate_refund_deposit_links(*pool);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // NULL is read as an empty string, which is how the cases write "no mark".
        EXPECT_EQ(
            conn.query_one("SELECT COALESCE(refund_deposit_id, '') FROM " + std::string(c.table) + " WHERE id = $1",
                           c.id)
                .get<std::string>(0),
            c.expected);
    }
    EXPECT_EQ(conn.query_one("SELECT value FROM app_config WHERE key = 'mig_refund_deposit_v1'").get<std::string>(0),
              "1");

    // Once marked done, a new matching payment is left alone.
    conn.exec("UPDATE payments SET refund_deposit_id = NULL WHERE id = 'p_tag'");
    // p_tag still carries its tag, so it would be marked again if the done mark did not stop the
    // run.
    migrate_refund_deposit_links(*pool);
    EXPECT_TRUE(conn.query_one("SELECT refund_deposit_id IS NULL FROM payments WHERE id = 'p_tag'").get<bool>(0));
}

}  // namespace
}  // namespace mervane::migrations
