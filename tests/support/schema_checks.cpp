/*
 * Runs SQL against a migrated database: one helper collects a text column, the other replays rule
 * cases and compares the SQLSTATE of each case's last statement with the expected one.
 */
#include "tests/support/schema_checks.hpp"

#include <gtest/gtest.h>

#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::test {

std::vector<std::string> column_texts(db::Pool& pool, std::string_view sql, const std::string& arg) {
    std::vector<std::string> out;
    auto conn = pool.acquire();
    auto rows = arg.empty() ? conn.query(sql) : conn.query(sql, arg);
    for (auto row : rows) out.push_back(row.get<std::string>(0));
    return out;
}

void expect_rules(db::Pool& pool, const char* rows, const std::vector<RuleCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::Tx tx = pool.begin();
        tx.exec_script(rows);
        // These run outside the try, so a setup statement that fails throws out of the function
        // and is not mistaken for the expected refusal.
        for (std::size_t i = 0; i + 1 < c.statements.size(); ++i) tx.exec(c.statements[i]);
        std::string state;
        try {
            tx.exec(c.statements.back());
        } catch (const db::Error& e) {
            state = std::string(e.sqlstate());
        }
        EXPECT_EQ(state, c.sqlstate);
        // PostgreSQL refuses further queries in a failed transaction, so the check runs only while
        // `state` is empty.
        if (state.empty() && c.check) {
            EXPECT_TRUE(tx.query_one(std::string("SELECT ") + c.check).get<bool>(0));
        }
    }  // every case rolls back
}

}  // namespace mervane::test
