#pragma once
// SQL texts kept in .sql files under src/server and compiled into the program,
// so a statement never depends on files next to the executable.
#include <string_view>
#include <vector>

namespace mervane::core {

struct EmbeddedSqlText {
    std::string_view path;  // relative to src/server, e.g. "migrations/sql/base_schema.sql"
    std::string_view text;  // the file's bytes
};

// Every embedded file, sorted by path (byte order).
const std::vector<EmbeddedSqlText>& embedded_sql_texts();

// The text of one file; std::logic_error for a name that is not embedded (a
// typo in the program, never a user input).
std::string_view embedded_sql(std::string_view relative_path);

}  // namespace mervane::core
