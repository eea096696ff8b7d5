#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <set>
#include <thread>

#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "platform/pg/child_process.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/pg/owner_role.hpp"
#include "platform/pg/pg_log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

extern char** environ;

namespace mervane::pg {
namespace {

namespace fs = std::filesystem;
using Progress = std::vector<std::pair<int, std::string>>;
using spdlog::level::info;
using spdlog::level::warn;

const char* kSecondInstanceText =
    "Một phiên bản Mervane khác đang chạy trên máy này. Đóng cửa sổ cũ rồi thử lại — không mở hai bản cùng lúc "
    "để tránh hỏng dữ liệu.";

// A /proc file of a process that ends while it is read fails with ESRCH, which
// the stream reports by throwing: such a process is simply gone (empty text).
std::string read(const fs::path& p) {
    try {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

bool alive(pid_t pid) {
    auto stat = read("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    char state = stat[stat.rfind(')') + 2];
    return state != 'Z' && state != 'X';
}

// A start in this process; the server is stopped when the test is done with it.
struct Started {
    EmbeddedDb db;
    Progress progress;
    ~Started() { db.stop(); }
};

StartOptions test_options() {
    StartOptions o;
    o.hold_lock_after_failure = false;  // tests start again in the same folder
    o.tool_timeout = std::chrono::seconds(60);
    return o;
}

std::unique_ptr<Started> start(const fs::path& dir, const StartOptions& options = test_options()) {
    auto s = std::make_unique<Started>();
    s->db = start_embedded_database(
        dir, [&](int p, const std::string& m) { s->progress.emplace_back(p, m); }, options);
    return s;
}

// The failure chain of a start that must fail, with the progress it reached.
std::vector<std::string> failed_start(const fs::path& dir, const StartOptions& options, Progress* progress = nullptr) {
    try {
        start_embedded_database(
            dir,
            [&](int p, const std::string& m) {
                if (progress) progress->emplace_back(p, m);
            },
            options);
    } catch (...) {
        return core::failure_chain(std::current_exception());
    }
    ADD_FAILURE() << "the start succeeded";
    return {};
}

bool starts_with(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

// This test binary run again as "the program", starting the database through
// init_database the way the server start does, and reporting on stdout.
TEST(EmbeddedDbChild, DISABLED_RunAsProgram) {
    const char* mode = std::getenv("MERVANE_TEST_CHILD");
    if (!mode) GTEST_SKIP();
    auto say = [](const std::string& s) {
        std::string line = "@@ " + s + "\n";
        [[maybe_unused]] auto n = ::write(1, line.data(), line.size());
    };
    if (std::string(mode) == "readonly") {
        // Only this process sees the data directory read-only.
        const char* dir = std::getenv("MERVANE_DATA_DIR");
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(dir, dir, nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            say(std::string("skip ") + std::strerror(errno));
            _exit(0);
        }
    }
    try {
        auto db = init_database([&](int p, const std::string&) { say("progress " + std::to_string(p)); });
        say("ready " + std::to_string(db.server.pid()));
        for (;;) pause();
    } catch (...) {
        std::string text;
        for (auto& m : core::failure_chain(std::current_exception())) text += (text.empty() ? "" : " | ") + m;
        say("error " + text);
        _exit(0);
    }
}

class ChildProgram {
public:
    ChildProgram(const fs::path& data_dir, const std::string& mode) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        ChildCommand command;
        command.program = fs::read_symlink("/proc/self/exe");
        command.args = {"--gtest_filter=EmbeddedDbChild.DISABLED_RunAsProgram", "--gtest_also_run_disabled_tests"};
        // The child is this binary running one test: a shard of the parent's
        // run would hand that test to another shard and run nothing.
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (!starts_with(v, "MERVANE_DATA_DIR=") && !starts_with(v, "MERVANE_TEST_CHILD=") &&
                !starts_with(v, "GTEST_TOTAL_SHARDS=") && !starts_with(v, "GTEST_SHARD_INDEX=") &&
                !starts_with(v, "GTEST_SHARD_STATUS_FILE="))
                command.env.push_back(v);
        }
        command.env.push_back("MERVANE_DATA_DIR=" + data_dir.string());
        command.env.push_back("MERVANE_TEST_CHILD=" + mode);
        command.cwd = fs::current_path();
        command.output_fd = fds[1];
        command.death_signal = SIGKILL;
        pid_ = spawn_child(command);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~ChildProgram() {
        kill();
        ::close(out_);
    }
    // The rest of the next report line starting with `prefix` (or of an
    // "error"/"skip" line, returned whole); empty when the child is silent for a minute.
    std::string next(const std::string& prefix) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
                auto line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (!starts_with(line, "@@ ")) continue;
                line.erase(0, 3);
                if (starts_with(line, prefix)) return line.substr(prefix.size());
                if (starts_with(line, "error ") || starts_with(line, "skip ")) return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                auto n = ::read(out_, buf, sizeof buf);
                if (n <= 0) return {};
                buffer_.append(buf, static_cast<std::size_t>(n));
            }
        }
        return {};
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

TEST(EmbeddedDb, FirstStartBuildsTheClusterAndTheSecondReusesIt) {
    test::TempDir tmp;
    std::string password;
    {
        test::LogCapture log(pg::logger());
        auto s = start(tmp.path());
        auto port = s->db.port;
        EXPECT_EQ(s->progress, (Progress{{8, "Dọn phiên trước…"},
                                         {15, "Chuẩn bị Postgres…"},
                                         {45, "Khởi động Postgres…"},
                                         {60, "Kết nối cơ sở dữ liệu…"},
                                         {70, "Cập nhật dữ liệu…"}}));
        password = read(tmp.path() / "pg_password");
        EXPECT_EQ(password.size(), 32u);
        EXPECT_EQ(read(tmp.path() / "pg_password.bak"), password);
        EXPECT_EQ(read(tmp.path() / "pg_port"), std::to_string(port));
        EXPECT_TRUE(log.has(info, "Starting embedded PostgreSQL on port " + std::to_string(port) + " with data at " +
                                      (tmp.path() / "pgdata").string()));
        EXPECT_TRUE(log.has(info, "PostgreSQL process started, connecting with user: postgres"));
        EXPECT_TRUE(log.has(info, "Created mervane database"));
        EXPECT_TRUE(log.has(info, "PostgreSQL ready on port " + std::to_string(port)));

        auto conn = s->db.pool->acquire();
        EXPECT_EQ(conn.query_one("SELECT current_database()").get<std::string>(0), "mervane");
        EXPECT_EQ(conn.query_one("SHOW listen_addresses").get<std::string>(0), "127.0.0.1");
        EXPECT_EQ(conn.query_one("SHOW jit").get<std::string>(0), "off");
        conn.exec("CREATE EXTENSION IF NOT EXISTS unaccent");
        EXPECT_EQ(conn.query_one("SELECT unaccent($1)", "Cà phê sữa đá").get<std::string>(0), "Ca phe sua da");
        conn.exec("CREATE TABLE kept (v text)");
        conn.exec("INSERT INTO kept VALUES ('from the first run')");

        auto socket = tmp.path() / "pg_socket" / (".s.PGSQL." + std::to_string(port));
        EXPECT_TRUE(fs::is_socket(socket)) << socket;
        // The server outlives us; it must not carry our lock away with it.
        auto lock_path = (tmp.path() / "app.lock").string();
        for (auto& fd : fs::directory_iterator("/proc/" + std::to_string(s->db.server.pid()) + "/fd"))
            EXPECT_NE(fs::read_symlink(fd.path()).string(), lock_path);
        if (auto who = postgres_run_as()) {
            struct stat pgdata {
            }, dir{};
            ASSERT_EQ(::stat((tmp.path() / "pgdata").c_str(), &pgdata), 0);
            ASSERT_EQ(::stat(tmp.path().c_str(), &dir), 0);
            EXPECT_EQ(pgdata.st_uid, who->uid);
            EXPECT_EQ(dir.st_uid, 0u);  // the data directory stays ours
        }
    }
    {
        test::LogCapture log(pg::logger());
        auto s = start(tmp.path());
        EXPECT_FALSE(log.mentions("Created mervane database"));
        EXPECT_FALSE(log.mentions("Initialising a new PostgreSQL"));
        EXPECT_EQ(read(tmp.path() / "pg_password"), password);
        EXPECT_EQ(read(tmp.path() / "pg_port"), std::to_string(s->db.port));
        auto row = s->db.pool->acquire().query_one("SELECT v FROM kept");
        EXPECT_EQ(row.get<std::string>(0), "from the first run");
    }
}

// The database's port comes from outside the kernel's ephemeral range (from
// which port 0 and every outgoing connection draw, and which holds the
// program's own 44000) and is never the program's HTTP port.
TEST(DatabasePort, NeverTheHttpPortNorAnEphemeralOne) {
    const PortRange ephemeral{32768, 60999};
    struct Case {
        std::uint16_t port, http;
        bool allowed;
    };
    const Case cases[] = {
        {44000, 44000, false}, {44000, 45000, false}, {32768, 0, false}, {60999, 0, false}, {9999, 0, false},
        {10000, 0, true},      {32767, 0, true},      {61000, 0, true},  {65535, 0, true},  {20000, 20000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_be_database_port(c.port, ephemeral, c.http), c.allowed) << c.port << " beside " << c.http;
    const auto here = ephemeral_ports();
    std::set<std::uint16_t> picked;
    for (int i = 0; i < 20; ++i) {
        auto port = pick_free_port(20000);
        ASSERT_TRUE(port);
        EXPECT_TRUE(may_be_database_port(*port, here, 20000)) << *port;
        picked.insert(*port);
    }
    // Spread over the allowed ports: starts that all tried the first port
    // after the ephemeral range raced each other for it.
    EXPECT_GE(picked.size(), 18u);
}

// A port another program binds between the pick and the server's own bind is
// given up for another one; the start goes on there.
TEST(EmbeddedDb, APortTakenBeforeTheServerBoundItIsPickedAgain) {
    test::TempDir tmp;
    auto first = pick_free_port();
    ASSERT_TRUE(first);
    // Bound as the server binds (a port whose last connections still wait
    // out TIME_WAIT counts as free); listening, it keeps the server out.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(*first);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    auto options = test_options();
    std::vector<std::uint16_t> picked;
    options.pick_port = [&](std::uint16_t http_port) {
        EXPECT_EQ(http_port, kDefaultHttpPort);
        // The first pick is the port just taken; then an honest one.
        picked.push_back(picked.empty() ? *first : pick_free_port(http_port).value_or(0));
        return std::optional<std::uint16_t>(picked.back());
    };
    {
        test::LogCapture log(pg::logger());
        auto s = start(tmp.path(), options);
        ASSERT_EQ(picked.size(), 2u);
        EXPECT_EQ(s->db.port, picked[1]);
        EXPECT_EQ(s->db.pool->settings().port, picked[1]);
        EXPECT_EQ(read(tmp.path() / "pg_port"), std::to_string(picked[1]));
        EXPECT_TRUE(log.has(warn, "Port " + std::to_string(*first) +
                                      " was taken before PostgreSQL bound it; starting"
                                      " on port " +
                                      std::to_string(picked[1])));
        EXPECT_EQ(s->db.pool->acquire().query_one("SELECT current_database()").get<std::string>(0), "mervane");
    }
    ::close(holder);
}

TEST(EmbeddedDb, ARunningProgramKeepsOthersOutAndItsServerIsEndedAfterItWasKilled) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    ChildProgram program(tmp.path(), "start");
    auto ready = program.next("ready ");
    ASSERT_FALSE(ready.empty());
    ASSERT_FALSE(starts_with(ready, "error")) << ready;
    pid_t old_server = std::stoi(ready);

    {
        test::ScopedEnv dir("MERVANE_DATA_DIR", tmp.path().string());
        test::LogCapture log(pg::logger());
        try {
            init_database({}, test_options());
            FAIL() << "a second instance started";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), kSecondInstanceText);
        }
        EXPECT_TRUE(log.entries().empty()) << "the refused start touched the cluster";
    }

    program.kill();  // the program dies; its server does not
    ASSERT_TRUE(alive(old_server));
    test::LogCapture log(pg::logger());
    auto s = start(tmp.path());
    EXPECT_TRUE(log.has(warn, "Killing orphan PostgreSQL PID " + std::to_string(old_server) + " (linux, đã xác minh)"));
    EXPECT_FALSE(alive(old_server));
    EXPECT_NE(s->db.server.pid(), old_server);
    // The test cluster (another cluster on this machine) was left alone.
    auto other = db::Pool::open(test::cluster_settings(), db::PoolOptions{1, 1});
    EXPECT_EQ(other->acquire().query_one("SELECT 1").get<std::int32_t>(0), 1);
}

TEST(EmbeddedDb, AStalePostmasterPidOfAnotherProcessDoesNotBlockTheStart) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    // PID 1 is alive and not a postgres: the server itself would refuse this file.
    std::ofstream(tmp.path() / "pgdata/postmaster.pid") << "1\n" << (tmp.path() / "pgdata").string() << "\n";
    test::LogCapture log(pg::logger());
    auto s = start(tmp.path());
    EXPECT_TRUE(log.has(info, "postmaster.pid cũ trỏ PID 1 — không phải postgres của mình, bỏ qua"));
    EXPECT_EQ(std::stoi(read(tmp.path() / "pgdata/postmaster.pid")), s->db.server.pid());
}

TEST(EmbeddedDb, AServerKilledOutrightIsRecoveredByTheNextStart) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    pid_t killed;
    std::uint16_t port;
    {
        auto s = start(tmp.path());
        s->db.pool->acquire().exec_script("CREATE TABLE kept (v text); INSERT INTO kept VALUES ('committed');");
        killed = s->db.server.pid();
        port = s->db.port;
        // No shutdown: postmaster.pid, the socket's lock file and the WAL stay
        // as they were, and the killed server stays a zombie of this process,
        // so the number in both lock files still names a process.
        ::kill(killed, SIGKILL);
        s->db.server = PostgresServer();
    }
    // The same port again, as a start that picks it by chance would.
    auto options = test_options();
    options.pick_port = [port](std::uint16_t) { return std::optional<std::uint16_t>(port); };
    test::LogCapture log(pg::logger());
    auto s = start(tmp.path(), options);
    EXPECT_NE(s->db.server.pid(), killed);
    EXPECT_EQ(s->db.port, port);
    EXPECT_TRUE(log.has(warn, "Removed the socket lock file " +
                                  (tmp.path() / "pg_socket" / (".s.PGSQL." + std::to_string(port) + ".lock")).string() +
                                  " a stopped server left (PID " + std::to_string(killed) + ")"));
    EXPECT_EQ(s->db.pool->acquire().query_one("SELECT v FROM kept").get<std::string>(0), "committed");
}

