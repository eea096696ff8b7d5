/*
 * Deletes the audit rows older than kAuditKeepSeconds in one statement; a std::exception raised on
 * the way ends as a logged warning, so the caller goes on.
 */
#include "audit/audit_purge.hpp"

#include <cstdint>
#include <exception>

#include "audit/audit_logger.hpp"
#include "auth/tokens.hpp"
#include "db/pool.hpp"
#include "db/session.hpp"

namespace mervane::audit {

void purge_old_audit_logs(db::Pool& pool) {
    try {
        const std::int64_t cutoff = auth::unix_now() - kAuditKeepSeconds;
        // The comparison is strict: a row exactly at the cutoff stays.
        auto n = pool.acquire().exec("DELETE FROM audit_logs WHERE at < $1", cutoff);
        if (n > 0) audit_logger()->info("audit: đã dọn {} dòng nhật ký quá 365 ngày", n);
    } catch (const std::exception& e) {
        audit_logger()->warn("audit: dọn nhật ký cũ lỗi: {}", e.what());
    }
}

}  // namespace mervane::audit
