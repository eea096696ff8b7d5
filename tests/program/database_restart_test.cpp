// The whole program over HTTP while its database server is killed outright:
// while it is started again requests are answered 503 with a retry text
// (never the internal error), writes go on after the restart and nothing
// answered 200 is lost.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "app/boot_progress.hpp"
#include "app/start_server.hpp"
#include "auth/password_hash.hpp"
#include "auth/tokens.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/db/work_scope.hpp"
#include "platform/pg/orphan_cleanup.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/session_token.hpp"
#include "tests/support/whole_server.hpp"

namespace mervane::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string employee_body(const std::string& username) {
    return R"({"username":")" + username + R"(","password":"matkhau9","full_name":"Nhân viên )" + username +
           R"(","role":"sales"})";
}

TEST(DatabaseRestart, WritesGoOnAfterTheServerIsKilledAndEveryAnsweredWriteIsKept) {
    test::TempDir dir;
    test::install_seed_cluster(dir.path());
    auto server = start_server(test::whole_server_config(dir.path(), 4));
    test::ServerStopped stop{server};
    auto& pool = *server.state.pool;
    // Borrowers give up on a server being started again at once, so that the
    // restart's answers show rather than a wait.
    db::set_recovery_wait(pool, 20ms);
    pool.acquire().exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
                        " VALUES ('o1', 'o1', $1, 'Chủ', 'owner', TRUE, 100)",
                        auth::hash_password("matkhau1"));
    const auto token = test::session_token(*server.state.pool, *server.state.jwt_key, "o1", "o1", "owner");
    const auto port = server.port();

    std::atomic<bool> done{false};
    std::atomic<bool> killed{false};
    std::atomic<Clock::rep> first_success_after_kill{0};
    std::mutex m;
    std::set<std::string> answered_200;
    std::set<std::string> other_answers;
    auto writer = [&](int w) {
        for (int i = 0; !done; ++i) {
            auto name = "w" + std::to_string(w) + "_" + std::to_string(i);
            auto body = employee_body(name);
            auto request = "POST /api/employees HTTP/1.1\r\n" + test::own_host_line(port) +
                           "Content-Type: application/json\r\nAuthorization: Bearer " + token +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                           body;
            bool after_kill = killed;
            auto answers = test::raw_exchange(port, request, 1, 20000);
            std::lock_guard lk(m);
            if (answers.size() == 1 && answers[0].status == 200) {
                answered_200.insert(name);
                if (after_kill && first_success_after_kill == 0)
                    first_success_after_kill = Clock::now().time_since_epoch().count();
            } else {
                // Refused writes must say so: the JSON InternalError, never a success.
                other_answers.insert(answers.empty() ? "no answer"
                                                     : std::to_string(answers[0].status) + " " + answers[0].body);
            }
        }
    };
    // Reads as fast as they come, so that some arrive while the server is down.
    std::atomic<int> reads_after_recovery{0};
    auto reader = [&] {
        while (!done) {
            auto answers = test::raw_exchange(port,
                                              "GET /api/employees HTTP/1.1\r\n" + test::own_host_line(port) +
                                                  "Authorization: Bearer " + token + "\r\nConnection: close\r\n\r\n",
                                              1, 20000);
            std::lock_guard lk(m);
            if (answers.size() == 1 && answers[0].status == 200) {
                if (first_success_after_kill != 0) ++reads_after_recovery;
            } else {
                other_answers.insert(answers.empty() ? "no answer"
                                                     : std::to_string(answers[0].status) + " " + answers[0].body);
            }
        }
    };
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) writers.emplace_back(writer, w);
    for (int r = 0; r < 2; ++r) writers.emplace_back(reader);

    std::this_thread::sleep_for(500ms);
    const auto old_pid = server.db.server_pid();
    ASSERT_EQ(::kill(old_pid, SIGKILL), 0);
    killed = true;
    const auto kill_time = Clock::now();

    // Bounded wait for the first write that succeeds after the kill.
    while (first_success_after_kill == 0 && Clock::now() - kill_time < 15s) std::this_thread::sleep_for(20ms);
    const bool recovered = first_success_after_kill != 0;
    // A little more writing on the new server.
    std::this_thread::sleep_for(500ms);
    done = true;
    for (auto& t : writers) t.join();

    ASSERT_TRUE(recovered) << "no write succeeded within 15 s of the kill";
    EXPECT_EQ(server.db.watch->restarts(), 1u);
    EXPECT_NE(server.db.server_pid(), old_pid);
    // Every answer that was not a success says: try again shortly.
    const std::string restarting =
        R"(503 {"error":"Cơ sở dữ liệu đang khởi động lại, vui lòng thử lại sau ít giây","message":"Cơ sở dữ liệu đang khởi động lại, vui lòng thử lại sau ít giây"})";
    EXPECT_EQ(other_answers, std::set<std::string>{restarting});
    EXPECT_GT(reads_after_recovery.load(), 0);

    // Everything answered 200 is there, once and whole; nothing is half there.
    std::set<std::string> stored;
    auto conn = pool.acquire();
    auto rows = conn.query("SELECT username, full_name, role FROM local_users WHERE username LIKE 'w%'");
    for (auto row : rows) {
        auto name = row.get<std::string>(0);
        EXPECT_TRUE(stored.insert(name).second) << name;
        EXPECT_EQ(row.get<std::string>(1), "Nhân viên " + name);
        EXPECT_EQ(row.get<std::string>(2), "sales");
    }
    for (auto& name : answered_200) EXPECT_TRUE(stored.count(name)) << name << " was answered 200 but is missing";
    EXPECT_GT(answered_200.size(), 0u);

    // The health answer never changed.
    auto health = test::raw_exchange(port, "GET /api/health HTTP/1.1\r\n" + test::own_host_line(port) + "\r\n");
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].body, R"({"status":"ok","version":"0.1.0"})");
    EXPECT_EQ(boot_progress_json(), "[100,\"Sẵn sàng\"]");
}

}  // namespace
}  // namespace mervane::app