// One connection as the superuser on "postgres" of a started cluster.
std::shared_ptr<db::Pool> superuser_on_postgres(const fs::path& dir, const Started& s) {
    auto superuser = s.db.settings.with_database("postgres");
    superuser.user = kSuperuserRole;
    superuser.password = read(dir / "pg_password");
    db::PoolOptions one;
    one.max_connections = 1;
    one.min_connections = 0;
    return db::Pool::open(superuser, one);
}

// No database "mervane" and the shop's data as mervane_restore_old: no swap
// leaves that (its two renames are one transaction), but a hand rename does.
// The next start puts it back under the program's name instead of making a
// new, empty one.
TEST(EmbeddedDb, AStartPutsBackTheDatabaseFoundOnlyUnderTheRestoresOldName) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    {
        auto s = start(tmp.path());
        s->db.pool->acquire().exec_script("CREATE TABLE kept (v text); INSERT INTO kept VALUES ('the shop''s data');");
        s->db.pool.reset();
        superuser_on_postgres(tmp.path(), *s)->acquire().exec("ALTER DATABASE mervane RENAME TO mervane_restore_old");
    }
    test::LogCapture log(pg::logger());
    auto s = start(tmp.path());
    EXPECT_FALSE(log.mentions("Created mervane database"));
    EXPECT_TRUE(log.has(warn, "Thiếu CSDL mervane sau một lần khôi phục bị ngắt: đã đặt lại CSDL trước khôi phục "
                              "(mervane_restore_old) vào tên mervane"));
    auto conn = s->db.pool->acquire();
    EXPECT_EQ(conn.query_one("SELECT v FROM kept").get<std::string>(0), "the shop's data");
    EXPECT_EQ(conn.query_one("SELECT COUNT(*)::bigint FROM pg_database WHERE datname LIKE 'mervane\\_restore%'")
                  .get<std::int64_t>(0),
              0);
}

