// What one client's flood costs everyone else. The whole program runs in a
// child process on a shop of 40,000 customers; this process measures, round
// by round and in turns, GET /api/health (a new connection each time, from
// 127.0.0.1), the owner's sign-in from 127.0.0.1 without forwarding headers
// (as the desktop window signs in; every tenth probe) and the server's
// resident memory in five states:
//   quiet       nothing else runs;
//   lists       one salesperson's 120 parallel GET /api/customers?limit=5000&search=…
//               (from three loopback addresses, 40 connections each), again and again;
//   sign-ins    480 parallel POST /api/auth/login with random user names
//               (from ten loopback addresses, 48 connections each), again and again;
//   keep-alives 12 addresses each holding 48 keep-alive connections (576, beyond
//               the server's 512) and asking GET /api/health on each every 3 s;
//   hash gate   40 LAN addresses (named by a local proxy's x-forwarded-for) with
//               3 wrong sign-ins each in flight, again and again.
// The CPUs given to this process are split: the server and its database
// get half, the probe one, the flood the rest, as if the flooding client were
// another machine (its own CPU use is not what is measured).
// Each flood lasts `seconds`; the memory figure "after" is read `settle`
// seconds after the flood stopped. Prints health and owner sign-in p50/p95
// and failures, the server's RSS before, at the flood's peak and after, and
// how the flood's requests were answered.
//
//   bench_flood [rounds=5] [seconds=4] [settle=3]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/start_server.hpp"
#include "auth/password_hash.hpp"
#include "bench/support/round_timing.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCustomers = 40'000;

// The CPUs this process may use, split three ways: the server, the health
// probe and the flood each get their own, as if the flooding client were
// another machine on the LAN (its own CPU use is not the server's cost).
struct CpuSplit {
    cpu_set_t server, probe, flood;
    bool usable = false;
};

CpuSplit split_cpus() {
    CpuSplit out;
    cpu_set_t all;
    CPU_ZERO(&all);
    if (::sched_getaffinity(0, sizeof all, &all) != 0) return out;
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    if (cpus.size() < 3) return out;
    CPU_ZERO(&out.server);
    CPU_ZERO(&out.probe);
    CPU_ZERO(&out.flood);
    const std::size_t server_n = cpus.size() / 2;
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        if (i < server_n)
            CPU_SET(cpus[i], &out.server);
        else if (i == server_n)
            CPU_SET(cpus[i], &out.probe);
        else
            CPU_SET(cpus[i], &out.flood);
    }
    out.usable = true;
    return out;
}

void pin_this_thread(const cpu_set_t& set) { ::sched_setaffinity(0, sizeof set, &set); }

std::string cpu_list(const cpu_set_t& set) {
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

// ---- the server, in a child process ------------------------------------

[[noreturn]] void run_server(const fs::path& dir, int port_pipe) {
    using namespace mervane;
    // Silent: under a flood the server logs every refusal it answers.
    logging::init(*logging::Filter::parse("mervane_desktop=off"), false);
    app::ServerConfig config;
    config.data_dir = dir;
    config.http_address = "127.0.0.1";
    config.http_port = 0;
    config.auto_backup = false;
    config.watch_database = false;
    config.db.hold_lock_after_failure = false;
    app::RunningServer running;
    try {
        running = app::start_server(std::move(config));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server start failed: %s\n", e.what());
        std::_Exit(3);
    }
    {
        auto tx = running.state.pool->begin();
        tx.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
                " VALUES ('u-an', 'an', $1, 'An', 'sales', TRUE, 1), ('u-chu', 'chu', $2, 'Chủ', 'owner', TRUE, 1)",
                auth::hash_password("matkhau-an"), auth::hash_password("matkhau-chu"));
        tx.exec("INSERT INTO customers (id, code, name, phone, address, sales_employee_id, created_at, updated_at)"
                " SELECT 'c' || i, 'KH' || lpad(i::text, 6, '0'), 'Khách hàng số ' || i || ' Nguyễn Văn',"
                " '09' || lpad(i::text, 8, '0'), 'Số ' || i || ' đường Lê Lợi, quận ' || (i % 12), 'u-an', 1, 1"
                " FROM generate_series(1, $1) i",
                kCustomers);
        tx.commit();
        running.state.pool->acquire().exec_script("ANALYZE");
    }
    const std::uint16_t port = running.port();
    if (::write(port_pipe, &port, sizeof port) != sizeof port) std::_Exit(2);
    ::close(port_pipe);
    for (;;) ::pause();
}

