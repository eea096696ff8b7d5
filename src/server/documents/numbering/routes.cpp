#include "documents/numbering/routes.hpp"

#include "documents/numbering/handlers.hpp"

namespace mervane::handlers::doc_numbers_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all("owner and administrator only",
                                   {
                                       {"POST",
                                        "/api/documents/rename",
                                        "rename_document",
                                        rename_document,
                                        app::need::own_check,
                                        app::Work::plain,
                                        std::nullopt,
                                        {.from_body = app::AuditFromBody::document_rename}},
                                   });
}

}  // namespace mervane::handlers::doc_numbers_api
