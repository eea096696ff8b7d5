// The whole program while its database server is killed outright under a
// restore: the cut is the server's, not the file's. The restore answers that
// the connection was lost (503, the current data kept), and the same file
// restores once the server is back.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/start_server.hpp"
#include "auth/password_hash.hpp"
#include "ops/restore/restore_engine.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/pg/owner_role.hpp"
#include "platform/pg/pg_password.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/whole_server.hpp"

namespace mervane::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string cut_sign_in(const test::InProcessClient& client) {
    auto r = client.json("POST", "/api/auth/login", R"({"username":"o1","password":"matkhau1"})");
    if (r.status != 200) return "refused " + std::to_string(r.status) + " " + r.body;
    return std::string(boost::json::parse(r.body).at("access_token").as_string());
}

http::Response cut_restore(const test::InProcessClient& client, const std::string& token, const std::string& file) {
    const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.zip\"\r\n"
                             "Content-Type: application/zip\r\n\r\n" +
                             file + "\r\n--XyZ--\r\n";
    return client.send("POST", "/api/tools/restore", form,
                       {{"authorization", "Bearer " + token}, {"content-type", "multipart/form-data; boundary=XyZ"}});
}

// True once the restore's own database holds the first tables its schema
// build makes: the build is under way. A server killed there leaves its
// orphan backends interrupted mid-statement before they end, a cancel the
// file has no part in.
bool schema_build_under_way(const db::ConnSettings& superuser) {
    try {
        auto on_fresh = db::Pool::open(superuser.with_database("mervane_restore_new"), db::PoolOptions{1, 0});
        return on_fresh->acquire().query_one("SELECT to_regclass('public.local_users') IS NOT NULL").get<bool>(0);
    } catch (const std::exception&) {
        return false;
    }
}

TEST(RestoreCut, AServerKilledWhileTheSchemaIsBuiltIsTheConnectionsFaultAndTheFileThenRestores) {
    test::TempDir dir;
    test::ScopedEnv env("MERVANE_DATA_DIR", dir.path().string());
    test::install_seed_cluster(dir.path());
    auto server = start_server(test::whole_server_config(dir.path()));
    test::ServerStopped stop{server};
    test::InProcessClient client(*server.service);
    server.state.pool->acquire().exec(
        "INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
        " VALUES ('o1', 'o1', $1, 'Chủ', 'owner', TRUE, 100)",
        auth::hash_password("matkhau1"));
    const auto token = cut_sign_in(client);
    auto exported = client.send("GET", "/api/tools/export", {}, {{"authorization", "Bearer " + token}});
    ASSERT_EQ(exported.status, 200) << exported.body;
    server.state.pool->acquire().exec("UPDATE local_users SET full_name = 'Chủ sau sao lưu' WHERE id = 'o1'");

    auto superuser = server.db.settings;
    superuser.user = pg::kSuperuserRole;
    superuser.password = pg::read_trimmed(pg::pg_password_path(dir.path()));
    std::atomic<bool> done{false}, killed{false};
    std::thread killer([&] {
        const auto until = Clock::now() + 60s;
        while (!done && Clock::now() < until) {
            if (schema_build_under_way(superuser)) {
                killed = ::kill(server.db.server_pid(), SIGKILL) == 0;
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    const auto cut = cut_restore(client, token, exported.body);
    done = true;
    killer.join();
    ASSERT_TRUE(killed) << "the schema build was never seen";
    EXPECT_EQ(cut.status, 503);
    EXPECT_EQ(cut.body, "{\"error\":\"" + std::string(restore::kDatabaseGoneMessage) + "\",\"message\":\"" +
                            std::string(restore::kDatabaseGoneMessage) + "\"}");

    // Back on the restarted server: the data as it was, then the same file.
    const auto until = Clock::now() + 30s;
    std::string again = cut_sign_in(client);
    while (again.starts_with("refused") && Clock::now() < until) {
        std::this_thread::sleep_for(100ms);
        again = cut_sign_in(client);
    }
    ASSERT_FALSE(again.starts_with("refused")) << again;
    EXPECT_EQ(
        server.state.pool->acquire().query_one("SELECT full_name FROM local_users WHERE id = 'o1'").get<std::string>(0),
        "Chủ sau sao lưu");
    const auto restored = cut_restore(client, again, exported.body);
    EXPECT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(
        server.state.pool->acquire().query_one("SELECT full_name FROM local_users WHERE id = 'o1'").get<std::string>(0),
        "Chủ");
}

}  // namespace
}  // namespace mervane::app
