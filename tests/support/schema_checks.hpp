#pragma once
// Checks of a migrated schema shared by the schema tests: reading one text
// column, and tables of key/constraint rules run in a transaction that rolls
// back after each case.
#include <string>
#include <string_view>
#include <vector>

namespace mervane::db {
class Pool;
}

namespace mervane::test {

// The first column of every row, as text. `arg` (when not empty) is $1.
std::vector<std::string> column_texts(db::Pool& pool, std::string_view sql, const std::string& arg = {});

struct RuleCase {
    const char* name;
    std::vector<const char*> statements;  // all but the last must succeed
    const char* sqlstate;                 // of the last; "" = it succeeds
    const char* check = nullptr;          // then this is TRUE
};

// Each case on top of `rows`, in its own transaction that is rolled back.
void expect_rules(db::Pool& pool, const char* rows, const std::vector<RuleCase>& cases);

}  // namespace mervane::test
