#pragma once
// The audit trail's log target. Its failures are warnings here and never
// change the answer of the request they concern.
#include <spdlog/logger.h>

#include <memory>

namespace mervane::audit {

const std::shared_ptr<spdlog::logger>& audit_logger();

}  // namespace mervane::audit
