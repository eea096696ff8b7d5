#pragma once
// A bench's own PostgreSQL clusters stop however the bench ends: at the end of
// their scope, at end_failed_run after a route answered wrongly, or at an uncaught
// exception. A cluster left running after a failed run holds its port, its
// memory and its kept shop's folder until someone finds it by hand. A scratch
// folder named with it goes once its cluster is down, failure or not: a
// failed run of a big shop would otherwise leave gigabytes behind.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pg/embedded_db.hpp"

namespace mervane::bench {

// Never destroyed: the exit hook reads them after the statics are gone.
inline std::mutex& running_clusters_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

struct RunningCluster {
    pg::EmbeddedDb* db;
    std::filesystem::path remove_after;  // empty: nothing to remove
};

inline std::vector<RunningCluster>& running_clusters() {
    static auto* all = new std::vector<RunningCluster>;
    return *all;
}

inline void stop_cluster(const RunningCluster& c) noexcept {
    try {
        c.db->stop();
    } catch (...) {
        // Ending anyway: the next start of the folder ends a server left over.
    }
    if (c.remove_after.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(c.remove_after, ec);
}

inline void stop_running_clusters() noexcept {
    std::vector<RunningCluster> all;
    {
        std::lock_guard lk(running_clusters_mutex());
        all.swap(running_clusters());
    }
    for (const auto& c : all) stop_cluster(c);
}

// Set by the first way out of a failed run; the ways out seen after it (the
// other threads' requests failing as the clusters stop) wait for that end.
inline bool run_already_ending() noexcept {
    static std::atomic<bool> ending{false};
    return ending.exchange(true);
}

[[noreturn]] inline void wait_for_the_end() noexcept {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Ends a run that went wrong, from whichever thread saw it: `why` told, the
// figures so far flushed, the clusters stopped, and the process ended
// without running the statics' destructors. std::exit would run them while
// the bench's other threads still save through the program in process: the
// texts of its statements and its registry of statement names go from under
// them, and a save of theirs answers with a fault of its own ("the statement
// name ... already stands for another text") right after the real one. Only
// the first failure is told; the ones after it are its echoes.
[[noreturn]] inline void end_failed_run(const std::string& why) noexcept {
    if (run_already_ending()) wait_for_the_end();
    std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(nullptr);
    stop_running_clusters();
    std::_Exit(1);
}

// At an uncaught exception: what it said, and the figures printed so far
// (abort drops what stdout still buffers, a whole run's table when stdout is
// a log file). This hook stands in for the runtime's own, which says it.
inline void say_why_ending() noexcept {
    std::fflush(stdout);
    const std::exception_ptr e = std::current_exception();
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        std::fprintf(stderr, "ended by an uncaught exception: %s\n", x.what());
    } catch (...) {
        std::fprintf(stderr, "ended by an uncaught exception\n");
    }
}

class StopsCluster {
public:
    // `remove_after`: a folder removed once the cluster is down (empty: none).
    explicit StopsCluster(pg::EmbeddedDb& db, std::filesystem::path remove_after = {})
        : cluster_{&db, std::move(remove_after)} {
        static const bool hooked = [] {
            std::atexit(stop_running_clusters);
            std::set_terminate([] {
                if (run_already_ending()) wait_for_the_end();
                say_why_ending();
                stop_running_clusters();
                std::abort();
            });
            return true;
        }();
        (void)hooked;
        std::lock_guard lk(running_clusters_mutex());
        running_clusters().push_back(cluster_);
    }
    StopsCluster(const StopsCluster&) = delete;
    StopsCluster& operator=(const StopsCluster&) = delete;
    ~StopsCluster() {
        bool mine = false;
        {
            std::lock_guard lk(running_clusters_mutex());
            auto& all = running_clusters();
            const auto it =
                std::find_if(all.begin(), all.end(), [&](const RunningCluster& c) { return c.db == cluster_.db; });
            if (it != all.end()) {
                all.erase(it);
                mine = true;
            }
        }
        if (mine) stop_cluster(cluster_);
    }

private:
    RunningCluster cluster_;
};

}  // namespace mervane::bench