// An earlier release, when its last drop failed after a whole restore, left
// mervane_restore_old beside an unmarked "mervane". The start keeps the
// program's database as it is and moves the old one to a name of its own,
// rows and all, so no later restore is blocked by it and nothing is lost.
TEST(EmbeddedDb, AStartKeepsAnOldDatabaseOfUnknownStandingUnderANameOfItsOwn) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    {
        auto s = start(tmp.path());
        s->db.pool->acquire().exec_script("CREATE TABLE live (v text); INSERT INTO live VALUES ('today''s data');");
        s->db.pool.reset();
        auto admin = superuser_on_postgres(tmp.path(), *s);
        admin->acquire().exec("CREATE DATABASE mervane_restore_old");
        auto old_settings = s->db.settings.with_database("mervane_restore_old");
        old_settings.user = kSuperuserRole;
        old_settings.password = read(tmp.path() / "pg_password");
        db::Pool::open(old_settings, {})
            ->acquire()
            .exec_script("CREATE TABLE earlier (v text); INSERT INTO earlier VALUES ('before the last restore');");
    }
    test::LogCapture log(pg::logger());
    auto s = start(tmp.path());
    EXPECT_EQ(s->db.pool->acquire().query_one("SELECT v FROM live").get<std::string>(0), "today's data");
    auto admin = superuser_on_postgres(tmp.path(), *s);
    const auto names = admin->acquire().query(
        "SELECT datname::text FROM pg_database WHERE datname LIKE 'mervane\\_restore%' ORDER BY 1");
    ASSERT_EQ(names.size(), 1u);
    const auto kept = names[0].get<std::string>(0);
    EXPECT_TRUE(kept.starts_with("mervane_restore_kept_")) << kept;
    EXPECT_TRUE(log.has(warn, "CSDL mervane_restore_old còn lại bên cạnh mervane mà không rõ bản nào là dữ liệu của "
                              "cửa hàng: đã giữ nó lại dưới tên " +
                                  kept + " (không xoá; xoá tay khi chắc không cần)"));
    for (const auto& e : log.entries()) EXPECT_LT(e.level, spdlog::level::err) << e.text;
    auto on_kept = s->db.settings.with_database(kept);
    on_kept.user = kSuperuserRole;
    on_kept.password = read(tmp.path() / "pg_password");
    EXPECT_EQ(db::Pool::open(on_kept, {})->acquire().query_one("SELECT v FROM earlier").get<std::string>(0),
              "before the last restore");
}

