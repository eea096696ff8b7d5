#pragma once
// Request and answer records of POST /api/active-toggle.
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::active_toggle_api {

struct ToggleActiveRequest {
    std::string entity;
    std::string id;
    bool is_active = true;
};
MERVANE_RECORD(ToggleActiveRequest, (entity, id, is_active))

// Members in byte order of their names.
struct ToggleActiveAnswer {
    std::string message;
    std::optional<std::string> notice;  // null unless a guard left a warning
};
MERVANE_RECORD(ToggleActiveAnswer, (message, notice))

}  // namespace mervane::handlers::active_toggle_api