long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// ---- a tiny blocking client ---------------------------------------------

int connect_from(const std::string& source, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Answer {
    int status = 0;  // 0: no answer (refused, reset, timed out)
    std::string body;
    bool closed = true;
};

// Sends one request on `fd` and reads its answer (content-length framing).
Answer round_trip(int fd, const std::string& request) {
    Answer a;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return a;
    std::string buf;
    char tmp[64 * 1024];
    std::size_t need = std::string::npos;
    for (;;) {
        auto n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0) return a;
        buf.append(tmp, static_cast<std::size_t>(n));
        auto end = buf.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        if (need == std::string::npos) {
            auto cl = buf.find("content-length: ");
            std::size_t len = cl == std::string::npos ? 0 : std::strtoul(buf.c_str() + cl + 16, nullptr, 10);
            need = end + 4 + len;
            a.status = std::atoi(buf.c_str() + 9);
            a.closed = buf.find("connection: close") != std::string::npos && buf.find("connection: close") < end;
        }
        if (buf.size() >= need) {
            a.body = buf.substr(buf.find("\r\n\r\n") + 4);
            return a;
        }
    }
}

// The Host line of this PC's own name at the server's port, known once it
// started: the server serves nothing sent to any other name.
std::string g_host_line = "Host: 127.0.0.1\r\n";

