// The watch over the cluster's server, with real servers in temporary data
// directories: killed outright, a crashed backend, a server that cannot start.
#include "platform/pg/cluster_watch.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "migrations/run_migrations.hpp"
#include "ops/backup/auto_backup.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/database_down.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/http/error_response.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/pg/owner_role.hpp"
#include "platform/pg/pg_password.hpp"
#include "platform/pg/restore_leftovers.hpp"
#include "platform/pg/pg_log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::backup {
namespace {

using namespace mervane::pg;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using spdlog::level::err;
using spdlog::level::info;

std::string watch_test_read(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Polls until `done` holds or the bound passes; the bound only keeps a broken
// build from hanging, it is not a speed goal.
template <class F> bool eventually(F&& done, std::chrono::seconds bound = 30s) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The whole text of the first line at `level` that starts with `head`; "" when none does.
std::string line_starting(const test::LogCapture& log, spdlog::level::level_enum level, const std::string& head) {
    for (auto& e : log.entries())
        if (e.level == level && e.text.rfind(head, 0) == 0) return e.text;
    return {};
}

bool zombie_or_gone(pid_t pid) {
    auto stat = watch_test_read("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    char state = stat[stat.rfind(')') + 2];
    return state == 'Z' || state == 'X';
}

struct Watched {
    EmbeddedDb db;
    ~Watched() { db.stop(); }
};

std::unique_ptr<Watched> start_watched(const fs::path& dir, WatchOptions options, bool migrate = false) {
    StartOptions o;
    o.hold_lock_after_failure = false;
    o.tool_timeout = 60s;
    if (migrate) o.migrate = migrations::run_migrations;
    auto w = std::make_unique<Watched>();
    w->db = start_embedded_database(dir, {}, o);
    w->db.watch_server(std::move(options));
    return w;
}

std::string one_value(db::Pool& pool, const std::string& sql) {
    return pool.acquire().query_one(sql).get<std::string>(0);
}

// Another program that took the port: it listens there and hangs up on
// every connection at once.
struct PortSquatter {
    int fd = -1;
    bool bound = false;
    std::atomic<bool> done{false};
    std::thread hang_up;
    explicit PortSquatter(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // past the old server's TIME_WAIT
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0;
        if (bound)
            hang_up = std::thread([this] {
                while (!done) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 50) == 1) {
                        int c = ::accept(fd, nullptr, nullptr);
                        if (c >= 0) ::close(c);
                    }
                }
            });
    }
    ~PortSquatter() {
        done = true;
        if (hang_up.joinable()) hang_up.join();
        ::close(fd);
    }
};

