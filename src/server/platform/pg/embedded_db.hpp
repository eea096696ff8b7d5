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

inline constexpr std::uint16_t kDefaultHttpPort = 44000;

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
    // Deletes leftover raw dump files and backups whose writing was cut short
    // in the data directory; must not throw.
    std::function<void(const std::filesystem::path&)> clean_raw_dumps;
    // The program's own HTTP port, which the database never takes.
    std::uint16_t http_port = kDefaultHttpPort;
    // Chooses the database's port (tests); unset: pick_free_port.
    std::function<std::optional<std::uint16_t>(std::uint16_t http_port)> pick_port;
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

// The kernel's ephemeral ports: where port 0 and every outgoing connection
// take theirs (read from the system; 32768-60999 when it cannot be read).
struct PortRange {
    std::uint16_t first = 32768;
    std::uint16_t last = 60999;
};
PortRange ephemeral_ports();

// Whether the database may take `port`: from 10000 up, outside the ephemeral
// range (a port there may be handed to some connection between our pick and
// the server's bind, and that range holds the program's own port), and never
// the program's HTTP port.
bool may_be_database_port(std::uint16_t port, PortRange ephemeral, std::uint16_t http_port);

// A port the database may take on 127.0.0.1 that nobody uses at this moment,
// tried from a random place; nullopt when none.
std::optional<std::uint16_t> pick_free_port(std::uint16_t http_port = kDefaultHttpPort);

// Nobody listens on the port: SO_REUSEADDR as the server sets it, so
// connections of a dead server still in TIME_WAIT do not count.
bool port_is_free(std::uint16_t port);

// start_postgres on `options.port`; when the server fails and its port is
// taken meanwhile (some other program bound it between the pick and the
// server's own bind), again on a port from `pick`, up to three tries in all.
// Any other failure is the start's. The server knows the port it took.
PostgresServer start_postgres_on_free_port(const PgBinaries& bin, const ClusterPaths& paths,
                                           const std::optional<RunAs>& run_as, ServerOptions options,
                                           const std::function<std::uint16_t()>& pick);

}  // namespace mervane::pg
