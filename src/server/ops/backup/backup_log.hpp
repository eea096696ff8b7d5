#pragma once
// Logger of the backup files and settings (target "mervane_desktop::server::backup").
#include <spdlog/logger.h>

#include <memory>

namespace mervane::backup {
std::shared_ptr<spdlog::logger> logger();
}
