#pragma once
// What a backup's SQL may hold before psql is allowed to run it. psql runs
// more than SQL: a backslash outside quotes starts a command of its own
// ("\!" runs a shell on this PC, "\o" writes files, "\set ON_ERROR_STOP off"
// lets a failed load go on), and a top-level COMMIT, BEGIN or ROLLBACK ends
// the one transaction the whole load relies on. The scan follows psql's own
// reading of the text (quotes, dollar quotes, comments, function bodies and
// COPY data) closely enough to find those at the top level; psql's
// restricted mode and the transaction marker of the load stand behind it for
// whatever a hostile file might still hide from it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervane::restore {

struct DumpScan {
    // Why the file may not be loaded (for the log; the user gets the load
    // refusal), nullopt when it may.
    std::optional<std::string> refusal;
    // For a refusal of a statement that reaches beyond the database (COPY to
    // or from a file or program, large-object functions, role statements,
    // ALTER SYSTEM): what it is, in words for the user.
    std::optional<std::string> forbidden;
    // Byte ranges [first, last) of pg_dump's own "\restrict <key>" line near
    // the top and "\unrestrict <key>" last line, when the file holds that
    // pair with one key: blanked before the load, since psql in our own
    // restricted mode refuses them like any other command.
    std::vector<std::pair<std::size_t, std::size_t>> own_restrict_lines;
};

DumpScan scan_dump_script(std::string_view sql);

}  // namespace mervane::restore
