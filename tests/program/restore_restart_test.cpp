// The whole program: a restore of its own export over a database where a
// schema shadowing now() and a search path naming it had been planted, then
// a restart. Nothing planted is there afterwards, the tokens of before the
// restore are refused, and after the restart the restored owner signs in.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "app/start_server.hpp"
#include "auth/password_hash.hpp"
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

// Gives the access token, or on a status other than 200 a text beginning "refused" with the status
// and body. Callers pass either one on as the bearer token, so a failed sign-in surfaces at the
// next status check, which prints that text.
std::string restart_sign_in(const test::InProcessClient& client) {
    auto r = client.json("POST", "/api/auth/login", R"({"username":"o1","password":"matkhau1"})");
    if (r.status != 200) return "refused " + std::to_string(r.status) + " " + r.body;
    return std::string(boost::json::parse(r.body).at("access_token").as_string());
}

int me_status(const test::InProcessClient& client, const std::string& token) {
    return client.send("GET", "/api/auth/me", {}, {{"authorization", "Bearer " + token}}).status;
}

TEST(RestoreRestart, ARestoredExportLeavesNothingPlantedAndTheOwnerSignsInAfterARestart) {
    test::TempDir dir;
    // The test program sets this variable to one folder for the whole run; here it has to name the
    // folder this server runs in. Declared after dir, it is undone before dir goes.
    test::ScopedEnv env("MERVANE_DATA_DIR", dir.path().string());
    test::install_seed_cluster(dir.path());
    // Outlives the first server, so the same token can be tried again on the second one.
    std::string before;
    {
        auto server = start_server(test::whole_server_config(dir.path()));
        test::ServerStopped stop{server};
        test::InProcessClient client(*server.service);
        server.state.pool->acquire().exec(
            "INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
            " VALUES ('o1', 'o1', $1, 'Chủ', 'owner', TRUE, 100)",
            auth::hash_password("matkhau1"));
        before = restart_sign_in(client);
        // Exported before anything is planted, so the file itself holds no trace of zz.
        auto exported = client.send("GET", "/api/tools/export", {}, {{"authorization", "Bearer " + before}});
        ASSERT_EQ(exported.status, 200) << exported.body;

        auto superuser = server.db.settings;
        superuser.user = pg::kSuperuserRole;
        superuser.password = pg::read_trimmed(pg::pg_password_path(dir.path()));
        {
            auto su = db::Pool::open(superuser, db::PoolOptions{1, 1});
            // PostgreSQL searches pg_catalog first unless the path names it. Naming it last puts
            // zz ahead, so a plain now() in a new session finds zz.now().
            su->acquire().exec_script(
                "CREATE SCHEMA zz AUTHORIZATION mervane_owner;"
                "CREATE FUNCTION zz.now() RETURNS timestamptz LANGUAGE sql AS $$ SELECT pg_catalog.now() $$;"
                "ALTER DATABASE mervane SET search_path = public, zz, pg_catalog;");
        }
        // The boundary here must match the one in the content-type header. The line break before
        // the closing boundary belongs to the delimiter, not to the file.
        const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.zip\"\r\n"
                                 "Content-Type: application/zip\r\n\r\n" +
                                 exported.body + "\r\n--XyZ--\r\n";
        auto restored =
            client.send("POST", "/api/tools/restore", form,
                        {{"authorization", "Bearer " + before}, {"content-type", "multipart/form-data; boundary=XyZ"}});
        ASSERT_EQ(restored.status, 200) << restored.body;
        // This token was accepted for the restore request itself, so the 401 comes from what the
        // restore did.
        EXPECT_EQ(me_status(client, before), 401);
        auto conn = server.state.pool->acquire();
        EXPECT_EQ(conn.query_one("SELECT COUNT(*) FROM pg_namespace WHERE nspname = 'zz'").get<std::int64_t>(0), 0);
        // ALTER DATABASE ... SET is stored as a row here, keyed by the database's oid; a count of
        // 0 means no such setting is left, for one role or for all.
        EXPECT_EQ(conn.query_one("SELECT COUNT(*) FROM pg_db_role_setting s JOIN pg_database d"
                                 " ON d.oid = s.setdatabase WHERE d.datname = 'mervane'")
                      .get<std::int64_t>(0),
                  0);
        const auto after = restart_sign_in(client);
        EXPECT_EQ(me_status(client, after), 200) << after;
    }
    // The block above has to end first: a second start on a data directory still in use is
    // refused.
    auto server = start_server(test::whole_server_config(dir.path()));
    test::ServerStopped stop{server};
    test::InProcessClient client(*server.service);
    const auto again = restart_sign_in(client);
    EXPECT_EQ(me_status(client, again), 200) << again;
    // The refusal outlasts the process that ran the restore.
    EXPECT_EQ(me_status(client, before), 401);
}

}  // namespace
}  // namespace mervane::app
