#include "platform/pg/embedded_db.hpp"
#include "platform/pg/folder_access.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <vector>

#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "platform/pg/cluster_recovery.hpp"
#include "platform/pg/orphan_cleanup.hpp"
#include "platform/pg/owner_role.hpp"
#include "platform/pg/pg_log.hpp"
#include "platform/pg/pg_password.hpp"
#include "platform/pg/restore_leftovers.hpp"

namespace mervane::pg {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSuperuser = kSuperuserRole;
// Below this lie the ports other services are known by.
constexpr std::uint16_t kLowestDatabasePort = 10000;

template <class F> auto with_context(const char* context, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        core::rethrow_with_context(context);
    }
}

void report(const ProgressFn& progress, int percent, const char* message) {
    if (progress) progress(percent, message);
}

// Steps from "Chuẩn bị Postgres…" on: the binaries and an initialised cluster.
PgBinaries set_up(const ClusterPaths& paths, const std::optional<RunAs>& run_as, const std::string& password,
                  const StartOptions& options) {
    auto bin = find_pg_binaries(run_as, options.tool_timeout);
    prepare_cluster_access(paths, run_as);
    if (auto v = cluster_version(paths.pgdata)) {
        // The server would refuse too, but only after we waited for it; and
        // a foreign cluster is never touched, so say plainly what to change.
        if (*v != std::to_string(bin.major))
            throw core::Failure("pgdata holds a PostgreSQL " + *v + " cluster but the binaries in " + bin.dir.string() +
                                " are PostgreSQL " + bin.version + "; set MERVANE_PG_BIN_DIR to PostgreSQL " + *v +
                                "'s binaries (the cluster was left untouched)");
    } else {
        InitOptions init;
        init.superuser = kSuperuser;
        init.password = password;
        init.timeout = options.tool_timeout;
        init_cluster(bin, paths, run_as, init);
    }
    return bin;
}

// On the maintenance database, as the superuser: the owner role, a cut
// restore recovered, and the shop's database made when there is none.
void ready_shop_database(const db::ConnSettings& superuser, const std::string& owner_password) {
    db::PoolOptions maintenance_options;
    maintenance_options.max_connections = 1;
    maintenance_options.min_connections = 0;
    auto maintenance = with_context("Failed to connect to PostgreSQL", [&] {
        return db::Pool::open(superuser.with_database("postgres"), maintenance_options);
    });
    with_context("Failed to set up the mervane_owner role",
                 [&] { ensure_owner_role(*maintenance, kOwnerRole, owner_password); });
    auto conn = maintenance->acquire();
    // Before the database is looked for: a restore cut short may have
    // left the shop's data under another name, and a new empty database
    // must never take its place.
    with_context("Failed to recover the database after a cut restore", [&] { recover_cut_restore(conn, "mervane"); });
    bool exists = false;
    try {
        exists = conn.query_one("SELECT EXISTS(SELECT 1 FROM pg_database WHERE datname = 'mervane')").get<bool>(0);
    } catch (const std::exception&) {
        exists = false;  // CREATE DATABASE below then tells what is wrong
    }
    if (!exists) {
        with_context("Failed to create mervane database",
                     [&] { conn.exec(std::string("CREATE DATABASE mervane OWNER ") + kOwnerRole); });
        logger()->info("Created mervane database");
    }
    with_context("Failed to reset the settings of the mervane_owner role and the mervane database",
                 [&] { reset_owner_settings(conn, kOwnerRole, "mervane"); });
}  // the maintenance connection closes here, before the program pool opens

// A database made by an earlier release belongs to the superuser, and so
// does a schema an earlier restore made: all of it goes to the owner role
// now, in one transaction; a second run finds nothing to do.
void hand_shop_database_to_owner(const db::ConnSettings& superuser) {
    db::PoolOptions handover_options;
    handover_options.max_connections = 1;
    handover_options.min_connections = 0;
    auto handover = with_context("Failed to connect to mervane database",
                                 [&] { return db::Pool::open(superuser, handover_options); });
    auto changed = with_context("Failed to hand the mervane database to the mervane_owner role",
                                [&] { return hand_database_to_owner(*handover, kOwnerRole); });
    if (changed > 0) logger()->info("Handed {} objects of the mervane database to the {} role", changed, kOwnerRole);
}

