/*
 * Checks the embedded SQL table through real lookups and then row by row for the order that the
 * binary search in embedded_sql() needs.
 */
#include "platform/core/embedded_sql.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mervane::core {
namespace {

TEST(EmbeddedSql, ServesFilesByPathRelativeToTheServerSources) {
    auto text = embedded_sql("migrations/sql/base_schema.sql");
    EXPECT_NE(text.find("CREATE TABLE IF NOT EXISTS local_users"), std::string_view::npos);
    EXPECT_THROW(embedded_sql("migrations/sql/missing.sql"), std::logic_error);
    // A bare file name is refused even though the file exists under its full path.
    EXPECT_THROW(embedded_sql("base_schema.sql"), std::logic_error);
}

TEST(EmbeddedSql, TableIsSortedAndHoldsOnlySqlFiles) {
    const auto& table = embedded_sql_texts();
    ASSERT_FALSE(table.empty());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_TRUE(table[i].path.ends_with(".sql")) << table[i].path;
        if (i) {
            // Strictly less, so a duplicate path fails too.
            EXPECT_LT(table[i - 1].path, table[i].path);
        }
    }
}

}  // namespace
}  // namespace mervane::core
