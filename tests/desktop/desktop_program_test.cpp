// The whole program on a fresh data directory and a port other than the
// default: the window shows the interface while the server comes up, the page
// reaches the server on that port, and a second start raises the first
// copy's window and ends. Screenshots go to build/e2e-shots/.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "browser_opener.hpp"
#include "platform/pg/cluster.hpp"
#include "platform/pg/orphan_cleanup.hpp"
#include "tests/desktop/display.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/program_run.hpp"

// Last: Xlib defines short macros (None, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mervane::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using mervane::test::free_port;

class ProgramRun : public mervane::test::ProgramRun {
public:
    ProgramRun(const fs::path& data, uint16_t port) : mervane::test::ProgramRun(MERVANE_DESKTOP_EXE, data, port) {}
};

void screenshot(const std::string& name) {
    fs::create_directories(MERVANE_SHOTS_DIR);
    PosixLauncher launcher;
    auto failure = launcher.run({"import", "-window", "root", std::string(MERVANE_SHOTS_DIR) + "/" + name});
    if (failure) ADD_FAILURE() << "screenshot " << name << ": " << *failure;
}

TEST(DesktopProgram, StartsOnAFreshDataDirectoryAndASecondStartRaisesTheFirst) {
    MERVANE_REQUIRE_DISPLAY();
    const auto data = fs::temp_directory_path() / ("mervane-desktop-e2e-" + std::to_string(::getpid()));
    fs::remove_all(data);
    const auto port = free_port();
    {
        ProgramRun first(data, port);
        ASSERT_TRUE(first.wait_for("Page loaded: app://localhost/index.html", 60s)) << first.output();
        screenshot("1-splash.png");
        ASSERT_TRUE(first.wait_for("boot 100%: Sẵn sàng", 180s)) << first.output();
        auto health = mervane::test::raw_exchange(
            port, "GET /api/health HTTP/1.1\r\n" + mervane::test::own_host_line(port) + "Connection: close\r\n\r\n");
        ASSERT_EQ(health.size(), 1u);
        EXPECT_EQ(health[0].status, 200) << health[0].body;
        // The page in the window asks its own server, on this test's port, whether
        // the first owner is still to be created (the test itself never asks).
        EXPECT_TRUE(first.wait_for("method=GET uri=/api/auth/status", 60s)) << first.output();
        std::this_thread::sleep_for(1s);  // let the window paint before the picture
        screenshot("2-page.png");

        ProgramRun second(data, port);
        EXPECT_EQ(second.wait_exit(90s), 0) << second.output();
        // The first copy logs the request before it answers, and the second
        // says it was answered: no race between the two outputs.
        EXPECT_TRUE(second.wait_for("Another copy is running; raised its window", 10s)) << second.output();
        EXPECT_TRUE(first.wait_for("Second copy started: raising the main window", 10s)) << first.output();
        EXPECT_EQ(second.output().find("boot "), std::string::npos) << "the second copy started a server";
        screenshot("3-raised.png");
    }
    // Whatever a run that did not stop cleanly left on the cluster.
    pg::cleanup_orphan_postgres(data / "pgdata");
    fs::remove_all(data);
}

// The program's mapped top-level window, found by the pid GTK sets on it.
Window program_window(Display* d, pid_t pid) {
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    Window root_back, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_back, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* value = nullptr;
        XWindowAttributes attrs;
        if (XGetWindowProperty(d, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &value) == Success &&
            value && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid &&
            XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable)
            found = children[i];
        if (value) XFree(value);
    }
    if (children) XFree(children);
    return found;
}

// The ways a desktop session ends the program.
enum class Ending { window_closed, stop_signal, display_lost };

// What a window manager sends when the user clicks the window's close button.
void close_window(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

TEST(DesktopProgram, HoweverTheProgramEndsItStopsItsDatabaseServer) {
    MERVANE_REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        Ending ending;
        const char* said;  // what the program says of the ending, besides the stop itself
    };
    for (const Case& c : {Case{"the window closed", Ending::window_closed, "Stopping: no new connections"},
                          Case{"SIGTERM", Ending::stop_signal, "SIGTERM: stopping"},
                          Case{"the display connection cut", Ending::display_lost, "The display is gone: stopping"}}) {
        SCOPED_TRACE(c.name);
        const auto data =
            fs::temp_directory_path() /
            ("mervane-desktop-stop-" + std::to_string(static_cast<int>(c.ending)) + "-" + std::to_string(::getpid()));
        fs::remove_all(data);
        const auto pgdata = data / "pgdata";
        const auto port = free_port();
        {
            ProgramRun run(data, port);
            ASSERT_TRUE(run.wait_for("boot 100%: Sẵn sàng", 180s)) << run.output();
            ASSERT_TRUE(run.wait_for("Page loaded: app://localhost/index.html", 60s)) << run.output();
            ASSERT_FALSE(mervane::test::cluster_processes(pgdata).empty());
            Display* d = XOpenDisplay(nullptr);
            ASSERT_NE(d, nullptr);
            Window w = program_window(d, run.pid());
            ASSERT_NE(w, 0u) << "no window of the program on the display";
            switch (c.ending) {
                case Ending::window_closed: close_window(d, w); break;
                case Ending::stop_signal: run.signal(SIGTERM); break;
                case Ending::display_lost:
                    XKillClient(d, w);
                    XFlush(d);
                    break;
            }
            XCloseDisplay(d);
            EXPECT_EQ(run.wait_exit(60s), 0) << run.output();
            EXPECT_NE(run.output().find(c.said), std::string::npos) << run.output();
            EXPECT_NE(run.output().find("Stopped: the database server has shut down"), std::string::npos)
                << run.output();
        }
        EXPECT_EQ(mervane::test::cluster_processes(pgdata), std::vector<pid_t>{});
        std::ifstream log_in(pg::ClusterPaths::in(data).log_file);
        const std::string log{std::istreambuf_iterator<char>(log_in), {}};
        EXPECT_NE(log.find("database system is shut down"), std::string::npos) << log;
        pg::cleanup_orphan_postgres(pgdata);
        fs::remove_all(data);
    }
}

}  // namespace
}  // namespace mervane::desktop
