#pragma once
// The query of the audit log listing.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::audit_logs_api {

struct AuditLogQuery {
    std::optional<std::int64_t> from;  // at >= from (seconds)
    std::optional<std::int64_t> to;    // at <= to (seconds)
    std::optional<std::string> user_id;
    std::optional<std::string> entity_type;
    std::optional<std::string> action;
    std::optional<std::string> search;  // literal, case-insensitive
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
};
MERVANE_RECORD(AuditLogQuery, (from, to, user_id, entity_type, action, search, page, limit))

}  // namespace mervane::handlers::audit_logs_api
