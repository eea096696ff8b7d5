/*
 * Looks the logger up on the first call and returns that same one afterwards.
 */
#include "people/audit/audit_logger.hpp"

#include "platform/logging/log.hpp"

namespace mervane::audit {

const std::shared_ptr<spdlog::logger>& audit_logger() {
    static auto lg = logging::logger("mervane_desktop::server::audit");
    return lg;
}

}  // namespace mervane::audit
