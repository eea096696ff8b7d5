// mervane: the desktop program. The window opens at once and shows the
// interface from the compiled-in table while the server (database, API on
// MERVANE_HTTP_PORT) comes up on its own thread; the interface polls the boot
// progress through the window commands.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "app/boot_progress.hpp"
#include "app/start_server.hpp"
#include "app/stop_server.hpp"
#include "app/stop_signals.hpp"
#include "gtk_shell.hpp"
#include "local_db_reset.hpp"
#include "platform/core/failure.hpp"
#include "platform/http/embedded_files.hpp"
#include "platform/logging/log.hpp"
#include "platform/pg/data_dir.hpp"
#include "platform/pg/orphan_cleanup.hpp"
#include "platform/state/settings.hpp"
#include "shell_config.hpp"
#include "single_instance.hpp"
#include "updater.hpp"

namespace {

using namespace mervane;

std::atomic<desktop::ServerPhase> server_phase{desktop::ServerPhase::not_started};
std::vector<std::string> saved_argv;

// The server's start runs on this thread; the server it started, if any.
std::thread server_start;
std::unique_ptr<app::RunningServer> server;
std::once_flag server_stopped;

// However the program ends (the window closed, a stop signal, the display
// gone, an exit or restart asked by the interface): the server stops
// cleanly, its database server with it. A start still under way is let
// finish first.
void stop_server_once() {
    std::call_once(server_stopped, [] {
        if (server_start.joinable()) server_start.join();
        if (server) app::stop_server(*server);
    });
}

// Ends the process without running static destructors under the server's
// threads.
[[noreturn]] void end_process(int code) {
    stop_server_once();
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(nullptr);
    std::_Exit(code);
}

// Xlib ends the process when the connection to the display breaks (the
// session logging out); this handler is called first and must not return.
int on_display_lost(Display*) {
    logging::logger("mervane_desktop")->info("The display is gone: stopping");
    end_process(0);
}

[[noreturn]] void restart_process() {
    // The new image starts its own database server on the same cluster.
    stop_server_once();
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(nullptr);
    std::vector<char*> args;
    for (auto& a : saved_argv) args.push_back(a.data());
    args.push_back(nullptr);
    // The new image must find the locks, the window socket and the HTTP port
    // free; not every library opens its descriptors close-on-exec.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv("/proc/self/exe", args.data());
    end_process(1);
}

std::shared_ptr<desktop::Updater> make_updater(const desktop::ShellConfig& config) {
    if (config.updater.endpoint.empty()) return nullptr;
    desktop::UpdaterSettings s;
    s.manifest_url = desktop::manifest_url(config.updater.endpoint, config.version);
    s.pubkey_base64 = config.updater.pubkey_base64;
    s.current_version = config.version;
    std::error_code ec;
    s.install_target = std::filesystem::canonical("/proc/self/exe", ec);
    return std::make_shared<desktop::Updater>(std::move(s), std::make_shared<desktop::CurlFetcher>());
}

// A fresh secret for each run: 128 random bits in hex. Only this process
// and the window's pages know it.
std::string new_window_key() {
    std::random_device source;
    std::string key;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        const auto word = source();
        for (int shift = 0; shift < 16; shift += 4) key += kHex[(word >> shift) & 0xF];
    }
    return key;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    for (int i = 0; i < argc; ++i) saved_argv.emplace_back(argv[i]);
    logging::init_from_env();
    auto log = logging::logger("mervane_desktop");

    auto port = state::http_port_from(std::getenv("MERVANE_HTTP_PORT"));
    if (!port) {
        std::fprintf(stderr, "MERVANE_HTTP_PORT must be a port number between 1 and 65535\n");
        return 2;
    }

    std::filesystem::path data_dir;
    try {
        data_dir = pg::resolve_data_dir();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running Mervane desktop application: %s\n", e.what());
        return 1;
    }

    std::atomic<desktop::GtkShell*> shell_ptr{nullptr};
    std::unique_ptr<desktop::SingleInstance> instance;
    try {
        instance = desktop::SingleInstance::claim(data_dir, [&] {
            if (auto* s = shell_ptr.load()) s->raise_main_window();
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running Mervane desktop application: %s\n", e.what());
        return 1;
    }
    if (!instance) {
        // Another copy owns this data directory: bring its window forward and end.
        bool raised = desktop::ask_running_copy_to_raise(data_dir);
        log->info("Another copy is running; {}", raised ? "raised its window" : "it did not answer");
        return 0;
    }

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "error while running Mervane desktop application: cannot open the display\n");
        return 1;
    }
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_display_lost);
    // The first stop signal closes the window's loop like a closed window;
    // the stop itself runs on the main thread once the loop has returned.
    app::on_stop_signals([] {
        g_idle_add(
            [](gpointer) -> gboolean {
                if (gtk_main_level() > 0) gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    });

    auto config = desktop::make_shell_config(std::getenv("MERVANE_UPDATE_URL"));
    config.http_port = *port;
    config.window_key = new_window_key();
    desktop::ShellParts parts;
    parts.boot_progress_json = [] { return app::boot_progress_json(); };
    parts.reset_local_db = [data_dir] {
        return desktop::reset_local_db(data_dir, server_phase.load(), [](const std::filesystem::path& pgdata) {
            pg::cleanup_orphan_postgres(pgdata);
        });
    };
    parts.launcher = std::make_shared<desktop::PosixLauncher>();
    parts.updater = make_updater(config);
    parts.exit_process = [](int code) { end_process(code); };
    parts.restart_process = [] { restart_process(); };

    desktop::GtkShell shell(config, http::embedded_files(), std::move(parts));
    shell_ptr.store(&shell);
    shell.open_main_window(config.window.page);

    // The server runs until the program ends; end_process stops it.
    server_start = std::thread([data_dir, port = *port, window_key = config.window_key] {
        auto log = logging::logger("mervane_desktop");
        server_phase.store(desktop::ServerPhase::starting);
        try {
            app::ServerConfig sc;
            sc.data_dir = data_dir;
            sc.http_port = port;
            sc.window_key = window_key;
            server = std::make_unique<app::RunningServer>(app::start_server(std::move(sc)));
            server_phase.store(desktop::ServerPhase::running);
        } catch (...) {
            server_phase.store(desktop::ServerPhase::failed);
            log->error("Embedded server error: {}", core::full_report(std::current_exception()));
        }
    });

    shell.run();
    end_process(0);
}
