#pragma once
// What every handler and layer receives: the connection pool and the
// token-signing key. Built once by the server start and never changed after.
#include <memory>
#include <vector>

namespace mervane::db {
class Pool;
}

namespace mervane::app {

struct AppState {
    std::shared_ptr<db::Pool> pool;
    std::shared_ptr<const std::vector<unsigned char>> jwt_key;  // 32 raw bytes
};

}  // namespace mervane::app
