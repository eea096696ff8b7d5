/*
 * Creates the database layer's logger on the first call and shares that instance afterwards.
 */
#include "platform/db/db_log.hpp"

#include "platform/logging/log.hpp"

namespace mervane::db {

std::shared_ptr<spdlog::logger> logger() {
    static const auto instance = logging::logger("mervane_desktop::server::db::pool");
    return instance;
}

}  // namespace mervane::db
