/*
 * Registers the single handler that renames a document, under its own function name.
 */
#include "handlers/doc_numbers/routes.hpp"

#include "handlers/doc_numbers/handlers.hpp"

namespace mervane::handlers::doc_numbers_api {

void register_routes(app::HandlerRegistry& r) { r.emplace("rename_document", rename_document); }

}  // namespace mervane::handlers::doc_numbers_api