TEST(ClusterWatch, AKilledServerIsStartedAgainOnANewPortWhenItsOwnIsTakenAndPoolAndBackupsFollow) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    test::ScopedEnv data_dir("MERVANE_DATA_DIR", tmp.path().string());
    // The watch only looks when a borrower cannot connect: the test decides
    // what the port looks like before the restart.
    WatchOptions options;
    options.check_interval = 1h;
    options.probe_interval = 1h;
    auto w = start_watched(tmp.path(), options, /*migrate=*/true);
    auto& pool = *w->db.pool;
    pool.acquire().exec("CREATE TABLE kept (v text)");
    pool.acquire().exec("INSERT INTO kept VALUES ('committed before the crash')");
    const auto old_port = w->db.server_port();
    const auto old_pid = w->db.server_pid();

    test::LogCapture log(pg::logger());
    ASSERT_EQ(::kill(old_pid, SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return zombie_or_gone(old_pid); }));
    std::unique_ptr<PortSquatter> squatter;
    ASSERT_TRUE(eventually([&] {
        squatter = std::make_unique<PortSquatter>(old_port);
        return squatter->bound;
    }));

    // The first borrowers may still get a connection of the dead server; one
    // that has to connect waits for the restart instead of failing.
    std::string value;
    ASSERT_TRUE(eventually([&] {
        try {
            value = one_value(pool, "SELECT v FROM kept");
            return true;
        } catch (const db::Error&) {
            return false;
        }
    }));
    EXPECT_EQ(value, "committed before the crash");
    EXPECT_EQ(w->db.watch->restarts(), 1u);
    const auto new_port = w->db.server_port();
    EXPECT_NE(new_port, old_port);
    EXPECT_NE(w->db.server_pid(), old_pid);
    EXPECT_EQ(pool.settings().port, new_port);
    EXPECT_EQ(watch_test_read(tmp.path() / "pg_port"), std::to_string(new_port));
    EXPECT_EQ(one_value(pool, "SHOW port"), std::to_string(new_port));
    EXPECT_NE(line_starting(log, err,
                            "PostgreSQL server (PID " + std::to_string(old_pid) +
                                ") was ended by signal 9 (Killed); starting it again. Its log: "),
              "");
    EXPECT_TRUE(log.has(spdlog::level::warn, "Port " + std::to_string(old_port) +
                                                 " is taken now; PostgreSQL moves to port " +
                                                 std::to_string(new_port)));
    EXPECT_TRUE(log.has(info, "PostgreSQL started again on port " + std::to_string(new_port) + " (PID " +
                                  std::to_string(w->db.server_pid()) + ")"));

    // The hourly backup asks for the port at each attempt and dumps the new server.
    struct Clock : backup::BackupClock {
        std::int64_t now_unix() override { return 1797265800; }
        std::chrono::year_month_day local_today() override {
            return std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{15}};
        }
        void sleep_for(std::chrono::seconds) override {}
    } clock;
    auto settings = pool.settings();
    backup::AutoBackupInputs inputs;
    inputs.install_dir = w->db.bin_dir.parent_path();
    inputs.user = settings.user;
    inputs.password = settings.password;
    inputs.port = old_port;  // the port of the start; the server has left it
    inputs.current_port = [&] { return pool.settings().port; };
    auto outcome = backup::auto_backup_attempt(inputs, clock);
    EXPECT_EQ(outcome.kind, backup::AutoBackupOutcome::Kind::written) << outcome.full_text();
    EXPECT_TRUE(fs::exists(tmp.path() / "backups" / "mervane-auto-2026-12-15.zip"));
}

TEST(ClusterWatch, ACrashedBackendIsLeftToThePostmasterAndThePoolRecovers) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    auto w = start_watched(tmp.path(), {});
    auto& pool = *w->db.pool;
    const auto pid = w->db.server_pid();
    test::LogCapture log(pg::logger());

    auto backend = std::stoi(one_value(pool, "SELECT pg_backend_pid()::text"));
    // PostgreSQL ends every backend and replays its log; the postmaster lives on.
    ASSERT_EQ(::kill(backend, SIGKILL), 0);
    ASSERT_TRUE(eventually([&] {
        try {
            return one_value(pool, "SELECT 'back'") == "back";
        } catch (const db::Error&) {
            return false;
        }
    }));
    EXPECT_EQ(w->db.server_pid(), pid);
    EXPECT_EQ(w->db.watch->restarts(), 0u);
    EXPECT_EQ(w->db.watch->state(), ClusterWatch::State::running);
    EXPECT_FALSE(log.mentions("starting it again"));
}

TEST(ClusterWatch, AServerThatNoLongerTakesConnectionsIsStoppedAndStartedAgain) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    WatchOptions options;
    options.probe_interval = 100ms;
    options.refusals_before_restart = 2;
    auto w = start_watched(tmp.path(), options);
    const auto pid = w->db.server_pid();
    test::LogCapture log(pg::logger());
    // Alive to waitpid, deaf to every connection: its socket still takes the
    // TCP handshake but nothing answers the start-up packet.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(eventually([&] { return w->db.watch->restarts() == 1; }, 60s));
    EXPECT_NE(w->db.server_pid(), pid);
    EXPECT_TRUE(zombie_or_gone(pid));
    EXPECT_EQ(one_value(*w->db.pool, "SELECT 'answering'"), "answering");
    EXPECT_TRUE(log.mentions("PostgreSQL server (PID " + std::to_string(pid) + ") takes no connections on port " +
                             std::to_string(w->db.port) +
                             " or its socket any more and was stopped; starting it again"));
}

