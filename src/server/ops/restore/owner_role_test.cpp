// The owner role the program works as: what it may not do, and the move of an
// installation of an earlier release (everything the superuser's) over to it
// at start, keeping the data, once and again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <boost/json.hpp>

#include "migrations/run_migrations.hpp"
#include "ops/restore/pg_tools.hpp"
#include "ops/restore/restore_engine.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/pg/cluster.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/pg/owner_role.hpp"
#include "platform/pg/pg_log.hpp"
#include "platform/pg/pg_password.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::restore {
namespace {

using namespace mervane::pg;

namespace fs = std::filesystem;

std::int64_t count(db::Pool& pool, const std::string& sql) {
    return pool.acquire().query_one(sql).get<std::int64_t>(0);
}

// Objects of the public schema (and the schema and database) that are not the
// owner role's, an extension's own left out.
constexpr const char* kForeignObjects =
    "SELECT (SELECT COUNT(*) FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace"
    "          AND c.relowner <> COALESCE((SELECT oid FROM pg_roles WHERE rolname = 'mervane_owner'), 0)"
    "          AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.objid = c.oid AND d.deptype = 'e'))"
    "     + (SELECT COUNT(*) FROM pg_proc p WHERE p.pronamespace = 'public'::regnamespace"
    "          AND p.proowner <> COALESCE((SELECT oid FROM pg_roles WHERE rolname = 'mervane_owner'), 0)"
    "          AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.objid = p.oid AND d.deptype = 'e'))"
    "     + (SELECT COUNT(*) FROM pg_namespace WHERE nspname = 'public' AND pg_get_userbyid(nspowner) <> "
    "'mervane_owner')"
    "     + (SELECT COUNT(*) FROM pg_database WHERE datname = current_database()"
    "          AND pg_get_userbyid(datdba) <> 'mervane_owner')";

// What the role of every program pool is, and what it may not do.
void expect_powerless_owner(db::Pool& pool, const fs::path& outside) {
    auto conn = pool.acquire();
    EXPECT_EQ(conn.query_one("SELECT current_user::text").get<std::string>(0), "mervane_owner");
    EXPECT_EQ(conn.query_one("SELECT rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls "
                             "OR NOT rolcanlogin FROM pg_roles WHERE rolname = current_user")
                  .get<bool>(0),
              false);
    EXPECT_EQ(conn.query_one("SELECT COUNT(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member "
                             "WHERE r.rolname = current_user")
                  .get<std::int64_t>(0),
              0);
    for (const char* builtin : {"pg_execute_server_program", "pg_read_server_files", "pg_write_server_files"})
        EXPECT_FALSE(conn.query_one("SELECT pg_has_role(current_user, $1, 'USAGE')", std::string(builtin)).get<bool>(0))
            << builtin;
    const std::string file = (outside / "pwned").string();
    const std::string refused[] = {
        "COPY (SELECT 'x') TO PROGRAM 'id > " + file + "'",
        "COPY (SELECT 'x') TO '" + file + "'",
        "COPY local_users FROM PROGRAM 'id'",
        "COPY local_users FROM '/etc/passwd'",
        "SELECT lo_export(lo_from_bytea(0, 'x'), '" + file + "')",
        "SELECT lo_import('/etc/passwd')",
        "SELECT pg_read_file('/etc/passwd')",
        "CREATE ROLE evil SUPERUSER LOGIN",
        "ALTER ROLE mervane_owner SUPERUSER",
        "GRANT pg_execute_server_program TO mervane_owner",
        "ALTER SYSTEM SET work_mem = '1GB'",
        "CREATE DATABASE evil",
        "SET session_replication_role = replica",
    };
    for (const auto& sql : refused) {
        SCOPED_TRACE(sql);
        auto tx = pool.begin();
        EXPECT_ANY_THROW(tx.exec(sql));
    }
    EXPECT_FALSE(fs::exists(outside / "pwned"));
    EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM pg_roles WHERE rolname = 'evil'"), 0);
}

TEST(OwnerRole, TheTestPoolsAreTheOwnerRoleAndItCannotReachBeyondItsDatabase) {
    test::TempDir outside;
    auto pool = test::fresh_database("owner_role_powers");
    expect_powerless_owner(*pool, outside.path());
    EXPECT_EQ(count(*pool, kForeignObjects), 0);
}

// An installation of an earlier release: the database, its schema (made anew
// by a restore) and everything the migrations made belong to the superuser,
// and no owner role exists yet.
struct LegacyInstallation {
    LegacyInstallation() {
        test::install_seed_cluster(dir.path());
        auto run_as = postgres_run_as();
        auto bin = find_pg_binaries(run_as, std::chrono::seconds(60));
        auto paths = ClusterPaths::in(dir.path());
        prepare_cluster_access(paths, run_as);
        ServerOptions o;
        o.port = *pick_free_port();
        o.timeout = std::chrono::seconds(60);
        o.death_signal = SIGQUIT;
        auto server = start_postgres(bin, paths, run_as, o);
        db::ConnSettings su;
        su.port = o.port;
        su.password = test::seed_password();
        {
            auto maintenance = db::Pool::open(su, db::PoolOptions{1, 1});
            maintenance->acquire().exec("CREATE DATABASE mervane");
        }
        {
            auto pool = db::Pool::open(su.with_database("mervane"), db::PoolOptions{2, 1});
            pool->acquire().exec_script("DROP SCHEMA public CASCADE; CREATE SCHEMA public;");
            migrations::run_migrations(*pool);
            pool->acquire().exec_script(
                "INSERT INTO local_users (id, username, password_hash, full_name, created_at)"
                " VALUES ('u9', 'cu', '$argon2id$x', 'Người cũ', 1);"
                "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p9', 'SP9', 'Cà phê', 1, 1);"
                "CREATE SEQUENCE legacy_counter;"
                "CREATE VIEW legacy_view AS SELECT code FROM products;"
                "CREATE TYPE legacy_mood AS ENUM ('vui', 'buồn');"
                "CREATE DOMAIN legacy_money AS numeric CHECK (VALUE >= 0);"
                "CREATE FUNCTION legacy_fn(integer) RETURNS integer LANGUAGE sql AS 'SELECT $1 + 1';"
                "SELECT lo_from_bytea(0, 'old large object');");
            legacy_objects = count(*pool, kForeignObjects);
        }
        server.stop();
    }
    test::TempDir dir;
    std::int64_t legacy_objects = 0;
};

StartOptions migrating() {
    StartOptions o;
    o.hold_lock_after_failure = false;
    o.tool_timeout = std::chrono::seconds(60);
    o.migrate = migrations::run_migrations;
    return o;
}

TEST(OwnerRole, AnEarlierInstallationIsMovedOverAtStartKeepingItsDataAndRestoresAsTheOwner) {
    LegacyInstallation legacy;
    ASSERT_GT(legacy.legacy_objects, 10);
    test::TempDir outside;
    test::ScopedEnv env("MERVANE_DATA_DIR", legacy.dir.path().string());
    std::string owner_password;
    {
        test::LogCapture log(logger());
        auto db = start_embedded_database(legacy.dir.path(), {}, migrating());
        EXPECT_TRUE(log.mentions("objects of the mervane database to the mervane_owner role"));
        EXPECT_EQ(db.settings.user, "mervane_owner");
        auto& pool = *db.pool;
        expect_powerless_owner(pool, outside.path());
        EXPECT_EQ(count(pool, kForeignObjects), 0);
        EXPECT_EQ(pool.acquire().query_one("SELECT full_name FROM local_users WHERE id = 'u9'").get<std::string>(0),
                  "Người cũ");
        EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM pg_largeobject_metadata WHERE pg_get_userbyid(lomowner) <> "
                              "'mervane_owner'"),
                  0);
        // Its own now: changed, extended, dropped.
        pool.acquire().exec_script(
            "UPDATE products SET name = 'Trà' WHERE id = 'p9';"
            "CREATE INDEX owner_made ON products (name);"
            "ALTER TABLE products ADD COLUMN owner_note text; ALTER TABLE products DROP COLUMN owner_note;"
            "DROP VIEW legacy_view; SELECT nextval('legacy_counter'); SELECT legacy_fn(1);");
        EXPECT_EQ(pool.acquire().query_one("SELECT unaccent('Cà phê')").get<std::string>(0), "Ca phe");

