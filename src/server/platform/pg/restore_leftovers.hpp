#pragma once
// The databases a restore makes beside the program's own, and what a start
// does with those that a restore cut short (the program killed, a power cut)
// left behind. A restore loads the file into `<db>_restore_new`; once loaded
// and checked it is marked with the restore's id; then, in one transaction,
// the program's database becomes `<db>_restore_old` and the marked one takes
// its name; then the old one is dropped and, once the restore's last steps
// are done, the mark goes. So a database of the program's name that carries
// the mark is a checked restore whose old database is no longer needed (the
// restore's safety dump, read back before the swap, holds it), and a marked
// `<db>_restore_new` is a whole load.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Conn;
}

namespace mervane::pg {

std::string restore_fresh_name(std::string_view database);  // "<db>_restore_new"
std::string restore_old_name(std::string_view database);    // "<db>_restore_old"

// PostgreSQL's longest database name, in bytes.
inline constexpr std::size_t kMaxDatabaseNameBytes = 63;
// Where an old database of unknown standing is kept:
// "<db>_restore_kept_<unix seconds>", "…_<copy>" from the second copy of one
// second on; `<db>` shortened (at a character's start) to fit the limit.
std::string restore_kept_name(std::string_view database, std::int64_t unix_seconds, int copy = 1);

// The mark of a checked load of restore `id`, and the id a mark names
// (nullopt for any other comment or none).
std::string restore_mark(std::string_view id);
std::optional<std::string> restore_mark_id(const std::optional<std::string>& comment);

// The comment of database `name` (nullopt: no comment, or no such database).
std::optional<std::string> database_comment(db::Conn& conn, const std::string& name);
// Sets (or with nullopt clears) it; the caller owns the database or is the superuser.
void set_database_comment(db::Conn& conn, const std::string& name, const std::optional<std::string>& comment);

// On a superuser connection, with no session on these databases: when
// `database` is missing, the one a cut restore left under another name takes
// it back (the old one first: the restore never finished, so the data from
// before it is the shop's; else a marked, whole load); then an unfinished
// load is dropped, and so is the old database beside a marked one. An old
// database beside an unmarked one of the program's name is never dropped:
// nothing proves which holds the shop's data, so it is renamed to
// restore_kept_name (returned), with a warning, and the restore or start
// goes on. Each thing done is logged; afterwards no `<db>_restore_old` is
// left.
std::optional<std::string> recover_cut_restore(db::Conn& superuser, const std::string& database);

}  // namespace mervane::pg