// A server killed again and again, each time after it served a while, is
// started again each time at once: good starts do not count against it.
TEST(ClusterWatch, AServerKilledAfterEachGoodRunIsAlwaysStartedAgainAtOnce) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    WatchOptions options;
    options.healthy_after = 0ms;  // every run counts as a good one
    auto w = start_watched(tmp.path(), options);
    test::LogCapture log(pg::logger());
    for (std::size_t kill = 1; kill <= 6; ++kill) {
        const auto pid = w->db.server_pid();
        ASSERT_EQ(::kill(pid, SIGKILL), 0) << kill;
        ASSERT_TRUE(eventually([&] { return w->db.watch->restarts() == kill; })) << kill;
        ASSERT_TRUE(eventually([&] {
            try {
                return one_value(*w->db.pool, "SELECT 'serving'") == "serving";
            } catch (const db::Error&) {
                return false;
            }
        })) << kill;
    }
    EXPECT_EQ(w->db.watch->state(), ClusterWatch::State::running);
    EXPECT_FALSE(log.mentions("did not stay up"));
    EXPECT_FALSE(db::database_down());
}

// A stand-in for PostgreSQL's bin folder: the real tools, except that while
// the marker `full` exists the server fails at once, as on a full disk (a
// test run cannot mount a small file system of its own).
struct DiskFullBinaries {
    test::TempDir root;
    fs::path bin = root.path() / "bin";
    fs::path starts = root.path() / "state" / "starts";
    fs::path full = root.path() / "state" / "full";

