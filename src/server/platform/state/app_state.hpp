#pragma once
// What every handler and layer receives: the connection pool, the
// token-signing key and the port the server listens on. Built once by the
// server start and never changed after (the port is filled in once bound;
// the key is replaced in place by a restore, for every copy at once).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/state/signing_key.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::state {

struct AppState {
    std::shared_ptr<db::Pool> pool;
    SigningKeyHandle jwt_key;  // 32 raw bytes
    // The listener's bound port, shared by every copy of the state; empty or
    // 0 where no listener runs (the in-process test router).
    std::shared_ptr<std::atomic<std::uint16_t>> http_port = nullptr;
};

}  // namespace mervane::state
