// Start-up times, each against PostgreSQL's own tools in the same run:
//   cold: empty data directory -> /api/health answers, vs bare initdb + pg_ctl start
//   warm: the program ended (its database server still up, as after a normal
//         exit), started again -> health, vs bare pg_ctl start of a stopped cluster
//   recovery: the running program's postmaster killed with SIGKILL -> a
//         signed-in read of the database (GET /api/employees) answers 200
//         from the new server, vs bare pg_ctl start of the same cluster after
//         the same kill
//
//   bench_start [path/to/mervane-server] [rounds=3] [--data=DIR]
//
// --data=DIR: also the starts on a generated shop kept there by the other
// benches (DIR/data, stopped before and after).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/child_process.hpp"
#include "platform/pg/cluster.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/pg/orphan_cleanup.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mervane;

namespace {

bool health_answers(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string req =
            "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[256];
        auto n = ::recv(fd, buf, sizeof buf, 0);
        ok = n > 12 && std::string(buf, 12) == "HTTP/1.1 200";
    }
    ::close(fd);
    return ok;
}

// One request on a new connection; the status and the body.
std::pair<int, std::string> http_exchange(uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    int status = answer.size() > 12 ? std::atoi(answer.substr(9, 3).c_str()) : 0;
    auto body = answer.find("\r\n\r\n");
    return {status, body == std::string::npos ? std::string() : answer.substr(body + 4)};
}

std::string bench_login(uint16_t port, const std::string& password) {
    std::string body = R"({"username":"admin","password":")" + password + "\"}";
    auto [status, answer] =
        http_exchange(port, "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body);
    auto at = answer.find("\"access_token\":\"");
    if (status != 200 || at == std::string::npos) {
        std::fprintf(stderr, "login failed: %d %s\n", status, answer.c_str());
        std::exit(1);
    }
    at += 16;
    return answer.substr(at, answer.find('"', at) - at);
}

