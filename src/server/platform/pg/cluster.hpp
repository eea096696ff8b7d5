#pragma once
// PostgreSQL's own tools on our cluster folder: finding and checking the
// binaries, preparing the folder for the user that runs them, initdb, and the
// server process itself.
//
// PostgreSQL refuses to run as root. When we are root, every tool runs as the
// `postgres` system user: only pgdata (and the socket folder) is given to that
// user, the data directory stays ours, and each folder above pgdata is made
// passable (search bit) so that user can reach it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pg/child_process.hpp"

namespace mervane::pg {

// MERVANE_PG_BIN_DIR, else the distribution's PostgreSQL 15 binaries.
std::filesystem::path pg_bin_dir();

struct PgBinaries {
    std::filesystem::path dir;
    std::filesystem::path initdb;
    std::filesystem::path postgres;
    int major = 0;        // 15
    std::string version;  // "15.18"
};

// nullopt: PostgreSQL runs as this process's user; else the postgres system
// user (we are root). Throws core::Failure when we are root and that user is missing.
std::optional<RunAs> postgres_run_as();

struct ClusterPaths {
    std::filesystem::path pgdata;
    std::filesystem::path socket_dir;  // unix socket of the server, writable by its user
    std::filesystem::path log_file;    // the server's stdout and stderr

    static ClusterPaths in(const std::filesystem::path& data_dir);
};

// The last lines of the server's log ("(no log)", "(empty log)" when there are none).
std::string server_log_tail(const std::filesystem::path& log_file);

// Checks that initdb and postgres are in pg_bin_dir() and run (`postgres -V`);
// throws core::Failure naming MERVANE_PG_BIN_DIR when they are missing or broken.
PgBinaries find_pg_binaries(const std::optional<RunAs>& run_as, std::chrono::milliseconds timeout);

// An empty pgdata (mode 0700, the tool user's), parents created as needed.
void create_cluster_dir(const std::filesystem::path& pgdata, const std::optional<RunAs>& run_as);

// pgdata and the socket folder owned by the tool user with mode 0700, and every
// folder above them passable by it.
void prepare_cluster_access(const ClusterPaths& paths, const std::optional<RunAs>& run_as);

// The major release that made the cluster (PG_VERSION), if it holds one.
std::optional<std::string> cluster_version(const std::filesystem::path& pgdata);

struct InitOptions {
    std::string superuser = "postgres";
    std::string password;
    std::chrono::milliseconds timeout = std::chrono::seconds(120);
    bool sync = true;  // false (tests only): skip the final fsync of the new files
};

// initdb into the empty pgdata: password (scram-sha-256) authentication for
// every connection, UTF8, C.UTF-8 locale. Throws core::Failure with initdb's output.
void init_cluster(const PgBinaries& bin, const ClusterPaths& paths, const std::optional<RunAs>& run_as,
                  const InitOptions& options);

struct ServerOptions {
    std::uint16_t port = 0;
    std::string superuser = "postgres";
    // Bounds the wait until the server accepts connections.
    std::chrono::milliseconds timeout = std::chrono::seconds(120);
    // 0: a server whose program was killed outlives it (the next start ends
    // it); a stopping program stops it itself. Tests pass SIGQUIT so
    // that a crashed test binary leaves no server behind.
    int death_signal = 0;
    std::vector<std::string> settings;  // extra "name=value" run-time settings
};

// The running postmaster. Dropping the handle leaves the server running; stop()
// ends it.
class PostgresServer {
public:
    PostgresServer() = default;
    PostgresServer(pid_t pid, std::uint16_t port) noexcept : pid_(pid), port_(port) {}
    PostgresServer(PostgresServer&& o) noexcept : pid_(o.pid_), port_(o.port_) { o.pid_ = -1; }
    PostgresServer& operator=(PostgresServer&& o) noexcept;
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    pid_t pid() const noexcept { return pid_; }
    std::uint16_t port() const noexcept { return port_; }
    bool started() const noexcept { return pid_ > 0; }
    // Fast shutdown (SIGINT: sessions ended, checkpoint written); SIGKILL to
    // its whole process group when it is not gone within `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10)) noexcept;

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// Starts postgres on pgdata, listening on 127.0.0.1:port only, and returns once
// it accepts connections there. A server that exits or does not get ready in
// time is stopped and core::Failure is thrown with the tail of its log.
PostgresServer start_postgres(const PgBinaries& bin, const ClusterPaths& paths, const std::optional<RunAs>& run_as,
                              const ServerOptions& options);

}  // namespace mervane::pg
