#pragma once
// The whole program started in a test: the configuration every such test
// starts from, and the guard that stops it again when the test ends.
#include <chrono>
#include <filesystem>

#include "app/start_server.hpp"

namespace mervane::test {

// A server on a free loopback port over the cluster in `dir`: no hourly
// backup, no lock held after a failed start (tests start again in the same
// folder), and the database tools given time on a loaded machine.
inline app::ServerConfig whole_server_config(const std::filesystem::path& dir, unsigned http_threads = 2) {
    app::ServerConfig c;
    c.data_dir = dir;
    c.http_address = "127.0.0.1";
    c.http_port = 0;
    c.http_threads = http_threads;
    c.auto_backup = false;
    c.db.hold_lock_after_failure = false;
    c.db.tool_timeout = std::chrono::seconds(60);
    return c;
}

// Stops the listener, then the cluster, when the test leaves its scope.
struct ServerStopped {
    app::RunningServer& s;
    ~ServerStopped() {
        if (s.listener) s.listener->stop();
        s.db.stop();
    }
};

}  // namespace mervane::test
