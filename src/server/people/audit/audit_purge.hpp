#pragma once
// Keeps the audit log to its last year. Run at server start and by the
// hourly automatic backup.
namespace mervane::db {
class Pool;
}

namespace mervane::audit {

inline constexpr long long kAuditKeepSeconds = 365LL * 86'400;

// Deletes entries older than 365 days to the second; logs what it removed or
// why it could not, and never throws.
void purge_old_audit_logs(db::Pool& pool);

}  // namespace mervane::audit
