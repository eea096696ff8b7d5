// mervane-server asked to stop: the request under way is answered, no new
// connection is taken, and the program ends its own database server with a
// fast shutdown before it exits 0, so that the next start finds no orphan to
// end. A second signal stops at once, the database server with it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/pg/cluster.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/program_run.hpp"

namespace mervane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path server_exe() { return fs::read_symlink("/proc/self/exe").parent_path() / "mervane-server"; }

std::string file_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool refuses_connections(uint16_t port) {
    for (int i = 0; i < 100; ++i) {
        int fd = connect_loopback(port);
        if (fd < 0) return true;
        ::close(fd);
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The owner's registration, its head and half its body sent now and the rest
// on finish(): a request under way for as long as the test wants.
class RegistrationUnderWay {
public:
    explicit RegistrationUnderWay(uint16_t port) : fd_(connect_loopback(port)) {
        const std::string head = "POST /api/auth/register HTTP/1.1\r\n" + own_host_line(port) +
                                 "Content-Type: application/json\r\nContent-Length: " + std::to_string(kBody.size()) +
                                 "\r\n\r\n";
        send_all(head + kBody.substr(0, kBody.size() / 2));
    }
    ~RegistrationUnderWay() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    // The rest of the body, then everything the server sends until it closes.
    std::string finish() {
        send_all(kBody.substr(kBody.size() / 2));
        timeval tv{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string answer;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
        return answer;
    }

private:
    void send_all(const std::string& bytes) const {
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    inline static const std::string kBody =
        R"({"full_name":"Nguyễn Văn Chủ","username":"chu","password":"mat-khau-moi"})";
    int fd_;
};

// A fresh data folder for one run, removed again with whatever is left on it.
struct DataFolder {
    fs::path path;
    explicit DataFolder(const std::string& name)
        : path(fs::temp_directory_path() / ("mervane-stop-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(path);
    }
    ~DataFolder() {
        pg::cleanup_orphan_postgres(path / "pgdata");
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(ServerStop, EachStopSignalAnswersTheRequestUnderWayAndShutsTheDatabaseDown) {
    for (int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signo));
        DataFolder data(std::to_string(signo));
        const auto pgdata = data.path / "pgdata";
        const auto port = free_port();
        {
            ProgramRun run(server_exe(), data.path, port);
            ASSERT_TRUE(run.wait_for("boot 100%: Sẵn sàng", 180s)) << run.output();
            RegistrationUnderWay registration(port);
            ASSERT_TRUE(registration.connected());
            std::this_thread::sleep_for(500ms);  // the head is read, the body awaited

            run.signal(signo);
            ASSERT_TRUE(run.wait_for("Stopping: no new connections", 10s)) << run.output();
            EXPECT_TRUE(refuses_connections(port)) << "a new connection was taken while stopping";
            const std::string answer = registration.finish();
            EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
            EXPECT_NE(answer.find("connection: close\r\n"), std::string::npos) << answer;
            EXPECT_NE(answer.find(R"("role":"owner")"), std::string::npos) << answer;

            EXPECT_EQ(run.wait_exit(60s), 0) << run.output();
            EXPECT_NE(run.output().find("Stopped: the database server has shut down"), std::string::npos)
                << run.output();
        }
        EXPECT_EQ(cluster_processes(pgdata), std::vector<pid_t>{});
        EXPECT_FALSE(fs::exists(pgdata / "postmaster.pid"));
        const std::string log = file_text(pg::ClusterPaths::in(data.path).log_file);
        EXPECT_NE(log.find("received fast shutdown request"), std::string::npos) << log;
        EXPECT_NE(log.find("database system is shut down"), std::string::npos) << log;

        // The next start has nothing to end, and the answered registration was kept.
        ProgramRun again(server_exe(), data.path, port);
        ASSERT_TRUE(again.wait_for("boot 100%: Sẵn sàng", 180s)) << again.output();
        EXPECT_EQ(again.output().find("orphan"), std::string::npos) << again.output();
        auto status =
            raw_exchange(port, "GET /api/auth/status HTTP/1.1\r\n" + own_host_line(port) + "Connection: close\r\n\r\n");
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].body, R"({"needs_setup":false})");
        again.signal(SIGTERM);
        EXPECT_EQ(again.wait_exit(60s), 0) << again.output();
        EXPECT_EQ(cluster_processes(pgdata), std::vector<pid_t>{});
    }
}

TEST(ServerStop, ASecondSignalStopsAtOnceAndTakesTheDatabaseServerAlong) {
    DataFolder data("twice");
    const auto pgdata = data.path / "pgdata";
    const auto port = free_port();
    {
        ProgramRun run(server_exe(), data.path, port);
        ASSERT_TRUE(run.wait_for("boot 100%: Sẵn sàng", 180s)) << run.output();
        // Holds the clean stop in its wait for the requests under way.
        RegistrationUnderWay registration(port);
        std::this_thread::sleep_for(500ms);
        run.signal(SIGTERM);
        ASSERT_TRUE(run.wait_for("Stopping: no new connections", 10s)) << run.output();
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait_exit(3s), 128 + SIGTERM) << run.output();
        EXPECT_NE(run.output().find("SIGTERM again: stopping at once"), std::string::npos) << run.output();
    }
    for (int i = 0; i < 150 && !cluster_processes(pgdata).empty(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(cluster_processes(pgdata), std::vector<pid_t>{});
    const std::string log = file_text(pg::ClusterPaths::in(data.path).log_file);
    EXPECT_NE(log.find("received immediate shutdown request"), std::string::npos) << log;
}

}  // namespace
}  // namespace mervane::test
