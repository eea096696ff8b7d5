/*
 * Registers the deposit handlers under their function names: listing, creating, reading, deleting
 * and previewing, plus refund and cancel, which are separate entries over one shared routine.
 */
#include "handlers/deposits/routes.hpp"

#include "handlers/deposits/handlers.hpp"

namespace mervane::handlers::deposits_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_deposits", list_deposits);
    r.emplace("create_deposit", create_deposit);
    r.emplace("get_deposit", get_deposit);
    r.emplace("delete_deposit", delete_deposit);
    r.emplace("refund_deposit", refund_deposit);
    r.emplace("cancel_deposit", cancel_deposit);
    r.emplace("deposit_preview", deposit_preview);
}

}  // namespace mervane::handlers::deposits_api
