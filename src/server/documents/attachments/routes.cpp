#include "documents/attachments/routes.hpp"

#include "documents/attachments/handlers.hpp"

namespace mervane::handlers::attachments_api {

std::vector<app::Route> routes() {
    return {
        app::scope::by_id({"GET", "/api/attachments", "list_attachments", list_attachments, app::need::open_read}),
        app::scope::links({"POST", "/api/attachments", "upload_attachment", upload_attachment,
                           app::need::attachment_upload, app::Work::plain, 26 * app::kMiB}),
        app::scope::by_id(
            {"DELETE", "/api/attachments/:id", "delete_attachment", delete_attachment, app::need::own_check}),
        app::scope::by_id(
            {"GET", "/api/attachments/:id/download", "download_attachment", download_attachment, app::need::open_read}),
    };
}

}  // namespace mervane::handlers::attachments_api
