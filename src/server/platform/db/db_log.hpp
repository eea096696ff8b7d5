#pragma once
// Logger of the database layer (target "mervane::db").
#include <spdlog/logger.h>

#include <memory>

namespace mervane::db {
std::shared_ptr<spdlog::logger> logger();
}