EmbeddedDb start_locked(const fs::path& data_dir, const ProgressFn& progress, const StartOptions& options) {
    auto run_as = postgres_run_as();
    auto paths = ClusterPaths::in(data_dir);

    recover_cluster_folder(data_dir, run_as);

    report(progress, 8, "Dọn phiên trước…");
    cleanup_orphan_postgres(paths.pgdata);
    if (options.clean_raw_dumps) options.clean_raw_dumps(data_dir);

    const auto pick = [&options] {
        auto port = options.pick_port ? options.pick_port(options.http_port) : pick_free_port(options.http_port);
        if (!port) throw core::Failure("No free port available");
        return *port;
    };
    std::uint16_t port = pick();
    logger()->info("Starting embedded PostgreSQL on port {} with data at {}", port, paths.pgdata.string());

    auto password = load_or_create_pg_password(data_dir);
    auto owner_password = load_or_create_owner_password(data_dir);

    EmbeddedDb db;
    db.data_dir = data_dir;
    db::ConnSettings superuser;
    superuser.host = "127.0.0.1";
    superuser.user = kSuperuser;
    superuser.password = password;
    superuser.dbname = "mervane";
    db.settings = superuser;
    db.settings.user = kOwnerRole;
    db.settings.password = owner_password;

    // From here on a failure stops the server we started; files stay.
    struct StopOnFailure {
        EmbeddedDb& db;
        bool armed = true;
        ~StopOnFailure() {
            if (armed) {
                db.pool.reset();
                db.server.stop();
            }
        }
    } guard{db};

    report(progress, 15, "Chuẩn bị Postgres…");
    auto bin = with_context("Failed to setup PostgreSQL", [&] { return set_up(paths, run_as, password, options); });
    db.bin_dir = bin.dir;
    db.binaries = bin;
    db.run_as = run_as;

    report(progress, 45, "Khởi động Postgres…");
    db.server = with_context("Failed to start PostgreSQL", [&] {
        ServerOptions server;
        server.port = port;
        server.superuser = kSuperuser;
        server.timeout = options.tool_timeout;
        return start_postgres_on_free_port(bin, paths, run_as, server, pick);
    });
    port = db.server.port();
    db.port = port;
    superuser.port = port;
    db.settings.port = port;

    report(progress, 60, "Kết nối cơ sở dữ liệu…");
    logger()->info("PostgreSQL process started, connecting with user: {}", kSuperuser);
    ready_shop_database(superuser, owner_password);
    hand_shop_database_to_owner(superuser);

    db.pool = with_context("Failed to connect to mervane database",
                           [&] { return db::Pool::open(db.settings, db::PoolOptions{}); });

    make_private_dir(data_dir);
    write_secret_file(data_dir / "pg_port", std::to_string(port), kPrivateFileMode);

    report(progress, 70, "Cập nhật dữ liệu…");
    if (options.migrate) options.migrate(*db.pool);
    logger()->info("PostgreSQL ready on port {}", port);

    guard.armed = false;
    return db;
}

}  // namespace

void EmbeddedDb::watch_server(WatchOptions options) {
    if (watch || !server.started()) return;
    WatchedCluster cluster;
    cluster.data_dir = data_dir;
    cluster.paths = ClusterPaths::in(data_dir);
    cluster.run_as = run_as;
    cluster.bin = binaries;
    cluster.superuser = kSuperuser;
    cluster.pool = pool;
    watch = std::make_shared<ClusterWatch>(std::move(cluster), std::move(server), std::move(options));
}

pid_t EmbeddedDb::server_pid() const { return watch ? watch->server_pid() : server.pid(); }

std::uint16_t EmbeddedDb::server_port() const { return watch ? watch->port() : port; }

void EmbeddedDb::stop(std::chrono::milliseconds grace) {
    if (watch) {
        server = watch->stop();
        watch.reset();
    }
    pool.reset();
    server.stop(grace);
}

PortRange ephemeral_ports() {
    PortRange range;
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned first = 0, last = 0;
    if (in >> first >> last && first >= 1 && first <= last && last <= 65535)
        range = {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)};
    return range;
}

bool may_be_database_port(std::uint16_t port, PortRange ephemeral, std::uint16_t http_port) {
    return port >= kLowestDatabasePort && port != http_port && (port < ephemeral.first || port > ephemeral.last);
}

bool port_is_free(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

PostgresServer start_postgres_on_free_port(const PgBinaries& bin, const ClusterPaths& paths,
                                           const std::optional<RunAs>& run_as, ServerOptions options,
                                           const std::function<std::uint16_t()>& pick) {
    for (int attempt = 1;; ++attempt) {
        try {
            return start_postgres(bin, paths, run_as, options);
        } catch (...) {
            if (attempt >= 3 || port_is_free(options.port)) throw;
        }
        const auto taken = options.port;
        options.port = pick();
        logger()->warn("Port {} was taken before PostgreSQL bound it; starting on port {}", taken, options.port);
    }
}

std::optional<std::uint16_t> pick_free_port(std::uint16_t http_port) {
    const auto ephemeral = ephemeral_ports();
    // From a random place among the ports that may be taken, so that two
    // programs starting together rarely try the same ports in the same order.
    // (A random place in the whole range would land in the ephemeral range half
    // of the time and so try the first port after it.)
    std::random_device rd;
    const auto first_free = [&](const auto& may_take) -> std::optional<std::uint16_t> {
        std::vector<std::uint16_t> candidates;
        for (std::uint32_t p = kLowestDatabasePort; p <= 65535; ++p)
            if (may_take(static_cast<std::uint16_t>(p))) candidates.push_back(static_cast<std::uint16_t>(p));
        if (candidates.empty()) return std::nullopt;
        const std::size_t start = rd() % candidates.size();
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto port = candidates[(start + i) % candidates.size()];
            if (port_is_free(port)) return port;
        }
        return std::nullopt;
    };
    if (auto port = first_free([&](std::uint16_t p) { return may_be_database_port(p, ephemeral, http_port); }))
        return port;
    // A system whose ephemeral range leaves nothing else: any free port but the program's.
    return first_free([&](std::uint16_t p) { return p != http_port; });
}

EmbeddedDb start_embedded_database(const fs::path& dir, const ProgressFn& progress, const StartOptions& options) {
    auto data_dir = fs::absolute(dir);
    make_private_dir(data_dir);
    auto lock = acquire_instance_lock(data_dir);
    try {
        auto db = start_locked(data_dir, progress, options);
        db.lock = std::move(lock);
        return db;
    } catch (...) {
        if (options.hold_lock_after_failure) hold_for_process_life(std::move(lock));
        throw;
    }
}

EmbeddedDb init_database(const ProgressFn& progress, const StartOptions& options) {
    return start_embedded_database(resolve_data_dir(), progress, options);
}

}  // namespace mervane::pg
