/*
 * Finds an embedded SQL text by its exact path, with a binary search that relies on the table's
 * byte order.
 */
#include "platform/core/embedded_sql.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace mervane::core {

std::string_view embedded_sql(std::string_view relative_path) {
    const auto& table = embedded_sql_texts();
    auto it = std::lower_bound(table.begin(), table.end(), relative_path,
                               [](const EmbeddedSqlText& row, std::string_view p) { return row.path < p; });
    // lower_bound gives the first path not less than the one asked for, which may be another file.
    if (it == table.end() || it->path != relative_path)
        throw std::logic_error("no embedded SQL file " + std::string(relative_path));
    return it->text;
}

}  // namespace mervane::core
