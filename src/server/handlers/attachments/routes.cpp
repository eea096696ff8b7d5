/*
 * Puts the four attachment handlers (list, upload, download, delete) into the handler registry,
 * each under a string equal to its function name.
 */
#include "handlers/attachments/routes.hpp"

#include "handlers/attachments/handlers.hpp"

namespace mervane::handlers::attachments_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_attachments", list_attachments);
    r.emplace("upload_attachment", upload_attachment);
    r.emplace("download_attachment", download_attachment);
    r.emplace("delete_attachment", delete_attachment);
}

}  // namespace mervane::handlers::attachments_api
