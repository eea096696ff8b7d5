#include "tests/support/pg_fixture.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <stdexcept>

#include "platform/db/pool.hpp"
#include "platform/pg/cluster.hpp"
#include "platform/pg/data_dir.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/pg/orphan_cleanup.hpp"
#include "platform/pg/owner_role.hpp"
#include "platform/pg/pg_password.hpp"

namespace mervane::test {
namespace fs = std::filesystem;
namespace {

constexpr const char* kRootPrefix = "mervane-pgtest-";
constexpr const char* kTempPrefix = "mervane-test-";

fs::path make_temp_dir(const char* prefix) {
    std::string templ = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
    return templ;
}

// Folders of test binaries that died without cleaning up: the cluster folder
// (its lock is free) and start-up test folders more than an hour old, whose
// servers run without a death signal, as the program's own do.
void remove_abandoned_clusters() {
    std::error_code ec;
    auto now = fs::file_time_type::clock::now();
    for (auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
        auto name = e.path().filename().string();
        if (!e.is_directory(ec)) continue;
        bool cluster_root = name.rfind(kRootPrefix, 0) == 0;
        bool old_test_dir =
            name.rfind(kTempPrefix, 0) == 0 && now - fs::last_write_time(e.path(), ec) > std::chrono::hours(1);
        // No lock file yet: a binary between making its folder and locking it.
        if (!(cluster_root || old_test_dir) || !fs::exists(e.path() / "app.lock", ec)) continue;
        try {
            auto lock = pg::acquire_instance_lock(e.path());
            pg::cleanup_orphan_postgres(e.path() / "pgdata", std::chrono::seconds(2));
            fs::remove_all(e.path(), ec);
        } catch (...) {
            // held by a running test binary
        }
    }
}

// Copies a tree keeping modes and, when we are root, owners: the server
// refuses a data folder it does not own.
void copy_tree(const fs::path& from, const fs::path& to) {
    auto keep = [](const fs::path& src, const fs::path& dst) {
        struct stat st {};
        if (::lstat(src.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + src.string());
        ::chmod(dst.c_str(), st.st_mode & 07777);
        if (geteuid() == 0 && ::lchown(dst.c_str(), st.st_uid, st.st_gid) != 0)
            throw std::runtime_error("cannot chown " + dst.string());
    };
    fs::create_directory(to);
    keep(from, to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        auto dst = to / fs::relative(it->path(), from);
        if (it->is_directory())
            fs::create_directory(dst);
        else
            fs::copy_file(it->path(), dst);
        keep(it->path(), dst);
    }
}

struct Cluster {
    fs::path root;
    pg::InstanceLock lock;
    pg::PostgresServer server;
    db::ConnSettings settings;        // the superuser, on "postgres"
    db::ConnSettings owner_settings;  // the owner role, as the program connects
    std::string password;
    fs::path seed;
};

std::mutex fixture_mutex;
std::function<void(db::Pool&)> template_setup;
bool template_ready = false;
std::string cluster_refusal;     // set by refuse_cluster: no cluster in this binary
Cluster* the_cluster = nullptr;  // lives until exit
std::shared_ptr<db::Pool> admin_pool;
// The latest clone of each name: a pool handed out for an older clone of the
// same name must not drop the newer one when it goes.
std::map<std::string, unsigned long> clone_generation;

void stop_at_exit() {
    if (!the_cluster) return;
    std::lock_guard lk(fixture_mutex);
    admin_pool.reset();
    the_cluster->server.stop(std::chrono::seconds(5));
    std::error_code ec;
    fs::remove_all(the_cluster->root, ec);
}

Cluster& cluster_locked() {
    if (the_cluster) return *the_cluster;
    if (!cluster_refusal.empty()) throw std::logic_error(cluster_refusal);
    remove_abandoned_clusters();
    auto c = std::make_unique<Cluster>();
    c->root = make_temp_dir(kRootPrefix);
    c->lock = pg::acquire_instance_lock(c->root);
    auto run_as = pg::postgres_run_as();
    auto bin = pg::find_pg_binaries(run_as, std::chrono::seconds(60));
    auto paths = pg::ClusterPaths::in(c->root);
    pg::create_cluster_dir(paths.pgdata, run_as);
    pg::prepare_cluster_access(paths, run_as);
    c->password = pg::generate_pg_password();
    pg::InitOptions init;
    init.password = c->password;
    init.sync = false;
    init.timeout = std::chrono::seconds(60);
    pg::init_cluster(bin, paths, run_as, init);
    c->seed = c->root / "seed";
    copy_tree(paths.pgdata, c->seed);

    auto port = pg::pick_free_port();
    if (!port) throw std::runtime_error("no free port for the test cluster");
    pg::ServerOptions server;
    server.port = *port;
    server.timeout = std::chrono::seconds(60);
    server.death_signal = SIGQUIT;  // immediate shutdown when the test binary dies
    server.settings = {"fsync=off", "synchronous_commit=off", "full_page_writes=off"};
    c->server = pg::start_postgres(bin, paths, run_as, server);
    c->settings.port = *port;
    c->settings.password = c->password;
    c->settings.dbname = "postgres";
    the_cluster = c.release();
    std::atexit(stop_at_exit);

    db::PoolOptions admin;
    admin.max_connections = 2;
    admin.min_connections = 1;
    admin_pool = db::Pool::open(the_cluster->settings, admin);
    // The tests' databases belong to the owner role and their pools connect
    // as it, as the program's do: a test needing the superuser's powers
    // fails here as the program would.
    const auto owner_password = pg::generate_pg_password();
    pg::ensure_owner_role(*admin_pool, pg::kOwnerRole, owner_password);
    the_cluster->owner_settings = the_cluster->settings;
    the_cluster->owner_settings.user = pg::kOwnerRole;
    the_cluster->owner_settings.password = owner_password;
    return *the_cluster;
}

void ensure_template_locked() {
    cluster_locked();
    if (template_ready) return;
    {
        auto conn = admin_pool->acquire();
        conn.exec("DROP DATABASE IF EXISTS tmpl WITH (FORCE)");
        conn.exec(std::string("CREATE DATABASE tmpl OWNER ") + pg::kOwnerRole);
    }
    {
        db::PoolOptions o;
        o.max_connections = 1;
        o.min_connections = 1;
        auto superuser = db::Pool::open(the_cluster->settings.with_database("tmpl"), o);
        pg::hand_database_to_owner(*superuser, pg::kOwnerRole);
    }
    if (template_setup) {
        db::PoolOptions o;
        o.max_connections = 2;
        o.min_connections = 1;
        auto pool = db::Pool::open(the_cluster->owner_settings.with_database("tmpl"), o);
        template_setup(*pool);
    }  // no session may stay on tmpl, or cloning it fails
    template_ready = true;
}

bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > 63 || name == "tmpl" || name == "postgres" || name.rfind("template", 0) == 0)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

}  // namespace

void refuse_cluster(std::string why) {
    std::lock_guard lk(fixture_mutex);
    cluster_refusal = std::move(why);
}

void set_template_setup(std::function<void(db::Pool&)> setup) {
    std::lock_guard lk(fixture_mutex);
    if (template_ready) throw std::logic_error("set_template_setup after the template database was built");
    template_setup = std::move(setup);
}

namespace {

// A suite's clones are dropped when the suite ends, once nobody holds their
// pools, not at exit: a whole run clones a few hundred databases, and
// deleting all their files at once at the end took minutes on a busy disk,
// while a clone dropped within seconds of its making mostly never reaches the
// disk at all. Not when the pool goes: tests reopen their database by name
// after letting go of its pool (pg_dump, pools of their own). A clone whose
// pool is still held (a static of a later suite) stays until exit, when the
// whole cluster folder goes.
struct Released {
    std::string name;
    unsigned long generation;
};
std::vector<Released> released_clones;

void drop_released_clones() noexcept {
    try {
        std::lock_guard lk(fixture_mutex);
        // After the clean-up at exit there is no cluster left to drop from.
        if (!admin_pool) return;
        auto conn = admin_pool->acquire();
        for (const auto& r : released_clones) {
            auto it = clone_generation.find(r.name);
            if (it == clone_generation.end() || it->second != r.generation) continue;
            clone_generation.erase(it);
            conn.exec("DROP DATABASE IF EXISTS \"" + r.name + "\" WITH (FORCE)");
        }
        released_clones.clear();
    } catch (...) {
        // Left for the clean-up at exit, which removes the whole cluster.
    }
}

struct DropClonesAtSuiteEnd : ::testing::EmptyTestEventListener {
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { drop_released_clones(); }
};

const bool drop_listener_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropClonesAtSuiteEnd);
    return true;
}();

