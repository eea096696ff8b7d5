#pragma once
// A bench's own PostgreSQL clusters stop however the bench ends: at the end of
// their scope, at std::exit after a route answered wrongly, or at an uncaught
// exception. A cluster left running after a failed run holds its port, its
// memory and its kept shop's folder until someone finds it by hand. A scratch
// folder named with it goes once its cluster is down, failure or not: a
// failed run of a big shop would otherwise leave gigabytes behind.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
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
