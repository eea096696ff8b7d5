#include "platform/pg/cluster_watch.hpp"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/core/failure.hpp"
#include "platform/db/database_down.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/pg/orphan_cleanup.hpp"
#include "platform/pg/owner_role.hpp"
#include "platform/pg/pg_log.hpp"
#include "platform/pg/pg_password.hpp"
#include "platform/pg/restore_leftovers.hpp"

namespace mervane::pg {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ClusterWatch::Shared {
    WatchedCluster cluster;
    WatchOptions options;

    mutable std::mutex mutex;
    std::condition_variable cv;  // state changes, pokes and stop; always notify_all
    PostgresServer server;
    std::uint16_t port = 0;
    State state = State::running;
    bool stopping = false;
    bool poked = false;  // a borrower could not connect: look now
    std::size_t restarts = 0;
    std::size_t failures = 0;  // failed starts in a row, quick deaths included
    Clock::time_point started_at = Clock::now();
};

namespace {

using Shared = ClusterWatch::Shared;
using State = ClusterWatch::State;

// One connection attempt without a password: the server's answer to the
// start-up packet (ready, rejecting, or nothing) is all we want to know.
PGPing watch_ping(const std::string& host, std::uint16_t port, const std::string& user) {
    std::string port_text = std::to_string(port);
    const char* keys[] = {"host", "port", "dbname", "user", "connect_timeout", nullptr};
    const char* values[] = {host.c_str(), port_text.c_str(), "postgres", user.c_str(), "2", nullptr};
    return PQpingParams(keys, values, 0);
}

// Neither the TCP port nor the unix socket takes a connection.
bool watch_refused_everywhere(const Shared& s, std::uint16_t port) {
    if (watch_ping("127.0.0.1", port, s.cluster.superuser) != PQPING_NO_RESPONSE) return false;
    std::error_code ec;
    auto socket = s.cluster.paths.socket_dir / (".s.PGSQL." + std::to_string(port));
    if (fs::exists(socket, ec) &&
        watch_ping(s.cluster.paths.socket_dir.string(), port, s.cluster.superuser) != PQPING_NO_RESPONSE)
        return false;
    return true;
}

// Empty while the postmaster lives; otherwise how it ended. `reaped` tells
// whether it was our child (then its process group is ours to end).
std::string watch_postmaster_end(pid_t pid, bool& reaped) {
    reaped = false;
    if (pid <= 0) return "is not running";
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        reaped = true;
        return describe_wait_status(status);
    }
    if (r < 0 && errno == ECHILD && ::kill(pid, 0) != 0 && errno == ESRCH) return "is gone";
    return {};
}

// The start's own steps on the databases, before the program's connections
// come back: a server killed during a restore (its swap above all, where the
// program's database takes no connections) comes back on one whole database,
// the one a start would choose. What was done is logged by the steps; a
// failure is logged and the server serves as it is.
void watch_recover_databases(const Shared& s, const db::ConnSettings& program) {
    try {
        db::ConnSettings superuser = program.with_database("postgres");
        superuser.user = s.cluster.superuser;
        superuser.password = read_trimmed(pg_password_path(s.cluster.data_dir));
        db::PoolOptions one;
        one.max_connections = 1;
        one.min_connections = 0;
        auto pool = db::Pool::open(superuser, one);
        auto conn = pool->acquire();
        recover_cut_restore(conn, program.dbname);
        reset_owner_settings(conn, program.user, program.dbname);
        const bool allowed =
            conn.query_one("SELECT COALESCE((SELECT datallowconn FROM pg_database WHERE datname = $1), false)",
                           program.dbname)
                .get<bool>(0);
        logger()->info("After the restart the start's recovery steps ran: database {} {}", program.dbname,
                       allowed ? "takes connections" : "is missing");
    } catch (...) {
        logger()->error("After the restart the start's recovery steps failed: {}",
                        core::chain_text(std::current_exception()));
    }
}

// Everything of the program's own start that applies to a cluster that is
// already set up: leftovers ended, postmaster.pid judged, port, server,
// pg_port, pool.
PostgresServer watch_start_again(Shared& s, pid_t old_pid, bool old_group_ours, std::uint16_t old_port) {
    auto& c = s.cluster;
    // The dead postmaster's backends may still run on its shared memory: a
    // new postmaster refuses to start beside them, and none of them may keep
    // writing beside it. Whatever they committed is in the log already.
    if (old_group_ours && old_pid > 0) ::kill(-old_pid, SIGKILL);
    cleanup_orphan_postgres(c.paths.pgdata, s.options.orphan_grace);
    for (auto& p : list_postgres_processes().value_or(std::vector<PostgresProcess>{}))
        if (is_cluster_process(p, c.paths.pgdata))
            throw core::Failure("PostgreSQL PID " + std::to_string(p.pid) +
                                " still runs on the cluster; a second server is not started on the same files");

    prepare_cluster_access(c.paths, c.run_as);
    const auto pick = [] {
        auto other = pick_free_port();
        if (!other) throw core::Failure("No free port available");
        return *other;
    };
    std::uint16_t port = old_port;
    if (!port_is_free(port)) {
        const auto other = pick();
        logger()->warn("Port {} is taken now; PostgreSQL moves to port {}", port, other);
        port = other;
    }
    ServerOptions so;
    so.port = port;
    so.superuser = c.superuser;
    so.timeout = s.options.tool_timeout;
    auto server = start_postgres_on_free_port(c.bin, c.paths, c.run_as, so, pick);
    port = server.port();
    try {
        write_secret_file(c.data_dir / "pg_port", std::to_string(port), 0644);
    } catch (const std::exception& e) {
        // Only other tools read the file; the program itself follows the pool.
        logger()->error("Could not write pg_port after the restart: {}", e.what());
    }
    if (c.pool) {
        auto settings = c.pool->settings();
        settings.port = port;
        watch_recover_databases(s, settings);
        c.pool->reconnect(std::move(settings));
    }
    return server;
}

// Waits `d` unless the watch is stopped meanwhile; false when it was.
bool watch_pause(Shared& s, std::unique_lock<std::mutex>& lk, std::chrono::milliseconds d) {
    return !s.cv.wait_for(lk, d, [&] { return s.stopping; });
}

// Left down until the next try: said to the requests and the window.
void watch_wait_down(Shared& s, std::unique_lock<std::mutex>& lk, const std::string& cause,
                     std::chrono::milliseconds delay) {
    db::DatabaseDown down;
    down.disk_full = db::says_disk_full(cause);
    down.next_try = Clock::now() + delay;
    s.state = State::down;
    s.cv.notify_all();
    const auto failures = s.failures;
    lk.unlock();
    logger()->error("PostgreSQL did not stay up ({} failed starts in a row); next try in {} ms. Cause: {}", failures,
                    delay.count(), cause);
    db::publish_database_down(down);
    if (s.options.on_down) {
        try {
            s.options.on_down(db::database_down_status(down));
        } catch (...) {}
    }
    lk.lock();
}

// The server is gone: start it again, at once after a good run, else after
// a pause that grows with the failed starts in a row; never given up.
void watch_recover(Shared& s, std::unique_lock<std::mutex>& lk, pid_t old_pid, bool old_group_ours,
                   const std::string& how) {
    auto old_port = s.port;
    // A server that died soon after its start counts as a failed start.
    if (Clock::now() - s.started_at < s.options.healthy_after)
        ++s.failures;
    else
        s.failures = 0;
    s.state = State::restarting;
    s.cv.notify_all();
    lk.unlock();
    // Read before the next start moves the log aside: the dying server's last words.
    std::string cause = server_log_tail(s.cluster.paths.log_file);
    logger()->error("PostgreSQL server (PID {}) {}; starting it again. Its log: {}", old_pid, how, cause);
    lk.lock();
    bool announced = false;  // told the window it is down
    for (;;) {
        if (s.stopping) return;
        if (const auto delay = watch_retry_delay(s.options, s.failures); delay.count() > 0) {
            watch_wait_down(s, lk, cause, delay);
            announced = true;
            if (!watch_pause(s, lk, delay)) return;
            s.state = State::restarting;
            s.cv.notify_all();
        }
        lk.unlock();
        db::publish_database_down(std::nullopt);
        try {
            auto server = watch_start_again(s, old_pid, old_group_ours, old_port);
            lk.lock();
            logger()->info("PostgreSQL started again on port {} (PID {})", server.port(), server.pid());
            s.port = server.port();
            s.server = std::move(server);
            s.state = State::running;
            s.started_at = Clock::now();
            ++s.restarts;
            s.cv.notify_all();
            if (announced && s.options.on_up) {
                lk.unlock();
                try {
                    s.options.on_up();
                } catch (...) {}
                lk.lock();
            }
            return;
        } catch (...) {
            cause = core::chain_text(std::current_exception());
            logger()->error("Could not start PostgreSQL again: {}", cause);
            // A failed start leaves no process of ours behind (start_postgres
            // stopped it); nothing is left for the next try to end.
            old_pid = -1;
            lk.lock();
            ++s.failures;
        }
    }
}

void watch_loop(Shared& s) {
    int refusals = 0;
    auto next_probe = Clock::now() + s.options.probe_interval;
    std::unique_lock lk(s.mutex);
    while (!s.stopping) {
        s.cv.wait_for(lk, s.options.check_interval, [&] { return s.stopping || s.poked; });
        if (s.stopping) break;
        bool poked = std::exchange(s.poked, false);
        if (s.state != State::running) continue;
        pid_t pid = s.server.pid();
        auto port = s.port;
        lk.unlock();

        bool ours = false;
        std::string how = watch_postmaster_end(pid, ours);
        if (how.empty() && (poked || Clock::now() >= next_probe)) {
            next_probe = Clock::now() + s.options.probe_interval;
            refusals = watch_refused_everywhere(s, port) ? refusals + 1 : 0;
            if (refusals >= s.options.refusals_before_restart) {
                // Alive but deaf: an immediate shutdown, as after a crash.
                how =
                    "takes no connections on port " + std::to_string(port) + " or its socket any more and was stopped";
                end_process_group(pid, SIGQUIT, s.options.orphan_grace);
                ours = true;
            }
        }
        lk.lock();
        if (how.empty()) continue;
        refusals = 0;
        s.server = PostgresServer();  // already ended: the handle must not stop a reused pid
        watch_recover(s, lk, pid, ours, how);
        next_probe = Clock::now() + s.options.probe_interval;
    }
}

// Asked by the pool when a connection could not be made: wait for a restart
// under way, for a server replaying its log, or for the watch to look.
bool watch_connect_failed(const std::weak_ptr<Shared>& weak, Clock::time_point deadline) {
    auto s = weak.lock();
    if (!s) return false;
    auto until_restarted = [&](std::unique_lock<std::mutex>& lk) {
        s->cv.wait_until(lk, deadline, [&] { return s->stopping || s->state != State::restarting; });
        return !s->stopping && s->state == State::running;
    };
    std::unique_lock lk(s->mutex);
    if (s->stopping || s->state == State::down) return false;
    if (s->state == State::restarting) return until_restarted(lk);
    auto port = s->port;
    lk.unlock();

    switch (watch_ping("127.0.0.1", port, s->cluster.superuser)) {
        case PQPING_NO_RESPONSE: {
            lk.lock();
            s->poked = true;
            s->cv.notify_all();
            // The watch looks at once; a dead postmaster turns into a restart
            // within a few milliseconds.
            auto look = std::min(deadline, Clock::now() + std::chrono::milliseconds(200));
            s->cv.wait_until(lk, look, [&] { return s->stopping || s->state != State::running; });
            if (s->state == State::restarting) return until_restarted(lk);
            return !s->stopping && s->state == State::running;
        }
        case PQPING_REJECT:  // starting up or replaying its log after a backend crashed
        case PQPING_OK:      // it takes connections again
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(100),
                                          std::max<Clock::duration>(Clock::duration::zero(), deadline - Clock::now())));
            return true;
        default: return false;
    }
}

}  // namespace

