#pragma once
// Logging set-up and per-module loggers. One line per event on standard
// output: UTC time, level, target, message. Never log a password, token, key
// or hash.
#include <spdlog/logger.h>

#include <memory>
#include <string_view>

#include "platform/logging/log_filter.hpp"

namespace mervane::logging {

// Installs the process-wide filter and output from MERVANE_LOG and NO_COLOR.
// A second call keeps the first set-up (returns false).
bool init_from_env();
// Same, with explicit settings (tests, embedders).
bool init(Filter filter, bool colour);
// With an output of the caller's (tests keep their output quiet this way).
bool init_with_sink(Filter filter, spdlog::sink_ptr sink);

// The logger of a module path such as "mervane_desktop::server::router"; its
// level is set from the filter. Cheap after the first call per target.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace mervane::logging
