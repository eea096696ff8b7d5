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
#include <mutex>
#include <thread>

#include "browser_opener.hpp"
#include "platform/pg/orphan_cleanup.hpp"
#include "tests/desktop/display.hpp"
#include "tests/support/http_client.hpp"

extern char** environ;

namespace mervane::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A run of the program with its output collected.
class ProgramRun {
public:
    ProgramRun(const fs::path& data, uint16_t port) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("MERVANE_", 0) != 0) env.push_back(v);
        }
        env.push_back("MERVANE_DATA_DIR=" + data.string());
        env.push_back("MERVANE_HTTP_PORT=" + std::to_string(port));
        // Request tracing shows which requests the window's page sent to the server.
        env.push_back("MERVANE_LOG=info,mervane_desktop::http::trace=debug");
        env.push_back("NO_COLOR=1");
        std::vector<char*> envp;
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);

        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, out[1], 2);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string exe = MERVANE_DESKTOP_EXE;
        char* argv[] = {exe.data(), nullptr};
        if (::posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0) throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        reader_ = std::thread([this, fd = out[0]] {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                std::lock_guard lock(mutex_);
                output_.append(buf, n);
                changed_.notify_all();
            }
            ::close(fd);
        });
    }
    ~ProgramRun() {
        if (!exited_) {
            ::kill(pid_, SIGTERM);
            wait_exit(30s);
        }
        if (reader_.joinable()) reader_.join();
    }
    // True when the output shows `text` within `limit`.
    bool wait_for(const std::string& text, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return output_.find(text) != std::string::npos; });
    }
    std::optional<int> wait_exit(std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    std::string output() {
        std::lock_guard lock(mutex_);
        return output_;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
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
        auto health =
            mervane::test::raw_exchange(port, "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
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
    // The database server outlives the program by design; this test ends it.
    pg::cleanup_orphan_postgres(data / "pgdata");
    fs::remove_all(data);
}

}  // namespace
}  // namespace mervane::desktop
