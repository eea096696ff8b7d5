#include "platform/db/side_read.hpp"

#include <algorithm>

namespace mervane::db {

bool plain_snapshot_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-';
    });
}

}  // namespace mervane::db
