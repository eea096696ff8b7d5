/*
 * Rebuilds a database in three steps, each with a pool of its own: drop and create it over the
 * cluster's settings, hand it to the owner role from inside, then open the caller's pool as that
 * owner. The first two pools belong to their blocks and go out of scope before the last one opens.
 */
#include "tests/support/empty_database.hpp"

#include <chrono>
#include <stdexcept>

#include "platform/db/pool.hpp"
#include "platform/pg/owner_role.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::test {

std::shared_ptr<db::Pool> empty_database(const std::string& name, std::size_t max_connections) {
    // The name is spliced into SQL, where an identifier cannot be a bound parameter; Shop-1 would
    // throw at its S.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            throw std::invalid_argument("empty_database: bad database name \"" + name + "\"");
    auto settings = cluster_settings();
    {
        db::PoolOptions admin;
        admin.max_connections = 1;
        admin.min_connections = 1;
        auto pool = db::Pool::open(settings, admin);
        auto conn = pool->acquire();
        // FORCE ends sessions still connected to the old database, which would otherwise make the
        // drop fail.
        conn.exec("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
        conn.exec("CREATE DATABASE \"" + name + "\" TEMPLATE template0 OWNER " + pg::kOwnerRole);
    }
    {
        // As the program's start leaves its database: the schema too is the owner's.
        db::PoolOptions su;
        su.max_connections = 1;
        su.min_connections = 1;
        auto pool = db::Pool::open(settings.with_database(name), su);
        pg::hand_database_to_owner(*pool, pg::kOwnerRole);
    }
    db::PoolOptions o;
    o.max_connections = max_connections;
    o.min_connections = 1;
    o.acquire_timeout = std::chrono::seconds(10);
    return db::Pool::open(owner_settings().with_database(name), o);
}

}  // namespace mervane::test
