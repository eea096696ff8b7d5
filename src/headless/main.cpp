// mervane-server: the server without a window. It runs the same start
// sequence as the desktop program and then serves until the process ends.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "app/start_server.hpp"
#include "platform/core/failure.hpp"
#include "platform/logging/log.hpp"
#include "platform/state/settings.hpp"

int main() {
    using namespace mervane;
    // Archive and text libraries need a UTF-8 locale; the environment alone
    // does not set it for this process.
    std::setlocale(LC_ALL, "C.UTF-8");
    logging::init_from_env();
    auto log = logging::logger("mervane_desktop");

    auto port = app::http_port_from(std::getenv("MERVANE_HTTP_PORT"));
    if (!port) {
        std::fprintf(stderr, "MERVANE_HTTP_PORT must be a port number between 1 and 65535\n");
        return 2;
    }
    app::RunningServer server;
    try {
        app::ServerConfig config;
        config.http_port = *port;
        server = app::start_server(std::move(config));
    } catch (...) {
        log->error("Embedded server error: {}", core::full_report(std::current_exception()));
        return 1;
    }
    // Nothing stops the server: it ends with the process, and the database
    // server is ended by the next start.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
