/*
 * Deletes the entries past their keeping time with one statement and turns any standard exception
 * into a warning.
 */
#include "people/audit/audit_purge.hpp"

#include <cstdint>
#include <exception>

#include "auth/tokens.hpp"
#include "people/audit/audit_logger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::audit {

namespace {

// Strictly less than: an entry exactly as old as the limit stays.
constexpr db::NamedStatement kAuditPurgeOldLogs{"audit.purge_old_logs", "DELETE FROM audit_logs WHERE at < $1"};

}  // namespace

void purge_old_audit_logs(db::Pool& pool) {
    try {
        const std::int64_t cutoff = auth::unix_now() - kAuditKeepSeconds;
        // Inside the try as well, so failing to get a connection is also only logged.
        auto n = pool.acquire().exec(kAuditPurgeOldLogs, cutoff);
        if (n > 0) audit_logger()->info("audit: đã dọn {} dòng nhật ký quá 365 ngày", n);
    } catch (const std::exception& e) {
        audit_logger()->warn("audit: dọn nhật ký cũ lỗi: {}", e.what());
    }
}

}  // namespace mervane::audit
