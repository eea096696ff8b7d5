#pragma once
// A run of one of the programs (the desktop program, mervane-server) in a
// child process on a data folder and port of the test's own, its output
// collected; and what such a run leaves behind on its cluster.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/embedded_db.hpp"
#include "platform/pg/orphan_cleanup.hpp"

extern char** environ;

namespace mervane::test {

// A port for a program this test starts, free at this moment and below the
// ephemeral range, so that no outgoing connection of a busy machine takes it
// before the program binds it (a port of that range, bound and closed here,
// is anyone's the moment it is closed). The same pick the database uses.
inline uint16_t free_port() {
    auto port = pg::pick_free_port();
    if (!port) throw std::runtime_error("no free port below the ephemeral range");
    return *port;
}

class ProgramRun {
public:
    ProgramRun(const std::string& exe, const std::filesystem::path& data, uint16_t port) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("MERVANE_", 0) != 0) env.push_back(v);
        }
        env.push_back("MERVANE_DATA_DIR=" + data.string());
        env.push_back("MERVANE_HTTP_PORT=" + std::to_string(port));
        // Request tracing shows which requests reached the server.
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
        std::string path = exe;
        char* argv[] = {path.data(), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("spawn " + exe);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        reader_ = std::thread([this, fd = out[0]] {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                std::lock_guard lock(mutex_);
                output_.append(buf, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
            ::close(fd);
        });
    }
    ~ProgramRun() {
        if (!exited_) {
            ::kill(pid_, SIGTERM);
            if (!wait_exit(std::chrono::seconds(30))) {
                ::kill(pid_, SIGKILL);
                wait_exit(std::chrono::seconds(10));
            }
        }
        if (reader_.joinable()) reader_.join();
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int signo) { ::kill(pid_, signo); }
    // True when the output shows `text` within `limit`.
    bool wait_for(const std::string& text, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return output_.find(text) != std::string::npos; });
    }
    // The exit code (128 + the signal for a run a signal ended), or nullopt
    // while it still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

// The pids of the processes still serving the cluster in `pgdata`.
inline std::vector<pid_t> cluster_processes(const std::filesystem::path& pgdata) {
    std::vector<pid_t> pids;
    for (const auto& p : pg::list_postgres_processes().value_or(std::vector<pg::PostgresProcess>{}))
        if (pg::is_cluster_process(p, pgdata)) pids.push_back(p.pid);
    return pids;
}

}  // namespace mervane::test
