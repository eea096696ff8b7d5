/*
 * Runs pg_dump with the settings the pool connects with, giving the text whole or piece by piece.
 * Both forms find the program first and rethrow whatever goes wrong, a missing tool included, as
 * an AppError.
 */
#include "ops/restore/pg_tools.hpp"

#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/conn_settings.hpp"
#include "platform/db/pool.hpp"
#include "platform/pg/cluster.hpp"

namespace mervane::restore {

namespace fs = std::filesystem;

fs::path pg_tool_path(const std::string& tool) {
    // The search begins one level above the configured folder: x/bin is searched from x.
    auto found = backup::find_pg_bin_dir(pg::pg_bin_dir().parent_path(), tool);
    if (!found) throw core::Failure(tool + " not found");
    return *found;
}

std::string dump_database(db::Pool& pool, const std::vector<std::string>& extra_args) {
    try {
        const auto program = pg_tool_path("pg_dump");
        const auto s = pool.settings();
        return backup::run_pg_dump(program, std::to_string(s.port), s.user, s.password, s.dbname, extra_args);
    } catch (...) {
        throw core::AppError::internal_current();
    }
}

std::uint64_t stream_database_dump(db::Pool& pool, const backup::DumpSink& sink, const std::atomic<bool>* stop) {
    try {
        const auto program = pg_tool_path("pg_dump");
        const auto s = pool.settings();
        return backup::stream_pg_dump(program, std::to_string(s.port), s.user, s.password, s.dbname, sink, stop);
    } catch (...) {
        // An exception of the sink that leaves stream_pg_dump ends here too.
        throw core::AppError::internal_current();
    }
}

}  // namespace mervane::restore
