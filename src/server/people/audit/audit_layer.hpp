#pragma once
// The audit layer: wraps the routes, lets every request through unchanged and,
// once a write to the API has been answered 2xx, records who did what to which
// record. A failure to record is logged and never changes the answer.
#include "platform/http/service.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::audit {

http::Layer audit_layer(state::AppState state);

}  // namespace mervane::audit
