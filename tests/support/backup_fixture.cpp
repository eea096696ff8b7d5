/*
 * Fills a database with known rows, dumps it, loads a dump file and reduces tables to checksums,
 * so that a copy can be compared with its source. Seeding and checksums use the caller's pool; the
 * dump and the load run PostgreSQL client programs with the owner's settings and need only a
 * database name.
 */
#include "tests/support/backup_fixture.hpp"

#include <stdexcept>

#include "ops/backup/pg_dump.hpp"
#include "platform/db/pool.hpp"
#include "platform/pg/child_process.hpp"
#include "platform/pg/cluster.hpp"
#include "tests/support/pg_fixture.hpp"

extern char** environ;

namespace mervane::test {

void seed_backup_rows(db::Pool& pool) {
    auto tx = pool.begin();
    // The value of shop_note is the text jwt_secret, so a search for that word finds two rows
    // here, while only one has it as its key.
    tx.exec_script(
        "INSERT INTO local_users (id, username, password_hash, full_name, created_at) "
        "VALUES ('u1', 'chu', '$argon2id$x', 'Chủ cửa hàng', 1);"
        "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'SP01', 'Cà phê\tđặc biệt', 1, 1);"
        "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho chính', 1, 1);"
        "INSERT INTO app_config (key, value, updated_at) VALUES ('jwt_secret', repeat('ab', 32), 1), "
        "('shop_note', 'jwt_secret', 1) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value;"
        "INSERT INTO local_sessions (id, user_id, refresh_token_hash, expires_at, created_at) "
        "VALUES ('s1', 'u1', 'h1', 9, 1), ('s2', 'u1', 'h2', 9, 1);");
    tx.commit();
}

std::string dump_test_database(const std::string& name) {
    auto s = owner_settings();
    return backup::run_pg_dump(pg::pg_bin_dir() / "pg_dump", std::to_string(s.port), s.user, s.password, name);
}

void psql_load(const std::string& database, const std::filesystem::path& file) {
    auto s = owner_settings();
    pg::ChildCommand c;
    c.program = pg::pg_bin_dir() / "psql";
    // Without ON_ERROR_STOP psql carries on after a failed statement and still exits with 0; -X
    // keeps a personal psqlrc out.
    c.args = {"-X", "-q",   "-v", "ON_ERROR_STOP=1", "-h", s.host,       "-p", std::to_string(s.port),
              "-U", s.user, "-d", database,          "-f", file.string()};
    for (char** e = environ; *e; ++e) c.env.emplace_back(*e);
    c.env.push_back("PGPASSWORD=" + s.password);
    auto r = pg::run_tool(c, std::chrono::minutes(5));
    if (!r.succeeded()) throw std::runtime_error("psql failed: " + r.output);
}

std::map<std::string, std::string> table_checksums(db::Pool& pool) {
    auto conn = pool.acquire();
    std::map<std::string, std::string> sums;
    auto tables = conn.query("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename");
    for (const auto& row : tables) {
        auto name = row.get<std::string>(0);
        // Sorting by row text makes the sum independent of storage order; an empty table gives
        // NULL, which becomes an empty string.
        auto sum = conn.query_one("SELECT COALESCE(md5(string_agg(t::text, '|' ORDER BY t::text)), '') FROM public.\"" +
                                  name + "\" t");
        sums[name] = sum.get<std::string>(0);
    }
    return sums;
}

}  // namespace mervane::test
