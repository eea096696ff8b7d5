/*
 * Fetches a logger by name on the first call and keeps it for later ones.
 */
#include "platform/pg/pg_log.hpp"

#include "platform/logging/log.hpp"

namespace mervane::pg {

std::shared_ptr<spdlog::logger> logger() {
    static const auto instance = logging::logger("mervane_desktop::server::db");
    return instance;
}

}  // namespace mervane::pg