int guarded_read(uint16_t port, const std::string& token) {
    return http_exchange(port, "GET /api/employees HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                   "\r\nAuthorization: Bearer " + token + "\r\nConnection: close\r\n\r\n")
        .first;
}

pid_t postmaster_pid(const fs::path& pgdata) {
    std::ifstream in(pgdata / "postmaster.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Starts the program and returns the seconds until health answers, and its pid.
std::pair<double, pid_t> program_start(const fs::path& exe, const fs::path& data, uint16_t port,
                                       const std::string& admin_password = {}) {
    auto t0 = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("MERVANE_DATA_DIR", data.c_str(), 1);
        ::setenv("MERVANE_HTTP_PORT", std::to_string(port).c_str(), 1);
        ::setenv("MERVANE_LOG", "error", 1);
        if (!admin_password.empty()) {
            // The demo's owner account, to sign in with.
            ::setenv("MERVANE_SEED_DEMO", "1", 1);
            ::setenv("MERVANE_DEMO_ADMIN_PASSWORD", admin_password.c_str(), 1);
        }
        ::execl(exe.c_str(), exe.c_str(), nullptr);
        _exit(127);
    }
    while (!health_answers(port)) {
        int st;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            std::fprintf(stderr, "the program ended during start\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {std::chrono::duration<double>(Clock::now() - t0).count(), pid};
}

void kill_program(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

double seconds_of(const std::function<void()>& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string shop_dir;
    {
        int out = 1;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a.rfind("--data=", 0) == 0)
                shop_dir = a.substr(7);
            else
                argv[out++] = argv[i];
        }
        argc = out;
    }
    fs::path exe = argc > 1 ? fs::path(argv[1]) : fs::path("build/bench/mervane-server");
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    auto run_as = pg::postgres_run_as();
    auto bin = pg::find_pg_binaries(run_as, std::chrono::seconds(30));
    auto pg_ctl = bin.dir / "pg_ctl";
    auto port = *pg::pick_free_port();
    auto http_port = *pg::pick_free_port();

    double bare_cold = 0, bare_warm = 0, cold = 0, warm = 0, bare_recovery = 0, recovery = 0;
    for (int r = 0; r < rounds; ++r) {
        // Bare tools on a cluster folder of their own.
        char tmpl[] = "/tmp/mervane-bench-XXXXXX";
        fs::path root = ::mkdtemp(tmpl);
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        auto paths = pg::ClusterPaths::in(root);
        auto ctl = [&](std::vector<std::string> args) {
            pg::ChildCommand c{pg_ctl, std::move(args), {"LC_ALL=C.UTF-8"}, run_as};
            auto res = pg::run_tool(c, std::chrono::seconds(60));
            if (!res.succeeded()) {
                std::fprintf(stderr, "pg_ctl failed: %s\n", res.output.c_str());
                std::exit(1);
            }
        };
        std::vector<std::string> start_args = {
            "start", "-w",
            "-D",    paths.pgdata.string(),
            "-l",    paths.log_file.string(),
            "-o",    "-p " + std::to_string(port) + " -c listen_addresses=127.0.0.1 -k " + paths.socket_dir.string()};
        pg::InitOptions init;
        init.password = "bench";
        bare_cold += seconds_of([&] {
            pg::create_cluster_dir(paths.pgdata, run_as);
            pg::prepare_cluster_access(paths, run_as);
            pg::init_cluster(bin, paths, run_as, init);
            ctl(start_args);
        });
        ctl({"stop", "-w", "-m", "fast", "-D", paths.pgdata.string()});
        bare_warm += seconds_of([&] { ctl(start_args); });
        ctl({"stop", "-w", "-m", "fast", "-D", paths.pgdata.string()});
        fs::remove_all(root);

        // The program: cold, then warm after it ended with its server still up.
        char tmpl2[] = "/tmp/mervane-bench-XXXXXX";
        fs::path data = ::mkdtemp(tmpl2);
        auto [c, pid1] = program_start(exe, data, http_port);
        cold += c;
        kill_program(pid1);
        auto [w, pid2] = program_start(exe, data, http_port);
        warm += w;
        kill_program(pid2);
        pg::cleanup_orphan_postgres(data / "pgdata");
        fs::remove_all(data);

        // Recovery: the program's postmaster killed outright while it runs.
        char tmpl3[] = "/tmp/mervane-bench-XXXXXX";
        fs::path rdata = ::mkdtemp(tmpl3);
        const std::string admin_password = "matkhau-bench";
        auto [rs, pid3] = program_start(exe, rdata, http_port, admin_password);
        (void)rs;
        auto token = bench_login(http_port, admin_password);
        if (guarded_read(http_port, token) != 200) {
            std::fprintf(stderr, "the signed-in read fails before the kill\n");
            std::exit(1);
        }
        auto rpgdata = rdata / "pgdata";
        const pid_t killed = postmaster_pid(rpgdata);
        ::kill(killed, SIGKILL);
        recovery += seconds_of([&] {
            auto bound = Clock::now() + std::chrono::seconds(60);
            // A read may still reach a backend of the dead server for a
            // moment; the figure ends at an answer from the new one.
            while (guarded_read(http_port, token) != 200 || postmaster_pid(rpgdata) == killed) {
                if (Clock::now() > bound) {
                    std::fprintf(stderr, "no answer 200 within 60 s of the kill\n");
                    std::exit(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        kill_program(pid3);
        // The same cluster, the same kill, PostgreSQL's own tool: the kill,
        // the leftover backends ended, then pg_ctl start with its crash recovery.
        pid_t pm = postmaster_pid(rpgdata);
        ::kill(pm, SIGKILL);
        ::kill(-pm, SIGKILL);
        for (int i = 0; i < 500 && fs::exists("/proc/" + std::to_string(pm)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto rpaths = pg::ClusterPaths::in(rdata);
        std::vector<std::string> rstart = {
            "start", "-w",
            "-D",    rpaths.pgdata.string(),
            "-l",    rpaths.log_file.string(),
            "-o",    "-p " + std::to_string(port) + " -c listen_addresses=127.0.0.1 -k " + rpaths.socket_dir.string()};
        bare_recovery += seconds_of([&] { ctl(rstart); });
        ctl({"stop", "-w", "-m", "fast", "-D", rpaths.pgdata.string()});
        fs::remove_all(rdata);
    }
    bare_cold /= rounds;
    bare_warm /= rounds;
    cold /= rounds;
    warm /= rounds;
    std::printf("%-36s %8.3f s\n", "bare initdb + pg_ctl start", bare_cold);
    std::printf("%-36s %8.3f s  (+%.3f s, goal +2.000 s)\n", "cold start to health", cold, cold - bare_cold);
    std::printf("%-36s %8.3f s\n", "bare pg_ctl start", bare_warm);
    std::printf("%-36s %8.3f s  (+%.3f s, goal +0.500 s)\n", "warm start to health", warm, warm - bare_warm);
    bare_recovery /= rounds;
    recovery /= rounds;
    std::printf("%-36s %8.3f s\n", "bare pg_ctl start after SIGKILL", bare_recovery);
    std::printf("%-36s %8.3f s  (+%.3f s, goal +3.000 s)\n", "SIGKILL to signed-in read 200", recovery,
                recovery - bare_recovery);

    // A generated shop's folder (a bench's --data=DIR, its cluster in
    // DIR/data): the same starts on a shop that holds years of trade, so that
    // start-up work growing with the data shows. The program from a stopped
    // cluster against bare pg_ctl start of it, then warm (its server left up).
    if (!shop_dir.empty()) {
        const fs::path data = fs::path(shop_dir) / "data";
        auto paths = pg::ClusterPaths::in(data);
        auto ctl = [&](std::vector<std::string> args, bool must = true) {
            pg::ChildCommand c{pg_ctl, std::move(args), {"LC_ALL=C.UTF-8"}, run_as};
            auto res = pg::run_tool(c, std::chrono::seconds(120));
            if (must && !res.succeeded()) {
                std::fprintf(stderr, "pg_ctl failed: %s\n", res.output.c_str());
                std::exit(1);
            }
        };
        auto stop = [&] { ctl({"stop", "-w", "-m", "fast", "-D", paths.pgdata.string()}, false); };
        const std::vector<std::string> start_args = {
            "start", "-w",
            "-D",    paths.pgdata.string(),
            "-l",    paths.log_file.string(),
            "-o",    "-p " + std::to_string(port) + " -c listen_addresses=127.0.0.1 -k " + paths.socket_dir.string()};
        stop();
        double bare = 0, stopped = 0, shop_warm = 0;
        for (int r = 0; r < rounds; ++r) {
            bare += seconds_of([&] { ctl(start_args); });
            stop();
            auto [s, pid1] = program_start(exe, data, http_port);
            stopped += s;
            kill_program(pid1);
            auto [w, pid2] = program_start(exe, data, http_port);
            shop_warm += w;
            kill_program(pid2);
            stop();
        }
        bare /= rounds;
        stopped /= rounds;
        shop_warm /= rounds;
        double load[1] = {-1};
        getloadavg(load, 1);
        std::printf("shop in %s (load average %.1f):\n", shop_dir.c_str(), load[0]);
        std::printf("%-36s %8.3f s\n", "bare pg_ctl start of the shop", bare);
        std::printf("%-36s %8.3f s  (+%.3f s)\n", "start to health, cluster stopped", stopped, stopped - bare);
        std::printf("%-36s %8.3f s  (+%.3f s, goal +0.500 s)\n", "warm start to health", shop_warm, shop_warm - bare);
    }
    return 0;
}
