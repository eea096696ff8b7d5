#pragma once
// Keeps the cluster's server running for the life of the program. A till must
// not stop selling because the kernel's out-of-memory killer or a crash ended
// the postmaster: the watch notices, starts the server again the way the
// program's own start does (orphans ended, stale postmaster.pid removed, the
// same port when it is still free, else a new one written to pg_port) and
// points the pool at it. PostgreSQL's crash recovery replays its own log;
// nothing here touches the data.
//
// A server that keeps dying (full disk, broken cluster) is not started for
// ever: after a bounded number of starts within a window the watch gives up,
// logs the cause from the server's log and leaves the database down.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/pg/child_process.hpp"
#include "platform/pg/cluster.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::pg {

struct WatchOptions {
    // How often the postmaster's life is looked at (a wait on our own child: no I/O).
    std::chrono::milliseconds check_interval{100};
    // How often a connection is tried on the port and the socket, for a
    // postmaster that lives but no longer takes connections.
    std::chrono::milliseconds probe_interval{1000};
    // Probes in a row that got no answer on both before such a server is
    // stopped and started again.
    int refusals_before_restart = 3;
    // At most this many starts within restart_window; the next death leaves
    // the database down.
    std::size_t max_restarts = 5;
    std::chrono::milliseconds restart_window{std::chrono::seconds(60)};
    // Pause after a failed start, times the number of starts in the window,
    // so that a server that cannot start does not make the program spin.
    std::chrono::milliseconds retry_delay{std::chrono::seconds(1)};
    std::chrono::milliseconds tool_timeout{std::chrono::seconds(120)};
    // How long leftover processes of the dead server get before SIGKILL.
    std::chrono::milliseconds orphan_grace{std::chrono::seconds(2)};
    // Told once, with a user-facing text, when the watch gives up.
    std::function<void(const std::string& message)> on_down;
};

// What a start of the server needs, as the program's start found it.
struct WatchedCluster {
    std::filesystem::path data_dir;
    ClusterPaths paths;
    std::optional<RunAs> run_as;
    PgBinaries bin;
    std::string superuser = "postgres";
    std::shared_ptr<db::Pool> pool;  // reconnected after each start
};

// The text the boot status shows once the watch has given up.
inline constexpr const char* kDatabaseDownMessage =
    "Cơ sở dữ liệu đã dừng: máy chủ PostgreSQL không khởi động lại được";

class ClusterWatch {
public:
    enum class State { running, restarting, down };

    // Takes over the running server and watches it on a thread of its own.
    ClusterWatch(WatchedCluster cluster, PostgresServer server, WatchOptions options = {});
    // Stops watching; the server keeps running.
    ~ClusterWatch();
    ClusterWatch(const ClusterWatch&) = delete;
    ClusterWatch& operator=(const ClusterWatch&) = delete;

    // Ends the thread (after a start it is in the middle of) and hands back
    // the server running now, if any.
    PostgresServer stop();

    State state() const;
    std::uint16_t port() const;
    pid_t server_pid() const;
    // Successful starts since the watch began.
    std::size_t restarts() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace mervane::pg
