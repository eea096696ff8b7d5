#pragma once
// What the audit log reads from a request before it runs: whether it is
// recorded at all, which resource and record the path names, and the action.
// Pure functions of the request line, its headers and the route declaration
// the router matched.
#include <optional>
#include <string>
#include <string_view>

#include "people/audit/audit_entities.hpp"
#include "people/route_table/route_table.hpp"
#include "platform/http/message.hpp"

namespace mervane::audit {

inline constexpr std::size_t kRequestBodyLimit = 65'536;
inline constexpr std::size_t kResponseBodyLimit = 2'097'152;

// Successful writes to the API are recorded; sign-in traffic, health,
// heartbeats, previews and the audit log itself are not.
bool is_recorded_request(const http::Request& req);

// The resource a path names and what follows it.
struct AuditTarget {
    const AuditEntity* entity = nullptr;   // none: a resource outside the table
    std::string entity_label;              // the row's label, else the raw first segment
    std::optional<std::string> entity_id;  // the record id, for a resource with a table
    std::string rest;                      // the segments after resource (and id), joined by "/"
};
AuditTarget resolve_audit_target(std::string_view path);

// Whether the request's JSON body names its record, as its path's
// declaration says.
route_table::AuditFromBody audit_from_body(const http::Request& req);

// "create", "update", "delete" or "other".
std::string_view audit_action(const http::Request& req, const AuditTarget& target);

// A header value that counts: visible ASCII (0x20..0x7E) and tabs only.
std::optional<std::string_view> counted_header(const http::Request& req, std::string_view name);

// The value counts and, lower-cased, begins with "application/json".
bool is_json_content_type(std::optional<std::string_view> value);

// The two routes whose JSON body names the record: only for them, and only
// when the declared length is a plain decimal within the request limit.
bool wants_request_body(const http::Request& req);

}  // namespace mervane::audit
