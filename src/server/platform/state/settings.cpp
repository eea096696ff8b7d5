/*
 * Turns a port setting's text into a port number, or nothing when malformed.
 */
#include "platform/state/settings.hpp"

#include <charconv>

namespace mervane::state {

std::optional<uint16_t> http_port_from(const char* value) {
    if (value == nullptr || *value == '\0') return 44000;
    std::string_view s(value);
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // "80x" parses as 80 but stops early, so it is refused.
    if (ec != std::errc() || p != s.data() + s.size() || v == 0 || v > 65535) return std::nullopt;
    return static_cast<uint16_t>(v);
}

}  // namespace mervane::state
