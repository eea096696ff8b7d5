#include "platform/db/side_read.hpp"

#include <algorithm>
#include <string_view>

#include "platform/db/result.hpp"

namespace mervane::db {
namespace {

bool plain_snapshot_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-';
    });
}

}  // namespace

std::optional<std::string> export_snapshot(Session& tx) {
    std::string name = tx.query_one("SELECT pg_export_snapshot()").get<std::string>(0);
    if (!plain_snapshot_name(name)) return std::nullopt;
    return name;
}

}  // namespace mervane::db
