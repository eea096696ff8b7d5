#pragma once
// The interface's built files, compiled into the program (generated at build
// time from ui/dist), sorted by path in byte order.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mervane::http {

struct EmbeddedFile {
    std::string_view path;                  // relative, "/" separated, no leading "/"
    std::optional<uint64_t> last_modified;  // seconds since the epoch
    std::optional<uint64_t> created;
    std::array<unsigned char, 32> sha256{};
    std::string_view content;  // borrowed from the program image
};

const std::vector<EmbeddedFile>& embedded_files();

}  // namespace mervane::http