std::chrono::milliseconds watch_retry_delay(const WatchOptions& o, std::size_t failures) {
    // The first failure is tried again at once: a server killed, or a port
    // taken in the moment of the start, is no reason to wait.
    if (failures <= 1) return std::chrono::milliseconds(0);
    const std::size_t waits = failures - 1;
    const auto quick = std::max<std::size_t>(1, o.quick_tries);
    std::chrono::milliseconds d = o.retry_delay * static_cast<long>(std::min(waits, quick));
    for (std::size_t n = quick; n < waits && d < o.max_retry_delay; ++n) d *= 2;
    return std::min(d, o.max_retry_delay);
}

ClusterWatch::ClusterWatch(WatchedCluster cluster, PostgresServer server, WatchOptions options)
    : shared_(std::make_shared<Shared>()) {
    shared_->cluster = std::move(cluster);
    shared_->options = std::move(options);
    shared_->port = server.port();
    shared_->server = std::move(server);
    if (shared_->cluster.pool) {
        std::weak_ptr<Shared> weak = shared_;
        shared_->cluster.pool->set_connect_failure_hook(
            [weak](Clock::time_point deadline) { return watch_connect_failed(weak, deadline); });
    }
    thread_ = std::thread([s = shared_] { watch_loop(*s); });
}

ClusterWatch::~ClusterWatch() { stop(); }

PostgresServer ClusterWatch::stop() {
    {
        std::lock_guard lk(shared_->mutex);
        shared_->stopping = true;
        shared_->cv.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    if (shared_->cluster.pool) shared_->cluster.pool->set_connect_failure_hook({});
    // Nobody tries a next start any more.
    db::publish_database_down(std::nullopt);
    std::lock_guard lk(shared_->mutex);
    return std::move(shared_->server);
}

ClusterWatch::State ClusterWatch::state() const {
    std::lock_guard lk(shared_->mutex);
    return shared_->state;
}

std::uint16_t ClusterWatch::port() const {
    std::lock_guard lk(shared_->mutex);
    return shared_->port;
}

pid_t ClusterWatch::server_pid() const {
    std::lock_guard lk(shared_->mutex);
    return shared_->server.pid();
}

std::size_t ClusterWatch::restarts() const {
    std::lock_guard lk(shared_->mutex);
    return shared_->restarts;
}

}  // namespace mervane::pg