std::string login_request(const std::string& user, const std::string& password) {
    std::string body = "{\"username\":\"" + user + "\",\"password\":\"" + password + "\"}";
    return "POST /api/auth/login HTTP/1.1\r\n" + g_host_line +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// ---- the floods -----------------------------------------------------------

struct Tally {
    std::mutex m;
    std::map<int, long> by_status;
    void add(int status) {
        std::lock_guard lk(m);
        ++by_status[status];
    }
    std::string text() {
        std::lock_guard lk(m);
        std::string out;
        for (auto& [s, n] : by_status)
            out += (out.empty() ? "" : " ") + (s ? std::to_string(s) : std::string("none")) + "×" + std::to_string(n);
        return out.empty() ? "-" : out;
    }
};

// `clients` threads, each on its own connection from one of `sources`,
// sending `make_request()` again and again until stop; a closed connection is
// opened again.
void flood(std::uint16_t port, int clients, const std::vector<std::string>& sources,
           const std::function<std::string(std::mt19937&)>& make_request, std::atomic<bool>& stop, Tally& tally,
           std::vector<std::thread>& threads, const cpu_set_t* pin) {
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([port, sources, make_request, &stop, &tally, c, pin] {
            if (pin) pin_this_thread(*pin);
            std::mt19937 rng(static_cast<unsigned>(c * 7919 + 17));
            const std::string& source = sources[static_cast<std::size_t>(c) % sources.size()];
            int fd = -1;
            while (!stop) {
                if (fd < 0) fd = connect_from(source, port);
                if (fd < 0) {
                    tally.add(0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                Answer a = round_trip(fd, make_request(rng));
                tally.add(a.status);
                if (a.status == 0 || a.closed) {
                    ::close(fd);
                    fd = -1;
                    // A refusal says to come back later; a client keeps at it.
                    if (a.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            if (fd >= 0) ::close(fd);
        });
}

// Keep-alive connections that stay open and ask health every `every`: one
// thread per connection, each from one of `sources`; a connection the server
// closes is opened again at its next turn, as a browser does.
void hold_keep_alives(std::uint16_t port, int per_source, const std::vector<std::string>& sources,
                      std::chrono::milliseconds every, std::atomic<bool>& stop, Tally& tally,
                      std::vector<std::thread>& threads, const cpu_set_t* pin) {
    static const std::string req = "GET /api/health HTTP/1.1\r\n" + g_host_line + "\r\n";
    for (const auto& source : sources)
        for (int c = 0; c < per_source; ++c)
            threads.emplace_back([port, source, every, c, &stop, &tally, pin] {
                if (pin) pin_this_thread(*pin);
                // Spread over the period, so that the asks do not come all at once.
                auto next = Clock::now() + every * c / 48;
                int fd = -1;
                while (!stop) {
                    if (Clock::now() < next) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        continue;
                    }
                    next += every;
                    if (fd < 0) fd = connect_from(source, port);
                    if (fd < 0) {
                        tally.add(0);
                        continue;
                    }
                    Answer a = round_trip(fd, req);
                    tally.add(a.status);
                    if (a.status == 0 || a.closed) {
                        ::close(fd);
                        fd = -1;
                    }
                }
                if (fd >= 0) ::close(fd);
            });
}

struct Probe {
    std::vector<double> health_ms, sign_in_ms;
    long health_failures = 0, sign_in_failures = 0;
};

// Health from 127.0.0.1, a new connection each time, every 50 ms for
// `seconds`; every tenth time the owner's sign-in from there as well (the
// desktop window: no forwarding header).
void probe(std::uint16_t port, double seconds, Probe& out) {
    static const std::string health = "GET /api/health HTTP/1.1\r\n" + g_host_line + "Connection: close\r\n\r\n";
    static const std::string sign_in = [] {
        std::string r = login_request("chu", "matkhau-chu");
        return r.insert(r.find("\r\n\r\n"), "\r\nConnection: close");
    }();
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; Clock::now() < until; ++i) {
        const bool owner = i % 10 == 5;
        auto t0 = Clock::now();
        int fd = connect_from("127.0.0.1", port);
        Answer a = fd < 0 ? Answer{} : round_trip(fd, owner ? sign_in : health);
        if (fd >= 0) ::close(fd);
        double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (a.status == 200)
            (owner ? out.sign_in_ms : out.health_ms).push_back(took);
        else
            ++(owner ? out.sign_in_failures : out.health_failures);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct PhaseFigures {
    Probe probe;
    std::vector<long> rss_before, rss_peak, rss_after;
    Tally answers;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 4.0;
    const double settle = argc > 3 ? std::atof(argv[3]) : 3.0;

    char tmpl[] = "/tmp/mervane-bench-flood-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    fs::path dir = tmpl;
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);

    // The server is forked before this process starts a single thread.
    const CpuSplit cpus = split_cpus();
    int pipefd[2];
    if (::pipe(pipefd) != 0) return 1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipefd[0]);
        // Every thread the server (and its database) starts inherits this.
        if (cpus.usable) pin_this_thread(cpus.server);
        run_server(dir / "data", pipefd[1]);
    }
    ::close(pipefd[1]);
    std::uint16_t port = 0;
    if (::read(pipefd[0], &port, sizeof port) != sizeof port) {
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status))
            std::fprintf(stderr, "the server did not start: ended by signal %d\n", WTERMSIG(status));
        else
            std::fprintf(stderr, "the server did not start: exit status %d\n", WEXITSTATUS(status));
        return 1;
    }
    ::close(pipefd[0]);
    g_host_line = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

    // This thread probes health; the sampler and the flood run elsewhere.
    if (cpus.usable) pin_this_thread(cpus.probe);
    int rc = 0;
    {
        int fd = connect_from("127.0.0.1", port);
        Answer signed_in = round_trip(fd, login_request("an", "matkhau-an"));
        ::close(fd);
        auto at = signed_in.body.find("\"access_token\":\"");
        if (signed_in.status != 200 || at == std::string::npos) {
            std::fprintf(stderr, "sign-in failed: %d %s\n", signed_in.status, signed_in.body.c_str());
            rc = 1;
        } else {
            at += 16;
            const std::string token = signed_in.body.substr(at, signed_in.body.find('"', at) - at);
            const std::string list_head = "GET /api/customers?limit=5000&page=1&search=";
            const std::string list_tail = " HTTP/1.1\r\n" + g_host_line + "Authorization: Bearer " + token + "\r\n\r\n";
            // Searches that each match thousands of rows, so every page is big.
            const std::vector<std::string> searches = {"Nguy%E1%BB%85n", "L%C3%AA", "KH0", "09", "qu%E1%BA%ADn"};

            std::map<std::string, PhaseFigures> figures;
            const std::vector<std::string> phases = {"quiet", "lists", "sign-ins", "keep-alives", "hash gate"};
            std::printf("shop: %d customers; %d rounds of %.1f s per state, memory read %.1f s after each flood\n",
                        kCustomers, rounds, seconds, settle);
            if (cpus.usable)
                std::printf("CPUs: server and its database %s, health probe %s, flood clients %s\n",
                            cpu_list(cpus.server).c_str(), cpu_list(cpus.probe).c_str(), cpu_list(cpus.flood).c_str());
            else
                std::printf("CPUs: fewer than three, all shared\n");
            std::fflush(stdout);
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t k = 0; k < phases.size(); ++k) {
                    // Each round starts with another state, so a slow spell of
                    // the machine falls on every state alike.
                    const std::string& phase = phases[(k + static_cast<std::size_t>(round)) % phases.size()];
                    auto& f = figures[phase];
                    f.rss_before.push_back(rss_kib(child));
                    std::atomic<bool> stop{false};
                    std::vector<std::thread> threads;
                    if (phase == "lists") {
                        flood(
                            port, 120, {"127.0.0.2", "127.0.0.3", "127.0.0.4"},
                            [&](std::mt19937& rng) {
                                return list_head + searches[rng() % searches.size()] + list_tail;
                            },
                            stop, f.answers, threads, cpus.usable ? &cpus.flood : nullptr);
                    } else if (phase == "sign-ins") {
                        std::vector<std::string> sources;
                        for (int a = 10; a < 20; ++a) sources.push_back("127.0.0." + std::to_string(a));
                        flood(
                            port, 480, sources,
                            [&](std::mt19937& rng) {
                                return login_request("khach" + std::to_string(rng()), "sai-mat-khau");
                            },
                            stop, f.answers, threads, cpus.usable ? &cpus.flood : nullptr);
                    } else if (phase == "keep-alives") {
                        std::vector<std::string> sources;
                        for (int a = 30; a < 42; ++a) sources.push_back("127.0.0." + std::to_string(a));
                        hold_keep_alives(port, 48, sources, std::chrono::seconds(3), stop, f.answers, threads,
                                         cpus.usable ? &cpus.flood : nullptr);
                    } else if (phase == "hash gate") {
                        // 40 LAN addresses behind a local proxy, 3 in flight each.
                        for (int a = 0; a < 40; ++a) {
                            const std::string lan = "10.9.0." + std::to_string(a + 1);
                            flood(
                                port, 3, {"127.0.0." + std::to_string(50 + a)},
                                [lan](std::mt19937& rng) {
                                    std::string r = login_request("khach" + std::to_string(rng() % 1000), "sai");
                                    return r.insert(r.find("\r\n\r\n"), "\r\nX-Forwarded-For: " + lan);
                                },
                                stop, f.answers, threads, cpus.usable ? &cpus.flood : nullptr);
                        }
                    }
                    // The flood in full swing before the probe starts.
                    if (!threads.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    std::atomic<bool> sampling{true};
                    long peak = 0;
                    std::thread sampler([&] {
                        while (sampling) {
                            peak = std::max(peak, rss_kib(child));
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        }
                    });
                    probe(port, seconds, f.probe);
                    stop = true;
                    for (auto& t : threads) t.join();
                    sampling = false;
                    sampler.join();
                    f.rss_peak.push_back(peak);
                    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
                    f.rss_after.push_back(rss_kib(child));
                }
            }

            auto median = [](std::vector<long> v) {
                std::sort(v.begin(), v.end());
                return v.empty() ? 0L : v[v.size() / 2];
            };
            auto spread = [](const std::vector<double>& v) {
                return v.empty() ? mervane::bench::Spread{} : mervane::bench::spread_of(v);
            };
            std::printf("%-11s %10s %10s %6s %11s %11s %6s %9s %9s %9s  %s\n", "state", "health p50", "health p95",
                        "failed", "sign-in p50", "sign-in p95", "failed", "RSS bef.", "RSS peak", "RSS aft.",
                        "flood answers");
            for (const auto& phase : phases) {
                auto& f = figures[phase];
                const auto h = spread(f.probe.health_ms), si = spread(f.probe.sign_in_ms);
                std::printf("%-11s %7.2f ms %7.2f ms %6ld %8.1f ms %8.1f ms %6ld %5ld MiB %5ld MiB %5ld MiB  %s\n",
                            phase.c_str(), h.p50, h.p95, f.probe.health_failures, si.p50, si.p95,
                            f.probe.sign_in_failures, median(f.rss_before) / 1024, median(f.rss_peak) / 1024,
                            median(f.rss_after) / 1024, f.answers.text().c_str());
            }
        }
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    // The cluster the child started outlives it; stop it and drop the folder.
    const fs::path pgdata = dir / "data" / "pgdata";
    if (fs::exists(pgdata / "postmaster.pid")) {
        std::ifstream pidfile(pgdata / "postmaster.pid");
        long pg_pid = 0;
        pidfile >> pg_pid;
        if (pg_pid > 0) {
            ::kill(static_cast<pid_t>(pg_pid), SIGINT);
            for (int i = 0; i < 100 && ::kill(static_cast<pid_t>(pg_pid), 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
