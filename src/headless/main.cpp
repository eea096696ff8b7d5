// mervane-server: the server without a window. It runs the same start
// sequence as the desktop program and serves until a stop signal, then stops
// cleanly: the requests under way answered, the database server shut down.
#include <spdlog/spdlog.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>

#include "app/start_server.hpp"
#include "app/stop_server.hpp"
#include "app/stop_signals.hpp"
#include "platform/core/failure.hpp"
#include "platform/logging/log.hpp"
#include "platform/state/settings.hpp"

namespace {

// Without static destructors: the hourly backup's thread is never joined.
[[noreturn]] void end_process(int code) {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

int main() {
    using namespace mervane;
    // Archive and text libraries need a UTF-8 locale; the environment alone
    // does not set it for this process.
    std::setlocale(LC_ALL, "C.UTF-8");
    logging::init_from_env();
    auto log = logging::logger("mervane_desktop");

    auto port = state::http_port_from(std::getenv("MERVANE_HTTP_PORT"));
    if (!port) {
        std::fprintf(stderr, "MERVANE_HTTP_PORT must be a port number between 1 and 65535\n");
        return 2;
    }
    // Before the first thread, so that none of them dies of a stop signal.
    // A signal during the start stops the server once it is up.
    std::promise<void> stop_asked;
    app::on_stop_signals([&stop_asked] { stop_asked.set_value(); });

    app::RunningServer server;
    try {
        app::ServerConfig config;
        config.http_port = *port;
        server = app::start_server(std::move(config));
    } catch (...) {
        log->error("Embedded server error: {}", core::full_report(std::current_exception()));
        return 1;
    }
    stop_asked.get_future().wait();
    app::stop_server(server);
    end_process(0);
}
