#pragma once
// The resources the audit log knows by name: the path segment after "/api/",
// the Vietnamese label shown in the log, and for resources with a table of
// their own the SQL that reads a record's readable reference and amount.
#include <span>
#include <string_view>

namespace mervane::audit {

struct AuditEntity {
    std::string_view key;  // path segment; "settings/system" for the two-segment row
    std::string_view label;
    std::string_view doc_expr;  // SQL over alias t; unused without a table
    std::string_view amt_expr;  // SQL over alias t, may be "NULL"
    std::string_view table;     // empty: the resource has no table of its own

    bool has_table() const noexcept { return !table.empty(); }
};

// The rows matched on the first path segment, keys unique.
std::span<const AuditEntity> audit_entities();
// Exact key match among those rows; nullptr when none.
const AuditEntity* find_audit_entity(std::string_view key);
// "/api/settings/system/..." is its own resource, not the shop settings.
const AuditEntity& system_settings_entity();

}  // namespace mervane::audit
