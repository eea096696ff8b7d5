#pragma once
// A list of labels kept in one setting text.
#include <string>
#include <string_view>
#include <vector>

namespace mervane::core {

// Labels separated by "|", ";" or line breaks, each trimmed, empty ones dropped.
std::vector<std::string> split_label_list(std::string_view text);

}  // namespace mervane::core
