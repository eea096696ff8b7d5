#include "app/stop_server.hpp"

#include <algorithm>

#include "app/stop_signals.hpp"
#include "ops/backup/backups_under_way.hpp"
#include "platform/logging/log.hpp"
#include "engines/checkpoints/month_set_keeper.hpp"

namespace mervane::app {

void stop_server(RunningServer& running, const StopOptions& options) {
    auto log = logging::logger("mervane_desktop::server");
    const auto began = std::chrono::steady_clock::now();
    stop_at_once_ends(running.db.server_pid());
    log->info("Stopping: no new connections; the requests under way get {} ms", options.requests.count());
    // Remote access feeds the same service: it stops first.
    running.tunnel_binding.reset();
    if (running.listener && !running.listener->drain(options.requests))
        log->warn("Requests still under way after {} ms: the database stops under them", options.requests.count());

    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    if (!backup::wait_for_backups(std::max(options.backups - spent, std::chrono::milliseconds(0))))
        log->warn("A backup is still being written: the database stops under it");
    checkpoints::end_month_set_rounds();
    running.db.stop(options.database);
    checkpoints::join_month_set_keeper();
    // A dump fails soon once its server is gone, and the attempt removes its
    // own temporary file; one still running after that loses it here.
    if (!backup::wait_for_backups(std::chrono::seconds(5)))
        log->warn("Removed {} unfinished backup file(s)", backup::remove_unfinished_backups());
    // The handlers still running now fail at the database and return.
    if (running.listener) running.listener->stop();
    stop_at_once_ends(0);
    log->info("Stopped: the database server has shut down");
}

}  // namespace mervane::app
