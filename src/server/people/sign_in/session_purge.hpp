#pragma once
// Expired sessions serve no one (their refresh token is refused) yet would
// stay for ever: they are deleted at server start and once a day.
namespace mervane::db {
class Pool;
}

namespace mervane::handlers::auth_api {

// Deletes every session past its expiry; logs what it removed or why it
// could not, and never throws.
void purge_expired_sessions(db::Pool& pool);

}  // namespace mervane::handlers::auth_api
