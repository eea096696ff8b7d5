#pragma once
// Keeps the cluster's server running for the life of the program. A till must
// not stop selling because the kernel's out-of-memory killer or a crash ended
// the postmaster: the watch notices, starts the server again the way the
// program's own start does (orphans ended, stale postmaster.pid removed, the
// same port when it is still free, else a new one written to pg_port) and
// points the pool at it. PostgreSQL's crash recovery replays its own log;
// the watch touches no row.
//
// A server that keeps dying (full disk, broken cluster) is not started in a
// tight loop: only starts that fail, or whose server dies soon after, count;
// after a burst of them the watch waits longer between tries (up to a cap)
// and keeps trying for as long as the program runs, so the shop saves again
// once the cause is gone, without a restart. Meanwhile a request is told what
// is known (platform/db/database_down.hpp).
//
// Every start runs the recovery steps of the program's own start on the
// databases (a restore cut short put back in order, the owner's settings
// reset), so a server killed in the middle of a restore's swap serves one
// whole database again as soon as it is back.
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
    // A server that ran this long was a good start: its death is met by an
    // immediate start. One that dies sooner counts as a failed start.
    std::chrono::milliseconds healthy_after{std::chrono::seconds(5)};
    // After n failed starts in a row (a quick death counts as one) the next
    // try waits: not at all after the first, then retry_delay times n - 1
    // for quick_tries tries, then twice as long each time, never more than
    // max_retry_delay.
    std::chrono::milliseconds retry_delay{std::chrono::seconds(1)};
    std::size_t quick_tries = 5;
    std::chrono::milliseconds max_retry_delay{std::chrono::seconds(60)};
    std::chrono::milliseconds tool_timeout{std::chrono::seconds(120)};
    // How long leftover processes of the dead server get before SIGKILL.
    std::chrono::milliseconds orphan_grace{std::chrono::seconds(2)};
    // Told, with a user-facing text naming the cause, each time the server
    // is left down until its next try; and when it serves again.
    std::function<void(const std::string& message)> on_down;
    std::function<void()> on_up;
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

// The pause before the try after `failures` failed starts in a row (the
// first try after a death that follows a good run is not paused).
std::chrono::milliseconds watch_retry_delay(const WatchOptions& options, std::size_t failures);

class ClusterWatch {
public:
    // down: not running, waiting for its next try.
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
