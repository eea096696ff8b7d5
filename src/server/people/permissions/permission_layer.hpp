#pragma once
// The route-level guard every request passes through, inside the
// cross-origin layer and outside the audit layer: a request it answers itself
// reaches neither the audit log nor the handler. It only decides whether a
// route may be reached; handlers still take the current user themselves.
#include <string_view>

#include "platform/http/message.hpp"
#include "platform/http/service.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::permissions {

// Passes paths outside /api/ and the liveness route untouched. Holds an active user
// with a temporary password to the password-change paths (403
// must_change_password), then refuses a guarded route without a valid
// token (401), for an account gone or deactivated (401), or when the role
// lacks the route's right (403). Reads the user row and one right on every
// request: nothing cached, so a revoked right counts at once.
http::Layer permission_layer(state::AppState state);

// The 403 for a user who must change the temporary password first:
// {"code":"must_change_password","error":…,"message":…}.
http::Response password_change_required();

}  // namespace mervane::permissions