void release_clone(std::shared_ptr<db::Pool>& pool, const std::string& name, unsigned long generation) noexcept {
    const bool last_user = pool.use_count() == 1;
    pool.reset();
    if (!last_user) return;
    try {
        std::lock_guard lk(fixture_mutex);
        if (admin_pool) released_clones.push_back({name, generation});
    } catch (...) {}
}

}  // namespace

std::shared_ptr<db::Pool> fresh_database(const std::string& name) {
    if (!valid_name(name)) throw std::invalid_argument("fresh_database: bad database name \"" + name + "\"");
    db::ConnSettings settings;
    unsigned long generation = 0;
    {
        std::lock_guard lk(fixture_mutex);
        ensure_template_locked();
        auto conn = admin_pool->acquire();
        conn.exec("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
        conn.exec("CREATE DATABASE \"" + name + "\" TEMPLATE tmpl OWNER " + pg::kOwnerRole + " STRATEGY FILE_COPY");
        settings = the_cluster->owner_settings.with_database(name);
        generation = ++clone_generation[name];
    }
    db::PoolOptions o;
    o.min_connections = 1;
    o.acquire_timeout = std::chrono::seconds(10);
    auto pool = db::Pool::open(settings, o);
    db::Pool* raw = pool.get();
    return std::shared_ptr<db::Pool>(
        raw, [pool = std::move(pool), name, generation](db::Pool*) mutable { release_clone(pool, name, generation); });
}

void write_superuser_password(const fs::path& data_dir) {
    fs::create_directories(data_dir);
    pg::write_secret_file(pg::pg_password_path(data_dir), cluster_settings().password, 0600);
}

fs::path cluster_log_file() {
    std::lock_guard lk(fixture_mutex);
    return pg::ClusterPaths::in(cluster_locked().root).log_file;
}

db::ConnSettings cluster_settings() {
    std::lock_guard lk(fixture_mutex);
    return cluster_locked().settings;
}

db::ConnSettings owner_settings() {
    std::lock_guard lk(fixture_mutex);
    return cluster_locked().owner_settings;
}

std::shared_ptr<db::Pool> superuser_pool(const std::string& database, std::size_t max_connections) {
    db::PoolOptions o;
    o.max_connections = max_connections;
    o.min_connections = 1;
    o.acquire_timeout = std::chrono::seconds(10);
    return db::Pool::open(cluster_settings().with_database(database), o);
}

std::string seed_password() {
    std::lock_guard lk(fixture_mutex);
    return cluster_locked().password;
}

void install_seed_cluster(const fs::path& data_dir) {
    fs::path seed;
    std::string password;
    {
        std::lock_guard lk(fixture_mutex);
        auto& c = cluster_locked();
        seed = c.seed;
        password = c.password;
    }
    fs::create_directories(data_dir);
    copy_tree(seed, data_dir / "pgdata");
    pg::write_secret_file(pg::pg_password_path(data_dir), password);
}

TempDir::TempDir() : path_(make_temp_dir(kTempPrefix)) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace mervane::test
