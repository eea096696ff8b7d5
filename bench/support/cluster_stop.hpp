#pragma once
// A bench's own PostgreSQL clusters stop however the bench ends: at the end of
// their scope, at std::exit after a route answered wrongly, or at an uncaught
// exception. A cluster left running after a failed run holds its port, its
// memory and its kept shop's folder until someone finds it by hand.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/pg/embedded_db.hpp"

namespace mervane::bench {

// Never destroyed: the exit hook reads them after the statics are gone.
inline std::mutex& running_clusters_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

inline std::vector<pg::EmbeddedDb*>& running_clusters() {
    static auto* all = new std::vector<pg::EmbeddedDb*>;
    return *all;
}

inline void stop_cluster(pg::EmbeddedDb* db) noexcept {
    try {
        db->stop();
    } catch (...) {
        // Ending anyway: the next start of the folder ends a server left over.
    }
}

inline void stop_running_clusters() noexcept {
    std::vector<pg::EmbeddedDb*> all;
    {
        std::lock_guard lk(running_clusters_mutex());
        all.swap(running_clusters());
    }
    for (auto* db : all) stop_cluster(db);
}

class StopsCluster {
public:
    explicit StopsCluster(pg::EmbeddedDb& db) : db_(&db) {
        static const bool hooked = [] {
            std::atexit(stop_running_clusters);
            std::set_terminate([] {
                stop_running_clusters();
                std::abort();
            });
            return true;
        }();
        (void)hooked;
        std::lock_guard lk(running_clusters_mutex());
        running_clusters().push_back(db_);
    }
    StopsCluster(const StopsCluster&) = delete;
    StopsCluster& operator=(const StopsCluster&) = delete;
    ~StopsCluster() {
        bool mine = false;
        {
            std::lock_guard lk(running_clusters_mutex());
            auto& all = running_clusters();
            const auto it = std::find(all.begin(), all.end(), db_);
            if (it != all.end()) {
                all.erase(it);
                mine = true;
            }
        }
        if (mine) stop_cluster(db_);
    }

private:
    pg::EmbeddedDb* db_;
};

}  // namespace mervane::bench
