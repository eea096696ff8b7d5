/*
 * Registers POST /api/documents/rename with rename_document as its handler and the document_rename
 * audit setting, which is taken from the request body.
 */
#include "documents/numbering/routes.hpp"

#include "documents/numbering/handlers.hpp"

namespace mervane::handlers::doc_numbers_api {

std::vector<route_table::Route> routes() {
    // The text names the rule, but rename_document enforces it by reading the stored role and
    // refusing anything except "admin" or "owner", so that check must stay in the handler.
    return route_table::scope::outside_all("owner and administrator only",
                                           {
                                               {"POST",
                                                "/api/documents/rename",
                                                "rename_document",
                                                rename_document,
                                                route_table::need::own_check,
                                                route_table::Work::plain,
                                                std::nullopt,
                                                {.from_body = route_table::AuditFromBody::document_rename}},
                                           });
}

}  // namespace mervane::handlers::doc_numbers_api
