// mervane-server: the server without a window. It runs the same start
// sequence as the desktop program and then serves until the process ends.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "app/route_table.hpp"
#include "app/settings.hpp"
#include "http/listener.hpp"
#include "logging/log.hpp"

int main() {
    using namespace mervane;
    // Archive and text libraries need a UTF-8 locale; the environment alone
    // does not set it for this process.
    std::setlocale(LC_ALL, "C.UTF-8");
    logging::init_from_env();
    auto log = logging::logger("mervane_desktop::server");

    auto port = app::http_port_from(std::getenv("MERVANE_HTTP_PORT"));
    if (!port) {
        std::fprintf(stderr, "MERVANE_HTTP_PORT must be a port number between 1 and 65535\n");
        return 2;
    }
    try {
        auto service = app::build_router(app::AppState{}, app::all_handlers());
        http::ListenerOptions opt;
        opt.port = *port;
        http::Listener listener(*service, opt);
        listener.start();
        log->info("HTTP API listening on 0.0.0.0:{}", listener.port());
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    } catch (const std::exception& e) {
        log->error("Embedded server error: {}", e.what());
        return 1;
    }
}
