/*
 * Gathers the route tables of attachments, the daily lock and document numbers into one list, each
 * paired with its resource name, in a fixed order.
 */
#include "documents/routes.hpp"

#include "documents/attachments/routes.hpp"
#include "documents/daily_lock/routes.hpp"
#include "documents/numbering/routes.hpp"

namespace mervane::documents {

std::vector<route_table::ResourceRoutes> routes() {
    std::vector<route_table::ResourceRoutes> r;
    r.push_back({"attachments", handlers::attachments_api::routes()});
    r.push_back({"daily_lock", handlers::daily_lock_api::routes()});
    r.push_back({"doc_numbers", handlers::doc_numbers_api::routes()});
    return r;
}

}  // namespace mervane::documents
