#pragma once
// Logger of the embedded cluster (target "mervane::pg").
#include <spdlog/logger.h>

#include <memory>

namespace mervane::pg {
std::shared_ptr<spdlog::logger> logger();
}
