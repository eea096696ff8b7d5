/*
 * Cuts a text at its separators in one pass and keeps the trimmed pieces that are not empty.
 */
#include "platform/core/label_list.hpp"

#include "platform/core/unicode_space.hpp"

namespace mervane::core {

std::vector<std::string> split_label_list(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The extra turn at text.size() closes the last label without reading past the end.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '|' || text[i] == ';' || text[i] == '\n' || text[i] == '\r') {
            std::string piece = trimmed(text.substr(start, i - start));
            if (!piece.empty()) out.push_back(std::move(piece));
            start = i + 1;
        }
    }
    return out;
}

}  // namespace mervane::core