TEST(EmbeddedDb, ALostPasswordFileComesBackFromItsCopyAndTheClusterStays) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    fs::rename(tmp.path() / "pg_password", tmp.path() / "pg_password.bak");
    std::ofstream(tmp.path() / "pg_password.bak", std::ios::app) << "\n";
    test::LogCapture log(pg::logger());
    auto s = start(tmp.path());
    EXPECT_TRUE(log.has(warn, "Thiếu pg_password nhưng có pg_password.bak — khôi phục mật khẩu, KHÔNG dời cluster"));
    EXPECT_EQ(read(tmp.path() / "pg_password"), test::seed_password());
    EXPECT_FALSE(log.mentions("Initialising a new PostgreSQL"));
    for (auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_FALSE(starts_with(e.path().filename().string(), "pgdata.")) << e.path();
}

TEST(EmbeddedDb, ADamagedOrForeignClusterFailsClearlyAndIsLeftInPlace) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& pgdata)> damage;
        const char* context;
        const char* cause_start;
        const char* cause_part;
    };
    Case cases[] = {
        {"made by another release", [](const fs::path& d) { std::ofstream(d / "PG_VERSION") << "18\n"; },
         "Failed to setup PostgreSQL", "pgdata holds a PostgreSQL 18 cluster but the binaries in ",
         "(the cluster was left untouched)"},
        {"control file lost", [](const fs::path& d) { fs::remove(d / "global/pg_control"); },
         "Failed to start PostgreSQL",
         "postgres exited with code 2 before it accepted connections; its log: ", "pg_control"},
    };
    for (auto& c : cases) {
        test::TempDir tmp;
        test::install_seed_cluster(tmp.path());
        c.damage(tmp.path() / "pgdata");
        auto chain = failed_start(tmp.path(), test_options());
        ASSERT_EQ(chain.size(), 2u) << c.what;
        EXPECT_EQ(chain[0], c.context) << c.what;
        EXPECT_TRUE(starts_with(chain[1], c.cause_start)) << chain[1];
        EXPECT_NE(chain[1].find(c.cause_part), std::string::npos) << chain[1];
        EXPECT_TRUE(fs::exists(tmp.path() / "pgdata/base")) << c.what;
        for (auto& e : fs::directory_iterator(tmp.path()))
            EXPECT_FALSE(starts_with(e.path().filename().string(), "pgdata.")) << e.path();
    }
}

