#pragma once
// Rows of audit_logs: the one the audit layer writes after a successful
// request, and the direct entry a document operation writes inside its own
// transaction (so it commits or vanishes with the document).
#include <optional>
#include <string>
#include <string_view>

#include "people/audit/compose_entry.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::audit {

// The layer's row: the user's names are copied from local_users now (none
// for an unknown user), so the entry outlives a later rename or deletion.
// Throws the database failure.
void insert_audit_row(db::Session& session, const AuditFacts& facts, const AuditEntry& entry);

// A direct entry (action "other" unless named), no client address and status
// 200, on the caller's transaction, with the user's names as they are now.
// Throws the first database failure; never logs.
void write_audit_log(db::Session& tx, const std::string& user_id, const std::string& method, const std::string& path,
                     const std::string& entity_type, const std::string& entity_id, const std::string& doc_no,
                     const std::string& summary, std::string_view action = "other");

}  // namespace mervane::audit
