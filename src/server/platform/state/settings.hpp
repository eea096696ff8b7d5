#pragma once
// Installation settings read from the environment.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::state {

// MERVANE_HTTP_PORT: 1..65535, default 44000. Nothing for a value that is not
// a port, so the program can refuse to start rather than listen elsewhere.
std::optional<uint16_t> http_port_from(const char* value);

}  // namespace mervane::state