    DiskFullBinaries() {
        auto real = pg_bin_dir();
        fs::create_directories(bin);
        fs::create_directories(starts.parent_path());
        // The tools run as the postgres system user when the tests run as root.
        fs::permissions(root.path(), fs::perms(0755));
        fs::permissions(bin, fs::perms(0755));
        fs::permissions(starts.parent_path(), fs::perms(0777));
        fs::create_symlink(real / "initdb", bin / "initdb");
        std::ofstream(bin / "postgres") << "#!/bin/sh\n"
                                        << "[ \"$1\" = \"-V\" ] && exec " << (real / "postgres").string() << " \"$@\"\n"
                                        << "echo start >> " << starts.string() << "\n"
                                        << "if [ -e " << full.string() << " ]; then\n"
                                        << "  echo 'FATAL:  could not write lock file \"postmaster.pid\": No space "
                                           "left on device' >&2\n"
                                        << "  exit 1\n"
                                        << "fi\n"
                                        << "exec " << (real / "postgres").string() << " \"$@\"\n";
        fs::permissions(bin / "postgres", fs::perms(0755));
    }
    std::size_t start_count() const {
        auto text = watch_test_read(starts);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

// A full disk: the server cannot start, and the watch keeps trying, ever
// more slowly, saying why; once space is back the next try serves, without
// a restart of the program.
TEST(ClusterWatch, AServerThatCannotStartIsTriedAgainUntilTheCauseIsGoneAndSaysWhy) {
    DiskFullBinaries standin;
    test::ScopedEnv bin("MERVANE_PG_BIN_DIR", standin.bin.string());
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    std::mutex messages_mutex;
    std::vector<std::string> down_messages;
    std::atomic<int> ups{0};
    WatchOptions options;
    options.retry_delay = 50ms;
    options.quick_tries = 2;
    options.max_retry_delay = 200ms;
    options.on_down = [&](const std::string& m) {
        std::lock_guard lk(messages_mutex);
        down_messages.push_back(m);
    };
    options.on_up = [&] { ++ups; };
    auto w = start_watched(tmp.path(), options);
    ASSERT_EQ(standin.start_count(), 1u);
    test::LogCapture log(pg::logger());

    std::ofstream(standin.full) << "";
    ASSERT_EQ(::kill(w->db.server_pid(), SIGKILL), 0);
    // Far more tries than a bounded watch would make, and it still tries.
    ASSERT_TRUE(eventually([&] { return standin.start_count() >= 10; }, 60s));
    ASSERT_TRUE(eventually([&] { return w->db.watch->state() == ClusterWatch::State::down; }));
    const auto down = db::database_down();
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->disk_full);
    // A borrower is answered with the cause, not "restarting".
    std::exception_ptr failure;
    try {
        w->db.pool->acquire();
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    const auto answer = http::app_error_response(core::AppError::internal(failure));
    EXPECT_EQ(answer.status, 503);
    EXPECT_NE(answer.body.find("Cơ sở dữ liệu đã dừng vì ổ đĩa đầy. Hãy giải phóng dung lượng ổ đĩa; chương trình tự "
                               "khởi động lại sau "),
              std::string::npos)
        << answer.body;
    EXPECT_TRUE(answer.header("retry-after"));
    EXPECT_NE(line_starting(log, err, "PostgreSQL did not stay up ("), "");
    EXPECT_TRUE(log.mentions("No space left on device"));
    {
        std::lock_guard lk(messages_mutex);
        ASSERT_FALSE(down_messages.empty());
        for (const auto& m : down_messages) EXPECT_EQ(m, db::database_down_status(*down));
    }
    EXPECT_EQ(ups, 0);

    // Space again: the next try serves.
    fs::remove(standin.full);
    ASSERT_TRUE(eventually([&] {
        try {
            return one_value(*w->db.pool, "SELECT 'saving again'") == "saving again";
        } catch (const db::Error&) {
            return false;
        }
    }));
    EXPECT_EQ(w->db.watch->state(), ClusterWatch::State::running);
    EXPECT_FALSE(db::database_down());
    EXPECT_EQ(ups, 1);
}

// Killed in the middle of a restore's swap: the program's database takes no
// connections and the loaded one lies beside it. The watch's start puts it
// in order as the program's start would, and the shop serves again on its
// data from before the restore.
TEST(ClusterWatch, AServerKilledInARestoresSwapServesTheWholeOldDatabaseAgain) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    test::ScopedEnv data_dir("MERVANE_DATA_DIR", tmp.path().string());
    auto w = start_watched(tmp.path(), {}, /*migrate=*/true);
    auto& pool = *w->db.pool;
    pool.acquire().exec("CREATE TABLE kept (v text)");
    pool.acquire().exec("INSERT INTO kept VALUES ('before the restore')");
    auto superuser = pool.settings().with_database("postgres");
    superuser.user = kSuperuserRole;
    superuser.password = read_trimmed(pg_password_path(tmp.path()));
    {
        db::PoolOptions one;
        one.max_connections = 1;
        one.min_connections = 0;
        auto admin_pool = db::Pool::open(superuser, one);
        auto admin = admin_pool->acquire();
        admin.exec("CREATE DATABASE mervane_restore_new");
        set_database_comment(admin, "mervane_restore_new", restore_mark("01TEST"));
        admin.exec("ALTER DATABASE mervane WITH ALLOW_CONNECTIONS false");
    }
    test::LogCapture log(pg::logger());
    const auto pid = w->db.server_pid();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // The dead server's backends may answer a moment longer.
    ASSERT_TRUE(eventually([&] { return w->db.watch->restarts() == 1; }));
    std::string value;
    ASSERT_TRUE(eventually([&] {
        try {
            value = one_value(pool, "SELECT v FROM kept");
            return true;
        } catch (const db::Error&) {
            return false;
        }
    }));
    EXPECT_EQ(value, "before the restore");
    EXPECT_EQ(one_value(pool, "SELECT string_agg(datname || '=' || datallowconn::text, ',' ORDER BY datname) FROM "
                              "pg_database WHERE datname LIKE 'mervane%'"),
              "mervane=true");
    EXPECT_TRUE(log.has(info, "Đã xoá CSDL mervane_restore_new của một lần khôi phục không xong"));
    EXPECT_TRUE(log.has(info, "After the restart the start's recovery steps ran: database mervane takes connections"));
}

}  // namespace
}  // namespace mervane::backup