void write_script(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms(0755));
}

TEST(EmbeddedDb, AMissingHungOrDyingToolEndsTheStartWithItsReason) {
    const std::string version = "if [ \"$1\" = -V ]; then echo 'postgres (PostgreSQL) 15.0'; exit 0; fi\n";
    struct Case {
        const char* what;
        const char* initdb;    // script body; nullptr: no such file
        std::string postgres;  // script body; empty: no such file
        bool cluster;          // a cluster (PG_VERSION 15) is already there
        const char* context;
        std::string cause_start;
        int last_progress;
    };
    Case cases[] = {
        {"no binaries", nullptr, "", false, "Failed to setup PostgreSQL", "PostgreSQL's initdb was not found in ", 15},
        {"postgres -V hangs", "exec sleep 30", "exec sleep 30", false, "Failed to setup PostgreSQL",
         "postgres did not finish within 0.3 s and was stopped", 15},
        {"initdb hangs", "exec sleep 30", version + "exec sleep 30", false, "Failed to setup PostgreSQL",
         "initdb did not finish within 0.3 s and was stopped", 15},
        {"server never ready", "exit 1", version + "exec sleep 30", true, "Failed to start PostgreSQL",
         "postgres did not accept connections on 127.0.0.1:", 45},
        {"server killed while starting", "exit 1", version + "kill -KILL $$", true, "Failed to start PostgreSQL",
         "postgres was ended by signal 9 (Killed) before it accepted connections; its log: ", 45},
    };
    for (auto& c : cases) {
        test::TempDir tmp;
        fs::permissions(tmp.path(), fs::perms(0711));  // the postgres user runs the scripts
        auto bin = tmp.path() / "bin";
        fs::create_directory(bin);
        fs::permissions(bin, fs::perms(0755));
        if (c.initdb) write_script(bin / "initdb", c.initdb);
        if (!c.postgres.empty()) write_script(bin / "postgres", c.postgres);
        auto data = tmp.path() / "data";
        if (c.cluster) {
            fs::create_directories(data / "pgdata");
            std::ofstream(data / "pgdata/PG_VERSION") << "15\n";
            std::ofstream(data / "pg_password") << "pw";
        }
        test::ScopedEnv bin_dir("MERVANE_PG_BIN_DIR", bin.string());
        auto options = test_options();
        options.tool_timeout = std::chrono::milliseconds(300);
        Progress progress;
        auto chain = failed_start(data, options, &progress);
        ASSERT_EQ(chain.size(), 2u) << c.what;
        EXPECT_EQ(chain[0], c.context) << c.what;
        EXPECT_TRUE(starts_with(chain[1], c.cause_start)) << c.what << ": " << chain[1];
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().first, c.last_progress) << c.what;
        EXPECT_TRUE(fs::is_directory(data / "pgdata")) << c.what;
        EXPECT_EQ(fs::exists(data / "pgdata/PG_VERSION"), c.cluster) << c.what;
    }
}

