#pragma once
// Request extractors. A handler calls them in the order of its arguments
// (current user, path parameters, query, body last); the first refusal
// answers the request with its plain-text status.
#include <string_view>

#include "platform/http/error_response.hpp"
#include "platform/http/message.hpp"

namespace mervane::http {

// The whole body within the route's limit, or 413 / 400 refusals.
std::string_view body_bytes(const Request& req);
// Refuses with 415 unless the request says application/json (or +json).
void require_json_content_type(const Request& req);
bool is_json_content_type(std::string_view content_type);

}  // namespace mervane::http
