#pragma once
// The program's own PostgreSQL: from the data directory to a ready pool on the
// database "mervane". Boot progress moves from 8 % to 70 % on the way.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/db/conn_settings.hpp"
#include "platform/pg/cluster.hpp"
#include "platform/pg/cluster_watch.hpp"
#include "platform/pg/data_dir.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::pg {

using ProgressFn = std::function<void(int percent, std::string message)>;

struct StartOptions {
    // Bounds each PostgreSQL tool (postgres -V, initdb) and the wait until the
    // server accepts connections; a hung tool ends the start with an error.
    std::chrono::milliseconds tool_timeout = std::chrono::seconds(120);
    // A failed start keeps the instance lock until the process ends (the
    // window stays open showing the failure). Tests that start again in the
    // same folder turn this off.
    bool hold_lock_after_failure = true;
    // Runs at "Cập nhật dữ liệu…" with the program pool; its error ends the start unchanged.
    std::function<void(db::Pool&)> migrate;
    // Deletes leftover raw dump files in the data directory; must not throw.
    std::function<void(const std::filesystem::path&)> clean_raw_dumps;
};

struct EmbeddedDb {
    std::shared_ptr<db::Pool> pool;  // the program pool on "mervane"
    std::uint16_t port = 0;
    db::ConnSettings settings;  // the owner role, its password, 127.0.0.1:port, "mervane"
    std::filesystem::path data_dir;
    std::filesystem::path bin_dir;  // PostgreSQL's binaries (pg_dump for backups)
    // The server runs for the rest of the program: stop() ends it (the
    // program's clean stop, tests). One left by a program that was killed
    // is ended by the next start.
    PostgresServer server;
    InstanceLock lock;
    // What a later start of the server needs.
    PgBinaries binaries;
    std::optional<RunAs> run_as;
    // Once watch_server() ran, the watch holds the server (`server` is empty)
    // and starts it again when it dies.
    std::shared_ptr<ClusterWatch> watch;

    // Hands the server to a watch that keeps it running and the pool on it.
    void watch_server(WatchOptions options = {});
    // The server's pid and port now (after restarts by the watch).
    pid_t server_pid() const;
    std::uint16_t server_port() const;
    // Ends the watch first, so that the stopped server is not started again;
    // then a fast shutdown, SIGKILL when it takes longer than `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
};

// The whole start-up on `data_dir`: the instance lock first, then the
// cluster folder checks, orphan clean-up, port, password, initdb when needed,
// the server, the "mervane" database, the pool, pg_port and the migrations.
EmbeddedDb start_embedded_database(const std::filesystem::path& data_dir, const ProgressFn& progress,
                                   const StartOptions& options = {});

// start_embedded_database on resolve_data_dir().
EmbeddedDb init_database(const ProgressFn& progress, const StartOptions& options = {});

// A TCP port on 127.0.0.1 that nobody uses at this moment; nullopt when none.
std::optional<std::uint16_t> pick_free_port();

}  // namespace mervane::pg
