#pragma once
// The one JSON string escaper: compact UTF-8, letters outside ASCII as they are,
// quotes, backslashes and control characters escaped.
#include <string>
#include <string_view>

namespace mervane::core {

void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

}  // namespace mervane::core
