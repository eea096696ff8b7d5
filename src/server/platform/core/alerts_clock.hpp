#pragma once
// The wall clock of the report, alert and commission routes, in whole Unix
// seconds (UTC).
#include <chrono>
#include <cstdint>

namespace mervane::core {

inline std::int64_t unix_now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace mervane::core
