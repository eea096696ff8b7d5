/*
 * Gives the backup code one shared logger, fetched on the first call.
 */
#include "ops/backup/backup_log.hpp"

#include "platform/logging/log.hpp"

namespace mervane::backup {

std::shared_ptr<spdlog::logger> logger() {
    static const auto instance = logging::logger("mervane_desktop::server::backup");
    return instance;
}

}  // namespace mervane::backup
