#pragma once
// PostgreSQL's client tools against the program's own database: the dumps of
// the backup routes and the safety dump of a restore (pg_dump), and the load
// of a restore (psql). Both are looked up in the installation the database
// server runs from (MERVANE_PG_BIN_DIR) and connect where the pool does, so
// they follow the server to a new port after a restart.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ops/backup/pg_dump.hpp"
#include "platform/db/conn_settings.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::restore {

// The tool's path; throws core::Failure "<tool> not found".
std::filesystem::path pg_tool_path(const std::string& tool);

// The whole filtered dump text (no signing key, no sessions). Throws
// AppError::internal carrying the tool's failure.
std::string dump_database(db::Pool& pool, const std::vector<std::string>& extra_args = {});

// The dump handed to `sink` piece by piece while pg_dump runs and kept
// nowhere (a dump going straight to a file, or only hashed); returns its size
// in bytes; the same failures. `stop` as for backup::stream_pg_dump.
std::uint64_t stream_database_dump(db::Pool& pool, const backup::DumpSink& sink,
                                   const std::atomic<bool>* stop = nullptr);

// psql -X -q ... --single-transaction -v ON_ERROR_STOP=1 -f <file>...: every
// file in one transaction that stops at the first error. nullopt on success,
// else the failure text ("psql not found", "psql exec: …", or the first 2,000
// characters of what psql wrote).
std::optional<std::string> run_psql_files(db::Pool& pool, const std::vector<std::filesystem::path>& files);
// The same where `target` says (another database, another role).
std::optional<std::string> run_psql_files(const db::ConnSettings& target,
                                          const std::vector<std::filesystem::path>& files);

}  // namespace mervane::restore
