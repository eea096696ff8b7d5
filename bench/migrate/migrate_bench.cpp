// Time of the migration run, against psql round trips in the same run:
//   full:  an empty database brought to the current schema (every step)
//   no-op: the run again on a migrated database (goal: below 300 ms)
//   psql:  `psql -c 'select 1'` against the same server (process start,
//          connect, one query), the floor of any tool-driven step
//
//   bench_migrate [rounds=5]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../support/scratch_shop.hpp"
#include "migrations/run_migrations.hpp"
#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"
#include "platform/pg/child_process.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/pg/owner_role.hpp"
#include "platform/pg/pg_password.hpp"

using Clock = std::chrono::steady_clock;
using namespace mervane;

namespace {

double ms_of(const std::function<void()>& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Figures {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double median() const {
        auto v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
};

// Only the cluster's superuser makes databases (the program's role may not);
// each belongs to the program's role, as the program's own database does, so
// that the migrations run on it as they do at a start.
std::shared_ptr<db::Pool> empty_database(const pg::EmbeddedDb& server, const std::string& name) {
    db::ConnSettings superuser = server.settings.with_database("postgres");
    superuser.user = pg::kSuperuserRole;
    superuser.password = pg::read_trimmed(pg::pg_password_path(server.data_dir));
    db::PoolOptions one;
    one.max_connections = 1;
    one.min_connections = 0;
    {
        auto conn = db::Pool::open(superuser, one)->acquire();
        conn.exec("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
        conn.exec("CREATE DATABASE \"" + name + "\" OWNER \"" + server.settings.user + "\" TEMPLATE template0");
    }
    db::PoolOptions o;
    o.max_connections = 10;
    o.min_connections = 2;
    return db::Pool::open(server.settings.with_database(name), o);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = std::max(1, argc > 1 ? std::atoi(argv[1]) : 5);
    ::setenv("MERVANE_LOG", "error", 1);
    ::unsetenv("MERVANE_SEED_DEMO");
    logging::init_from_env();

    // The bench runs the migrations itself.
    bench::ScratchShop scratch({.name = "migrate", .migrate = [](db::Pool&) {}});
    const auto& server = scratch.cluster();
    // The data directory decides where the settings backup file is looked for.
    ::setenv("MERVANE_DATA_DIR", scratch.folder().work.c_str(), 1);

    Figures full, noop, psql;
    for (int r = 0; r < rounds; ++r) {
        auto pool = empty_database(server, "bench_" + std::to_string(r));
        full.add(ms_of([&] { migrations::run_migrations(*pool); }));
        for (int i = 0; i < 3; ++i) noop.add(ms_of([&] { migrations::run_migrations(*pool); }));
    }

    const auto& s = server.settings;
    pg::ChildCommand cmd{
        server.bin_dir / "psql",
        {"-X", "-q", "-h", s.host, "-p", std::to_string(s.port), "-U", s.user, "-d", s.dbname, "-c", "select 1"},
        {"PGPASSWORD=" + s.password, "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"},
        std::nullopt};
    for (int i = 0; i < rounds * 3; ++i) {
        psql.add(ms_of([&] {
            auto res = pg::run_tool(cmd, std::chrono::seconds(30));
            if (!res.succeeded()) {
                bench::end_failed_run("psql failed: " + res.output);
            }
        }));
    }

    std::printf("%-40s %9.1f ms  (min %.1f, %zu runs)\n", "full migration of an empty database", full.median(),
                full.min(), full.ms.size());
    std::printf("%-40s %9.1f ms  (min %.1f, %zu runs, goal below 300 ms: %s)\n", "no-op migration of a migrated one",
                noop.median(), noop.min(), noop.ms.size(), noop.median() < 300 ? "met" : "MISSED");
    std::printf("%-40s %9.1f ms  (min %.1f, %zu runs)\n", "psql -c 'select 1'", psql.median(), psql.min(),
                psql.ms.size());
    std::printf("%-40s %9.1f x\n", "no-op run / psql round trip", noop.median() / std::max(psql.median(), 1e-9));

    return 0;
}
