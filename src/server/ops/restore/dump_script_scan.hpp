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
//
// Above that it is an allow list: every statement must be of a kind the
// program's own dumps hold (pg_dump's session settings, the program's
// tables, sequences, indexes, constraints and data, its own extension, and
// functions and triggers under the names the migrations define). Anything
// else (another schema, a database or role setting, a DO block, a view, a
// rule, an event trigger, a function the migrations do not know) is refused
// before anything runs: a restore brings the shop's data, never code or
// settings that outlive it.
#include <cstddef>
#include <optional>
#include <set>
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
    // ALTER SYSTEM) or that the program's dumps never hold: what it is, in
    // words for the user.
    std::optional<std::string> forbidden;
    // Byte ranges [first, last) of pg_dump's own "\restrict <key>" line near
    // the top and "\unrestrict <key>" last line, when the file holds that
    // pair with one key: blanked before the load, since psql in our own
    // restricted mode refuses them like any other command.
    std::vector<std::pair<std::size_t, std::size_t>> own_restrict_lines;
};

// The names a restored file may define code under (lower case, without
// schema); by default the migrations' own (migrations::program_objects).
struct AllowedNames {
    std::set<std::string> functions;
    std::set<std::string> triggers;
    std::set<std::string> views;
    std::set<std::string> extensions;
};
const AllowedNames& program_allowed_names();

DumpScan scan_dump_script(std::string_view sql, const AllowedNames& names = program_allowed_names());

}  // namespace mervane::restore
