/*
 * Gives a database role its login, its limits and the ownership of a database's content. The
 * password comes from a file in the data directory, ensure_owner_role puts it on the role,
 * reset_owner_settings clears stored settings, and hand_database_to_owner moves ownership in one
 * transaction. The role has to exist before the last two run, since their ALTER statements name
 * it. Statements are built either by the server's format(), which quotes names, or by joining
 * text, which is why the functions that take a role check its name first.
 */
#include "platform/pg/owner_role.hpp"

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/pg/folder_access.hpp"
#include "platform/pg/pg_password.hpp"

namespace mervane::pg {
namespace fs = std::filesystem;
namespace {

// The role's name goes into statement text below; only these characters may.
void check_role_name(const std::string& role) {
    // PostgreSQL cuts identifiers after 63 bytes, so a longer name would end up meaning another
    // role. Lower case matters too: the server folds unquoted names to lower case, so the same
    // text means the same role quoted or not.
    if (role.empty() || role.size() > 63) throw std::invalid_argument("bad role name");
    for (char c : role)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            throw std::invalid_argument("bad role name \"" + role + "\"");
}

// Owners are changed kind by kind. A table takes its indexes, row type and
// the sequences of its columns along; a sequence of a column cannot be given
// away by itself, so the lone sequences come after the tables. Objects of an
// extension stay with the extension.
std::string handover_sql(const std::string& role) {
    return R"SQL(
DO $handover$
DECLARE
    r record;
    owner_oid oid := (SELECT oid FROM pg_roles WHERE rolname = ')SQL" +
           role + R"SQL(');
    changed int := 0;
BEGIN
    FOR r IN SELECT c.oid::regclass AS name, c.relkind FROM pg_class c
              WHERE c.relnamespace = 'public'::regnamespace AND c.relowner <> owner_oid
                AND c.relkind IN ('r', 'p', 'v', 'm', 'f')
                AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass
                                   AND d.objid = c.oid AND d.deptype = 'e')
    LOOP
        EXECUTE format('ALTER %s %s OWNER TO %I',
                       CASE r.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW'
                                      WHEN 'f' THEN 'FOREIGN TABLE' ELSE 'TABLE' END,
                       r.name, ')SQL" +
           role + R"SQL(');
        changed := changed + 1;
    END LOOP;
    FOR r IN SELECT c.oid::regclass AS name FROM pg_class c
              WHERE c.relnamespace = 'public'::regnamespace AND c.relowner <> owner_oid AND c.relkind = 'S'
                AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass
                                   AND d.objid = c.oid AND d.deptype = 'e')
    LOOP
        EXECUTE format('ALTER SEQUENCE %s OWNER TO %I', r.name, ')SQL" +
           role + R"SQL(');
        changed := changed + 1;
    END LOOP;
    FOR r IN SELECT p.oid::regprocedure AS name, p.prokind FROM pg_proc p
              WHERE p.pronamespace = 'public'::regnamespace AND p.proowner <> owner_oid
                AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass
                                   AND d.objid = p.oid AND d.deptype = 'e')
    LOOP
        EXECUTE format('ALTER %s %s OWNER TO %I',
                       CASE r.prokind WHEN 'a' THEN 'AGGREGATE' WHEN 'p' THEN 'PROCEDURE' ELSE 'FUNCTION' END,
                       r.name, ')SQL" +
           role + R"SQL(');
        changed := changed + 1;
    END LOOP;
    FOR r IN SELECT t.oid::regtype AS name, t.typtype FROM pg_type t
              WHERE t.typnamespace = 'public'::regnamespace AND t.typowner <> owner_oid
                AND (t.typtype IN ('e', 'd', 'r')
                     OR (t.typtype = 'c' AND (SELECT c.relkind FROM pg_class c WHERE c.oid = t.typrelid) = 'c'))
                AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_type'::regclass
                                   AND d.objid = t.oid AND d.deptype = 'e')
    LOOP
        EXECUTE format('ALTER %s %s OWNER TO %I', CASE r.typtype WHEN 'd' THEN 'DOMAIN' ELSE 'TYPE' END,
                       r.name, ')SQL" +
           role + R"SQL(');
        changed := changed + 1;
    END LOOP;
    FOR r IN SELECT m.oid FROM pg_largeobject_metadata m WHERE m.lomowner <> owner_oid
    LOOP
        EXECUTE format('ALTER LARGE OBJECT %s OWNER TO %I', r.oid, ')SQL" +
           role + R"SQL(');
        changed := changed + 1;
    END LOOP;
    PERFORM set_config('mervane.handover_changed', changed::text, true);
END
$handover$;
)SQL";
}

}  // namespace

fs::path pg_owner_password_path(const fs::path& data_dir) { return data_dir / "pg_owner_password"; }

std::string load_or_create_owner_password(const fs::path& data_dir) {
    const auto path = pg_owner_password_path(data_dir);
    std::error_code ec;
    // With the error code passed in, a failed look counts as a missing file and leads to a new
    // password. That is affordable here because ensure_owner_role sets whatever password it is
    // given on the role; load_or_create_pg_password is stricter.
    if (fs::exists(path, ec)) {
        std::string text;
        try {
            text = read_trimmed(path);
        } catch (...) {
            core::rethrow_with_context("Failed to read pg_owner_password file");
        }
        // Empty content, or white space alone, falls through to a new password; a file that exists
        // but fails to read throws above and is not replaced.
        if (!text.empty()) return text;
    }
    auto password = generate_pg_password();
    try {
        write_secret_file(path, password, kPrivateFileMode);
    } catch (...) {
        core::rethrow_with_context("Failed to write pg_owner_password file");
    }
    return password;
}

// One statement text serves both cases: the first word is CREATE for a new role and ALTER for an
// existing one. Because ALTER states every attribute and the password again, a role that was given
// more powers in between loses them on the next run.
void ensure_owner_role(db::Pool& superuser, const std::string& role, const std::string& password) {
    check_role_name(role);
    auto conn = superuser.acquire();
    const bool exists = conn.query_one("SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1)", role).get<bool>(0);
    // The server quotes the name and the password itself.
    const auto statement =
        conn.query_one("SELECT format('%s ROLE %I WITH LOGIN NOSUPERUSER NOCREATEROLE NOCREATEDB NOREPLICATION "
                       "NOBYPASSRLS INHERIT CONNECTION LIMIT -1 PASSWORD %L', $1::text, $2::text, $3::text)",
                       std::string(exists ? "ALTER" : "CREATE"), role, password)
            .get<std::string>(0);
    conn.exec(statement);
    // Membership would bring the powers of another role along: of the
    // superuser's, or of pg_execute_server_program, pg_read_server_files and
    // pg_write_server_files above all.
    auto granted =
        conn.query("SELECT format('REVOKE %I FROM %I', g.rolname, $1::text) FROM pg_auth_members m "
                   "JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles u ON u.oid = m.member WHERE u.rolname = $1",
                   role);
    // One statement per membership, for example REVOKE pg_read_server_files FROM mervane_owner.
    for (const auto& row : granted) conn.exec(row.get<std::string>(0));
}

void reset_owner_settings(db::Conn& conn, const std::string& role, const std::string& database) {
    check_role_name(role);
    // ALTER DATABASE and IN DATABASE fail on a name that does not exist, so without the database
    // only the role-wide reset runs.
    const bool has_database =
        conn.query_one("SELECT EXISTS (SELECT 1 FROM pg_database WHERE datname = $1)", database).get<bool>(0);
    std::vector<std::string> statements = {"SELECT format('ALTER ROLE %I RESET ALL', $1::text, $2::text)"};
    if (has_database) {
        statements.push_back("SELECT format('ALTER ROLE %I IN DATABASE %I RESET ALL', $1::text, $2::text)");
        statements.push_back("SELECT format('ALTER DATABASE %I RESET ALL', $2::text, $1::text)");
        statements.push_back(
            "SELECT format('ALTER DATABASE %I WITH ALLOW_CONNECTIONS true CONNECTION LIMIT -1 IS_TEMPLATE false', "
            "$2::text, $1::text)");
    }
    // The server quotes the names itself.
    for (const auto& make : statements) conn.exec(conn.query_one(make, role, database).get<std::string>(0));
}

// The pool's connection decides which database is handed over, as the queries ask for
// current_database(). Order matters: database, then schema, then the objects inside. Since all of
// it is one transaction, other sessions see either the former owners or the new ones, not a
// mixture.
int hand_database_to_owner(db::Pool& superuser_on_database, const std::string& role) {
    check_role_name(role);
    auto tx = superuser_on_database.begin();
    // Names come out schema-qualified, whatever the database's own path says.
    tx.exec("SET LOCAL search_path = pg_catalog");
    int changed = 0;
    auto db_owner = tx.query_one("SELECT pg_get_userbyid(datdba)::text, current_database()::text FROM pg_database "
                                 "WHERE datname = current_database()");
    // Comparing first keeps the count honest: an ALTER to the same owner would succeed and still
    // be counted as a change.
    if (db_owner.get<std::string>(0) != role) {
        tx.exec(tx.query_one("SELECT format('ALTER DATABASE %I OWNER TO %I', $1::text, $2::text)",
                             db_owner.get<std::string>(1), role)
                    .get<std::string>(0));
        ++changed;
    }
    auto schema_owner =
        tx.query_opt("SELECT pg_get_userbyid(nspowner)::text FROM pg_namespace WHERE nspname = 'public'");
    // The schema has to exist before handover_sql runs, because its casts of 'public' to
    // regnamespace raise an error for an unknown schema. A database whose public schema was
    // dropped gets a new one, already owned by the role.
    if (!schema_owner) {
        tx.exec("CREATE SCHEMA public AUTHORIZATION " + role);
        ++changed;
    } else if (schema_owner->get<std::string>(0) != role) {
        // The role is joined in unquoted here and in CREATE SCHEMA above; check_role_name at the
        // top is what permits that.
        tx.exec("ALTER SCHEMA public OWNER TO " + role);
        ++changed;
    }
    tx.exec_script(handover_sql(role));
    // Has to come before the commit, which discards the transaction-local setting. If the
    // database, the schema and five tables changed hands, the result is 1 + 1 + 5 = 7.
    changed += std::stoi(tx.query_one("SELECT current_setting('mervane.handover_changed')").get<std::string>(0));
    tx.commit();
    return changed;
}

}  // namespace mervane::pg
