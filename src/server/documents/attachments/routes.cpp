#include "documents/attachments/routes.hpp"

#include "documents/attachments/handlers.hpp"

namespace mervane::handlers::attachments_api {

std::vector<app::Route> routes() {
    return {
        {"GET", "/api/attachments", "list_attachments", list_attachments, app::need::open_read},
        {"POST", "/api/attachments", "upload_attachment", upload_attachment, app::need::own_check, app::Work::plain, 26 * app::kMiB},
        {"DELETE", "/api/attachments/:id", "delete_attachment", delete_attachment, app::need::own_check},
        {"GET", "/api/attachments/:id/download", "download_attachment", download_attachment, app::need::open_read},
    };
}

}  // namespace mervane::handlers::attachments_api
