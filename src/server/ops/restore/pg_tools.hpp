#pragma once
// pg_dump against the program's own database: the dumps of the backup routes
// and the safety dump of a restore (a restore loads the file's rows itself,
// restore_engine.hpp). The tool is looked up in the installation the database
// server runs from (MERVANE_PG_BIN_DIR) and connects where the pool does, so
// it follows the server to a new port after a restart.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ops/backup/pg_dump.hpp"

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

}  // namespace mervane::restore
