// The test binary keeps the default filter (so level decisions are the
// program's own) but sends the lines nowhere; tests that check log events add
// a sink of their own. MERVANE_TEST_LOG=1 shows them on standard output.
#include <spdlog/sinks/null_sink.h>

#include <cstdlib>

#include "platform/logging/log.hpp"

namespace {
const bool quiet = [] {
    using namespace mervane::logging;
    if (const char* v = std::getenv("MERVANE_TEST_LOG"); v && *v) return init(Filter::defaults(), false);
    return init_with_sink(Filter::defaults(), std::make_shared<spdlog::sinks::null_sink_mt>());
}();
}  // namespace
