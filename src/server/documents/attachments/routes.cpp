/*
 * Builds the table that ties each attachment path and verb to its handler, along with the scope,
 * need and body limit declared for it.
 */
#include "documents/attachments/routes.hpp"

#include "documents/attachments/handlers.hpp"

namespace mervane::handlers::attachments_api {

// The upload's 26 MiB body limit sits 1 MiB above the handler's 25 MiB file limit, leaving room
// for the multipart framing and letting a slightly oversized file reach the handler's own message.
std::vector<route_table::Route> routes() {
    return {
        route_table::scope::by_id(
            {"GET", "/api/attachments", "list_attachments", list_attachments, route_table::need::open_read}),
        route_table::scope::links({"POST", "/api/attachments", "upload_attachment", upload_attachment,
                                   route_table::need::attachment_upload, route_table::Work::plain,
                                   26 * route_table::kMiB}),
        route_table::scope::by_id(
            {"DELETE", "/api/attachments/:id", "delete_attachment", delete_attachment, route_table::need::own_check}),
        route_table::scope::by_id({"GET", "/api/attachments/:id/download", "download_attachment", download_attachment,
                                   route_table::need::open_read}),
    };
}

}  // namespace mervane::handlers::attachments_api