        const auto password_file = pg_owner_password_path(legacy.dir.path());
        struct stat st {};
        ASSERT_EQ(::stat(password_file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        owner_password = read_trimmed(password_file);
        EXPECT_EQ(owner_password, db.settings.password);
        EXPECT_EQ(owner_password.size(), 32u);
        EXPECT_NE(owner_password, read_trimmed(pg_password_path(legacy.dir.path())));

        // A backup of it loads back as the owner role, the extension the
        // superuser once made included. (Large objects are the owner's now,
        // but no backup may carry one: the program keeps none.)
        pool.acquire().query("SELECT lo_unlink(oid) FROM pg_largeobject_metadata");
        // Nor a type or a function the migrations do not define: a restore
        // refuses them.
        pool.acquire().exec_script(
            "DROP TYPE legacy_mood; DROP DOMAIN legacy_money; DROP FUNCTION legacy_fn(integer);");
        auto dump = restore::dump_database(pool);
        auto done = restore::restore_backup_file(pool, dump, {}, restore::owner_hooks());
        EXPECT_TRUE(done.at("data").at("restored").as_bool());
        EXPECT_EQ(pool.acquire().query_one("SELECT name FROM products WHERE id = 'p9'").get<std::string>(0), "Trà");
        EXPECT_EQ(pool.acquire().query_one("SELECT unaccent('Cà phê')").get<std::string>(0), "Ca phe");
        EXPECT_EQ(count(pool, kForeignObjects), 0);
        db.stop();
    }
    {
        // Again: nothing left to move, the same password, the data there.
        test::LogCapture log(logger());
        auto db = start_embedded_database(legacy.dir.path(), {}, migrating());
        EXPECT_FALSE(log.mentions("objects of the mervane database to the mervane_owner role"));
        EXPECT_EQ(db.settings.password, owner_password);
        EXPECT_EQ(db.pool->acquire().query_one("SELECT name FROM products WHERE id = 'p9'").get<std::string>(0), "Trà");
        EXPECT_EQ(count(*db.pool, kForeignObjects), 0);
        db.stop();
    }
    {
        // A lost password file: a new password, given to the role at start.
        fs::remove(pg_owner_password_path(legacy.dir.path()));
        auto db = start_embedded_database(legacy.dir.path(), {}, migrating());
        EXPECT_NE(db.settings.password, owner_password);
        EXPECT_EQ(count(*db.pool, "SELECT COUNT(*) FROM local_users WHERE id = 'u9'"), 1);
        db.stop();
    }
}

// Settings left on the role or the database (by a restore of an earlier
// release, or by anyone with the role's rights) would outlive whoever left
// them: a read-only default stopped the migrations, a search path naming a
// planted schema made them build an empty user table there, a changed
// password kept the pool out. Each start puts the program's own back first.
TEST(OwnerRole, SettingsLeftOnTheRoleOrTheDatabaseAreGoneAtTheNextStart) {
    test::TempDir dir;
    test::ScopedEnv env("MERVANE_DATA_DIR", dir.path().string());
    db::ConnSettings superuser;
    {
        auto db = start_embedded_database(dir.path(), {}, migrating());
        db.pool->acquire().exec("INSERT INTO local_users (id, username, password_hash, full_name, created_at)"
                                " VALUES ('u1', 'chu', '$argon2id$x', 'Chủ', 1)");
        superuser = db.settings;
        superuser.user = kSuperuserRole;
        superuser.password = read_trimmed(pg_password_path(dir.path()));
        auto su = db::Pool::open(superuser.with_database("mervane"), db::PoolOptions{1, 1});
        su->acquire().exec_script("CREATE SCHEMA zz AUTHORIZATION mervane_owner;"
                                  "ALTER DATABASE mervane SET default_transaction_read_only = on;"
                                  "ALTER DATABASE mervane SET search_path = zz, public;"
                                  "ALTER ROLE mervane_owner SET search_path = zz;"
                                  "ALTER ROLE mervane_owner IN DATABASE mervane SET statement_timeout = '1ms';"
                                  "ALTER ROLE mervane_owner PASSWORD 'x';");
        su.reset();
        db.stop();
    }
    auto db = start_embedded_database(dir.path(), {}, migrating());
    auto conn = db.pool->acquire();
    EXPECT_EQ(conn.query_one("SELECT current_schemas(true)::text").get<std::string>(0), "{pg_catalog,public}");
    EXPECT_EQ(
        conn.query_one("SELECT COUNT(*) FROM pg_db_role_setting s LEFT JOIN pg_database d ON d.oid = s.setdatabase"
                       " LEFT JOIN pg_roles r ON r.oid = s.setrole"
                       " WHERE d.datname = 'mervane' OR r.rolname = 'mervane_owner'")
            .get<std::int64_t>(0),
        0);
    conn.exec("UPDATE local_users SET full_name = 'Chủ cửa hàng' WHERE id = 'u1'");
    // The migrations built nothing in the planted schema.
    EXPECT_EQ(conn.query_one("SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'zz'").get<std::int64_t>(0), 0);
    EXPECT_EQ(conn.query_one("SELECT full_name FROM public.local_users WHERE id = 'u1'").get<std::string>(0),
              "Chủ cửa hàng");
    db.stop();
}

}  // namespace
}  // namespace mervane::restore
