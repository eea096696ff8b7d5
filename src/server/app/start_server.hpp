#pragma once
// The start sequence: the embedded database (with its migrations), the
// token-signing key, the application state, the audit-log trim, the route
// table and the listener, each stage reported to the boot progress. The
// desktop program runs it on a thread and polls the progress; the headless
// program runs it and then waits for a stop signal.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/http/listener.hpp"
#include "platform/http/service.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::app {

struct ServerConfig {
    std::filesystem::path data_dir;  // empty: resolve_data_dir()
    std::string http_address = "0.0.0.0";
    uint16_t http_port = 44000;  // 0: a free port (tests)
    unsigned http_threads = 16;
    // The desktop window's key for this run (ListenerOptions::window_key);
    // empty when no window runs with this server.
    std::string window_key;
    pg::StartOptions db;  // migrate: the program's migrations when unset
    // Deletes audit entries older than a year; logs its own failure. Unset:
    // the audit log's own purge.
    std::function<void(db::Pool&)> purge_old_audit_logs;
    // The hourly automatic backup, started once the database is migrated
    // (tests that do not exercise it turn it off).
    bool auto_backup = true;
    // The month sets of the reports made in the background after the start.
    bool keep_month_sets = true;
    // Keeps the database server running: one that dies is started again.
    bool watch_database = true;
    pg::WatchOptions watch;  // on_down: the boot status says the database is down when unset
    // Built from the state once it exists (the permission and audit layers);
    // an empty audit slot gets the audit log's layer.
    std::function<http::LayerSlots(const state::AppState&)> layers;
};

// What the start leaves running; stop_server (app/stop_server.hpp) ends it
// cleanly, tests stop its parts explicitly.
struct RunningServer {
    pg::EmbeddedDb db;
    state::AppState state;
    std::unique_ptr<http::Service> service;
    // The remote-access tunnel relays to `service`; released before it.
    std::shared_ptr<void> tunnel_binding;
    std::unique_ptr<http::Listener> listener;

    uint16_t port() const { return listener->port(); }
};

// Steps one to thirteen; throws with the failing step's error (a context text
// over its cause where the step has one).
RunningServer start_server(ServerConfig config);

}  // namespace mervane::app
