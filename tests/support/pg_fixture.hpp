#pragma once
// The PostgreSQL cluster of a test binary: started once, on first use, in a
// temporary folder that is removed (and its server stopped) at exit. Every
// test gets its own database cloned from the template "tmpl":
//
//   auto pool = mervane::test::fresh_database("stock_transfers");
//   auto tx = pool->begin();
//
// A crashed test binary leaves no server behind (it dies with the binary) and
// its folder is removed by the next test binary that starts a cluster.
#include <filesystem>
#include <functional>
#include <memory>
#include <cstddef>
#include <string>

#include "platform/db/conn_settings.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::test {

// Runs once on "tmpl" (e.g. the migrations) before the first database is
// cloned. Must be set before the first fresh_database call.
void set_template_setup(std::function<void(db::Pool&)> setup);

// Starting the cluster fails from now on, with `why`: the unit tests' binary
// has none, and a test there that reaches for one says where it belongs.
void refuse_cluster(std::string why);

// A new database `name` ([a-z0-9_], up to 63 characters) cloned from tmpl,
// replacing one of that name, and a pool on it.
std::shared_ptr<db::Pool> fresh_database(const std::string& name);

// The test cluster's server log (its stdout and stderr).
std::filesystem::path cluster_log_file();

// Superuser settings of the test cluster, on database "postgres".
db::ConnSettings cluster_settings();
// Settings of the owner role (mervane_owner), on database "postgres": the
// role every pool of fresh_database and empty_database connects as, as the
// program's own pool does. It owns those databases and all in them.
db::ConnSettings owner_settings();
// A superuser pool on a database of the test cluster, for a test that needs
// a power the program never has (replica mode to skip the key checks).
std::shared_ptr<db::Pool> superuser_pool(const std::string& database, std::size_t max_connections = 2);

// Writes the test cluster's superuser password to <data_dir>/pg_password,
// where the program keeps its own: a restore reads it there to make and
// rename databases.
void write_superuser_password(const std::filesystem::path& data_dir);

// For start-up tests: the password of the seed cluster, a copy of the test
// cluster made right after initdb and never started.
std::string seed_password();
// Copies the seed cluster to <data_dir>/pgdata (owners and modes kept) and
// writes its password to pg_password, as a previous run would have left them.
void install_seed_cluster(const std::filesystem::path& data_dir);

// A fresh folder under /tmp, removed with its contents when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace mervane::test
