#pragma once
// A database of the test cluster that holds nothing of ours (created from
// template0, not from the migrated template): for tests of the migration run
// itself and of databases left by older releases.
#include <cstddef>
#include <memory>
#include <string>

namespace mervane::db {
class Pool;
}

namespace mervane::test {

// Replaces a database of that name ([a-z0-9_]); the pool holds at most
// `max_connections`.
std::shared_ptr<db::Pool> empty_database(const std::string& name, std::size_t max_connections = 2);

}  // namespace mervane::test
