#pragma once
// Databases with a little of everything a backup must carry (and must not:
// the signing key and the sessions), dumps of them, and loads of a dump into
// another database, for the backup tests.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace mervane::db {
class Pool;
}

namespace mervane::test {

// A user, a product, a warehouse, settings rows with "jwt_secret", two sessions.
void seed_backup_rows(db::Pool& pool);
// pg_dump of a database of the test cluster through the program's dump, as
// the owner role.
std::string dump_test_database(const std::string& name);
// psql -f <file> into a database of the test cluster as the owner role,
// stopping at the first error.
void psql_load(const std::string& database, const std::filesystem::path& file);
// md5 of each public table's rows, in a stable order.
std::map<std::string, std::string> table_checksums(db::Pool& pool);

}  // namespace mervane::test
