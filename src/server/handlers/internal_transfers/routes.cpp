/*
 * Enters the five internal transfer handlers in the registry, each under its own function name.
 * The keys are plain strings, so renaming a function does not rename its key.
 */
#include "handlers/internal_transfers/routes.hpp"

#include "handlers/internal_transfers/handlers.hpp"

namespace mervane::handlers::internal_transfers_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_internal_transfers", list_internal_transfers);
    r.emplace("get_internal_transfer", get_internal_transfer);
    r.emplace("create_internal_transfer", create_internal_transfer);
    r.emplace("update_internal_transfer", update_internal_transfer);
    r.emplace("delete_internal_transfer", delete_internal_transfer);
}

}  // namespace mervane::handlers::internal_transfers_api
