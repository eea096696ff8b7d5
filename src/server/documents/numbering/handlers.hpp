#pragma once
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::doc_numbers_api {

// POST /api/documents/rename
http::Response rename_document(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::doc_numbers_api
