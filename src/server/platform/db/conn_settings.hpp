#pragma once
// Where a pool connects and how it treats its connections.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mervane::db {

// Start-up options of every session the program opens, its own pool's and
// its tools' (PGOPTIONS): the search path is "public" alone, whatever a
// database or role setting says, so pg_catalog is searched first
// (implicitly) and no other schema can shadow a system function or table.
// Naming pg_catalog in it would send unqualified CREATEs into pg_catalog.
inline constexpr const char* kPinnedSearchPathOption = "-c search_path=public";

struct ConnSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 5432;
    std::string user = "postgres";
    std::string password;
    std::string dbname = "postgres";

    // postgresql://user:password@host:port/dbname, for tools that take a URL.
    std::string url() const;
    ConnSettings with_database(std::string name) const;
};

struct PoolOptions {
    std::size_t max_connections = 10;
    // Opened at once by Pool::open; opening fails unless at least one connection
    // (and all of these) can be made.
    std::size_t min_connections = 2;
    // Waiting for a free connection, and each connect, give up after this.
    std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(600);
    std::chrono::milliseconds max_lifetime = std::chrono::seconds(1800);
    // Check a connection before it is handed out, so that one the server dropped
    // (restart, idle kill) is replaced instead of failing a request. The check is
    // a look at the socket (a closed or failed connection shows there at once, no
    // round trip); a connection idle longer than ping_after_idle also gets a real
    // round trip, for the drops a socket cannot show.
    bool test_before_acquire = true;
    std::chrono::milliseconds ping_after_idle = std::chrono::seconds(30);
    // How long a borrower keeps trying to connect, from its first failed
    // connect, while the connect-failure hook says the server is coming back.
    // Short on purpose: a till should get a clear error rather than hang.
    std::chrono::milliseconds recovery_wait = std::chrono::seconds(5);
};

}  // namespace mervane::db
