#pragma once
// A record's readable reference and amount as the database holds them now.
#include <string>

#include "people/audit/audit_entities.hpp"
#include "people/audit/audit_text.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::audit {

// Empty for a resource without a table, a missing record or a failed query
// (logged as a warning); never throws.
RecordSnapshot record_snapshot(db::Pool& pool, const AuditEntity& entity, const std::string& id);

}  // namespace mervane::audit
