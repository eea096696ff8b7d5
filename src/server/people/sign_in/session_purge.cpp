/*
 * Deletes session rows whose expiry has been reached, for every account in one statement.
 */
#include "people/sign_in/session_purge.hpp"

#include <exception>

#include "auth/tokens.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"

namespace mervane::handlers::auth_api {

namespace {

// A row expiring at exactly $1 goes too, since a refresh already refuses it.
constexpr db::NamedStatement kSignInPurgeExpiredSessions{"sign_in.purge_expired_sessions",
                                                         "DELETE FROM local_sessions WHERE expires_at <= $1"};

}  // namespace

void purge_expired_sessions(db::Pool& pool) {
    static auto log = logging::logger("mervane_desktop::server::auth");
    // The connection is acquired inside the try, so failing to get one is also only logged.
    try {
        auto n = pool.acquire().exec(kSignInPurgeExpiredSessions, auth::unix_now());
        if (n > 0) log->info("sessions: deleted {} expired", n);
    } catch (const std::exception& e) {
        log->warn("sessions: deleting expired ones failed: {}", e.what());
    }
}

}  // namespace mervane::handlers::auth_api
