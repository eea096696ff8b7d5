/*
 * Reads a request's method, path, headers and matched route to decide whether it is audited, what
 * it acts on and which action name it gets. resolve_audit_target splits the path and looks its
 * first segment up among the audit entities; audit_action takes that target, because one method
 * stands for different actions on a collection, a record or a sub-path. What a route declares is
 * reached through matched_path_route, so is_recorded_request, audit_from_body, audit_action and
 * wants_request_body expect a request that has already been matched to its route.
 */
#include "people/audit/request_facts.hpp"

#include <cstdint>
#include <vector>

namespace mervane::audit {
namespace {

bool is_write_method(std::string_view m) { return m == "POST" || m == "PUT" || m == "DELETE" || m == "PATCH"; }

// The segments are views into the caller's path, which must outlive them. Empty ones are dropped,
// so "/api/customers//c1/" gives "customers" and "c1".
std::vector<std::string_view> api_segments(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.starts_with("/api/")) return out;
    path.remove_prefix(5);
    for (std::size_t start = 0; start <= path.size();) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        // After the last segment end equals path.size(), so start passes the size and the loop
        // stops.
        start = end + 1;
    }
    return out;
}

std::string join_from(const std::vector<std::string_view>& segs, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < segs.size(); ++i) {
        if (i > from) out += '/';
        out += segs[i];
    }
    return out;
}

// Unsigned decimal, one optional leading "+", no overflow.
std::optional<std::uint64_t> declared_length(std::string_view v) {
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        // An overflow refuses the value; wrapping could turn a huge length into a small one that
        // passes the limit.
        if (__builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, static_cast<unsigned>(c - '0'), &n))
            return std::nullopt;
    }
    return n;
}

}  // namespace

// A route's audit facts hold for every method of its path.
route_table::AuditFromBody audit_from_body(const http::Request& req) {
    const auto* route = route_table::matched_path_route(req);
    return route ? route->audit.from_body : route_table::AuditFromBody::no;
}

bool is_recorded_request(const http::Request& req) {
    const std::string_view method = req.method, path = req.path;
    if (!is_write_method(method)) return false;
    if (path.size() < 5 || !path.starts_with("/api/")) return false;
    if (const auto* route = route_table::matched_path_route(req); route && route->audit.unrecorded) return false;
    // This matches anywhere in the path, while "/preview" needs its slash:
    // "/api/tools/cost-recalc-preview" is still recorded.
    if (path.find("heartbeat") != std::string_view::npos) return false;
    if (path.find("/preview") != std::string_view::npos) return false;
    return !path.starts_with("/api/audit-logs");
}

AuditTarget resolve_audit_target(std::string_view path) {
    auto segs = api_segments(path);
    AuditTarget t;
    std::size_t next = 1;
    // Tested before the single-segment lookup, because "settings" alone is a resource of its own
    // and would otherwise claim this path.
    if (segs.size() >= 2 && segs[0] == "settings" && segs[1] == "system") {
        t.entity = &system_settings_entity();
        next = 2;
    } else if (!segs.empty()) {
        t.entity = find_audit_entity(segs[0]);
    }
    // An unknown resource gets no id: "/api/widgets/w1/go" keeps "widgets" as label and "w1/go" as
    // rest.
    if (!t.entity) {
        if (!segs.empty()) t.entity_label = std::string(segs[0]);
        t.rest = join_from(segs, 1);
        return t;
    }
    t.entity_label = std::string(t.entity->label);
    // In the id position "import" is an operation on the collection, so it stays in rest and no
    // record id is set.
    const bool import = next < segs.size() && segs[next] == "import";
    if (t.entity->has_table() && !import && next < segs.size()) {
        t.entity_id = std::string(segs[next]);
        t.rest = join_from(segs, next + 1);
    } else {
        t.rest = join_from(segs, next);
    }
    return t;
}

std::string_view audit_action(const http::Request& req, const AuditTarget& t) {
    const std::string_view method = req.method;
    if (method == "PUT" || method == "PATCH") return "update";
    // Deleting below a record changes that record: DELETE on "products/p1/units/u1" is an update
    // of p1.
    if (method == "DELETE") return t.rest.empty() ? "delete" : "update";
    // Must come before the checks below, which would call a toggle with an empty rest "create".
    if (audit_from_body(req) == route_table::AuditFromBody::active_toggle) return "other";
    if (t.entity && t.entity->has_table()) return t.entity_id ? "other" : "create";
    return t.rest.empty() ? "create" : "other";
}

std::optional<std::string_view> counted_header(const http::Request& req, std::string_view name) {
    auto v = req.header(name);
    if (!v) return std::nullopt;
    for (unsigned char c : *v)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
    return v;
}

bool is_json_content_type(std::optional<std::string_view> value) {
    if (!value) return false;
    for (unsigned char c : *value)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
    // Only the beginning is compared, so "; charset=utf-8" may follow, while
    // "application/merge-patch+json" fails.
    constexpr std::string_view json = "application/json";
    if (value->size() < json.size()) return false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        char c = (*value)[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != json[i]) return false;
    }
    return true;
}

bool wants_request_body(const http::Request& req) {
    if (audit_from_body(req) == route_table::AuditFromBody::no) return false;
    if (!is_json_content_type(counted_header(req, "content-type"))) return false;
    auto len = counted_header(req, "content-length");
    if (!len) return false;
    auto n = declared_length(*len);
    return n && *n <= kRequestBodyLimit;
}

}  // namespace mervane::audit
