#include "app/start_server.hpp"

#include <malloc.h>

#include "app/boot_progress.hpp"
#include "auth/jwt_secret.hpp"
#include "migrations/run_migrations.hpp"
#include "ops/backup/auto_backup.hpp"
#include "engines/checkpoints/month_set_keeper.hpp"
#include "ops/backup/backup_files.hpp"
#include "ops/restore/restore_engine.hpp"
#include "ops/tunnel/relay_client.hpp"
#include "people/audit/audit_layer.hpp"
#include "people/audit/audit_purge.hpp"
#include "people/permissions/permission_layer.hpp"
#include "people/sign_in/session_purge.hpp"
#include "app/router.hpp"
#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"
#include "platform/pg/data_dir.hpp"
#include "platform/pg/folder_access.hpp"

namespace mervane::app {
namespace {

// Steps four to thirteen, once the database is up.
void serve(RunningServer& running, ServerConfig& config) {
    auto log = logging::logger("mervane_desktop::server");
    set_boot_progress(85, "Chuẩn bị đăng nhập…");
    auto key = auth::load_or_rotate_jwt_secret(*running.db.pool);
    running.state.pool = running.db.pool;
    running.state.jwt_key = std::make_shared<const std::vector<unsigned char>>(std::move(key));
    running.state.http_port = std::make_shared<std::atomic<std::uint16_t>>(config.http_port);

    if (config.purge_old_audit_logs) config.purge_old_audit_logs(*running.state.pool);
    handlers::auth_api::purge_expired_sessions(*running.state.pool);

    set_boot_progress(95, "Khởi động dịch vụ…");
    http::LayerSlots slots = config.layers ? config.layers(running.state) : http::LayerSlots{};
    if (!slots.permission) slots.permission = permissions::permission_layer(running.state);
    if (!slots.audit) slots.audit = audit::audit_layer(running.state);
    running.service = build_router(running.state, all_handlers(), std::move(slots));
    running.tunnel_binding = tunnel::bind_relay_engine(*running.service);

    http::ListenerOptions opt;
    opt.address = config.http_address;
    opt.port = config.http_port;
    opt.threads = config.http_threads;
    opt.serves_in_reserve = route_table::reserve_serves;
    opt.window_key = config.window_key;
    opt.own_names_only = true;
    log->info("API server listening on http://{}:{}", config.http_address, config.http_port);
    running.listener = std::make_unique<http::Listener>(*running.service, opt);
    // Port 0 asked for a free one: the connection card names the one taken.
    running.state.http_port->store(running.listener->port());
    running.listener->start();

    set_boot_progress(100, "Sẵn sàng");
}

}  // namespace

RunningServer start_server(ServerConfig config) {
    auto log = logging::logger("mervane_desktop::server");
    set_boot_progress(3, "Chuẩn bị máy chủ…");
    // Blocks of 4 MiB and more (a password hash's 19 MiB, a big answer) get
    // pages of their own, unmapped when freed. Left to itself the allocator
    // raises that bound after the first such block is freed, and from then
    // on every hash's 19 MiB stays behind in some thread's arena.
    ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    // Backups, pictures, settings copies and logs: for this user alone,
    // whichever piece of code writes them.
    pg::restrict_new_files();

    if (!config.purge_old_audit_logs) config.purge_old_audit_logs = audit::purge_old_audit_logs;
    if (!config.db.migrate) config.db.migrate = migrations::run_start_migrations;
    if (!config.db.clean_raw_dumps)
        config.db.clean_raw_dumps = [](const std::filesystem::path& data_dir) {
            backup::cleanup_raw_dumps(data_dir);
            backup::cleanup_unfinished_backups(data_dir);
        };
    if (config.data_dir.empty()) config.data_dir = pg::resolve_data_dir();
    config.db.http_port = config.http_port;
    RunningServer running;
    running.db = pg::start_embedded_database(
        config.data_dir,
        [](int percent, const std::string& message) { set_boot_progress(static_cast<uint8_t>(percent), message); },
        config.db);
    if (config.watch_database) {
        // The window's status line names the cause while the database is
        // down, and says ready again once it serves.
        if (!config.watch.on_down)
            config.watch.on_down = [](const std::string& message) {
                set_boot_progress(boot_progress().percent, message);
            };
        if (!config.watch.on_up)
            config.watch.on_up = [] {
                const auto now = boot_progress();
                if (now.percent >= 100) set_boot_progress(now.percent, "Sẵn sàng");
            };
        running.db.watch_server(config.watch);
    }
    log->info("PostgreSQL running on port {}", running.db.port);
    restore::finish_cut_restore(*running.db.pool, running.db.data_dir);
    try {
        serve(running, config);
    } catch (...) {
        // Like a failed database start: the instance lock stays with this
        // process while it lives (the window keeps showing the failure), so a
        // second copy cannot start on the same cluster meanwhile.
        if (config.db.hold_lock_after_failure) pg::hold_for_process_life(std::move(running.db.lock));
        throw;
    }
    // The month sets the reports of this month start from, in the
    // background (an upgrade or a crash may have left them missing).
    if (config.keep_month_sets) checkpoints::keep_month_sets(running.db.pool);
    // The hourly task only once the server serves: its thread is never
    // joined, so one started before a failed start (a port taken) would still
    // be logging while the failing program ends and tears its loggers down.
    if (config.auto_backup) {
        auto& db = running.db;
        // The daily clean-up: the audit log's old entries and expired sessions.
        std::function<void()> purge = [pool = db.pool, p = config.purge_old_audit_logs] {
            if (p) p(*pool);
            handlers::auth_api::purge_expired_sessions(*pool);
        };
        backup::AutoBackupInputs inputs;
        inputs.install_dir = db.bin_dir.parent_path();
        inputs.user = db.settings.user;
        inputs.password = db.settings.password;
        inputs.port = db.port;
        // The pool follows the server to a new port after a restart; so do the dumps.
        inputs.current_port = [pool = std::weak_ptr<db::Pool>(db.pool), port = db.port] {
            auto p = pool.lock();
            return p ? p->settings().port : port;
        };
        backup::start_auto_backup(std::move(inputs), std::move(purge));
    }
    return running;
}

}  // namespace mervane::app
