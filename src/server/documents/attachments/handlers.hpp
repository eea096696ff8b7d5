#pragma once
// The routes under /api/attachments: list, upload, download and delete the
// files of a document or master record.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::attachments_api {

http::Response list_attachments(const state::AppState& st, http::Request& req);
http::Response upload_attachment(const state::AppState& st, http::Request& req);
http::Response download_attachment(const state::AppState& st, http::Request& req);
http::Response delete_attachment(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::attachments_api
