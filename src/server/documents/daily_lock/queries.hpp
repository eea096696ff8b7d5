#pragma once
// SQL of the unlock-request routes. Each statement runs on its own pooled
// connection and commits on its own: approval and denial are single guarded
// updates, so two deciders racing on one request cannot both win.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "documents/daily_lock/dto.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::daily_lock_api::queries {

// Everybody's newest 200 with the approver's name, or the user's own newest 50
// (approver name null). Rows as the list route answers them.
boost::json::array list_requests(db::Pool& pool, std::optional<std::string_view> own_user_id);

void insert_request(db::Pool& pool, std::string_view id, std::string_view user_id, const UnlockRequestBody& body,
                    std::int64_t now);

// Rows changed: 0 when the request is missing or already decided.
std::int64_t approve_pending(db::Pool& pool, std::string_view id, std::string_view approver, std::int64_t now,
                             std::int64_t unlock_until);
std::int64_t deny_pending(db::Pool& pool, std::string_view id, std::string_view denier, std::int64_t now);

}  // namespace mervane::handlers::daily_lock_api::queries