// Every process whose command line or working folder names `pgdata`.
int processes_on(const fs::path& pgdata) {
    int n = 0;
    for (auto& e : fs::directory_iterator("/proc")) {
        auto name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || !alive(std::stoi(name))) continue;
        std::error_code ec;
        auto cwd = fs::read_symlink(e.path() / "cwd", ec);
        if (read(e.path() / "cmdline").find(pgdata.string()) != std::string::npos || (!ec && cwd == pgdata)) ++n;
    }
    return n;
}

TEST(EmbeddedDb, AProgramKilledDuringInitdbLeavesAFolderTheNextStartCanUse) {
    test::TempDir tmp;
    {
        ChildProgram program(tmp.path(), "start");
        ASSERT_EQ(program.next("progress 15"), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // somewhere inside initdb
        program.kill();
    }
    // initdb hears of our death and cleans up after itself; let it finish.
    for (int i = 0; i < 1000 && processes_on(tmp.path() / "pgdata") > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto s = start(tmp.path());
    EXPECT_EQ(s->db.pool->acquire().query_one("SELECT current_database()").get<std::string>(0), "mervane");
    for (auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_FALSE(starts_with(e.path().filename().string(), "pgdata.")) << e.path();
}

TEST(EmbeddedDb, AReadOnlyDataDirectoryFailsAtTheLockAndTouchesNothing) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    ChildProgram program(tmp.path(), "readonly");
    auto answer = program.next("error ");
    if (starts_with(answer, "skip")) GTEST_SKIP() << answer;
    auto lock = (tmp.path() / "app.lock").string();
    EXPECT_EQ(answer, "Không mở được file khoá " + lock + " | " + lock + ": Read-only file system");
    EXPECT_FALSE(fs::exists(tmp.path() / "pg_password.bak"));
}

}  // namespace
}  // namespace mervane::pg
