#include "ops/restore/pg_tools.hpp"

#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/format.hpp"
#include "platform/db/conn_settings.hpp"
#include "platform/db/pool.hpp"
#include "platform/pg/child_process.hpp"
#include "platform/pg/cluster.hpp"

extern char** environ;

namespace mervane::restore {

namespace fs = std::filesystem;

namespace {

// A load of a large shop takes minutes; one that runs for hours is stuck.
constexpr std::chrono::hours kPsqlTimeLimit{3};

std::vector<std::string> pg_tools_environment(const std::string& password) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        // Only our own password reaches the tool; no inherited PG* setting
        // (a PGOPTIONS, a service file) changes where or how it connects.
        if (v.substr(0, 2) == "PG") continue;
        env.emplace_back(v);
    }
    env.push_back("PGPASSWORD=" + password);
    env.push_back(std::string("PGOPTIONS=") + db::kPinnedSearchPathOption);
    return env;
}

}  // namespace

fs::path pg_tool_path(const std::string& tool) {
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
        throw core::AppError::internal_current();
    }
}

std::optional<std::string> run_psql_files(db::Pool& pool, const std::vector<fs::path>& files) {
    return run_psql_files(pool.settings(), files);
}

std::optional<std::string> run_psql_files(const db::ConnSettings& s, const std::vector<fs::path>& files) {
    fs::path program;
    try {
        program = pg_tool_path("psql");
    } catch (...) {
        return std::string("psql not found");
    }
    pg::ChildCommand c;
    c.program = program;
    c.args = {"-X",
              "-q",
              "-h",
              s.host,
              "-p",
              std::to_string(s.port),
              "-U",
              s.user,
              "-d",
              s.dbname,
              "--single-transaction",
              "-v",
              "ON_ERROR_STOP=1"};
    for (const auto& f : files) {
        c.args.push_back("-f");
        c.args.push_back(f.string());
    }
    c.env = pg_tools_environment(s.password);
    pg::ToolResult r;
    try {
        r = pg::run_tool(c, kPsqlTimeLimit);
    } catch (const std::exception& e) {
        return std::string("psql exec: ") + e.what();
    }
    if (r.succeeded()) return std::nullopt;
    std::string text = core::take_chars(r.output, 2000);
    if (text.empty()) text = "psql " + pg::describe_wait_status(r.wait_status);
    return text;
}

}  // namespace mervane::restore
