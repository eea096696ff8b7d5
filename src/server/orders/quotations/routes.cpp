/*
 * Builds the table that ties each quotation endpoint to its handler, the permission it needs and a
 * scope wrapper. The two reads ask for open_read, while the writes ask for a right on
 * ops.quotations. Routes with an :id use the by_id scopes, and those that create, update or
 * convert use the variants with links.
 */
#include "orders/quotations/routes.hpp"

#include "orders/quotations/handlers.hpp"

namespace mervane::handlers::quotations_api {

// Conversion asks for the add right, as creation does, not for edit.
std::vector<route_table::Route> routes() {
    return {
        route_table::scope::filter(
            {"GET", "/api/quotations", "list_quotations", list_quotations, route_table::need::open_read}),
        route_table::scope::links({"POST", "/api/quotations", "create_quotation", create_quotation,
                                   route_table::need::add("ops.quotations")}),
        route_table::scope::by_id(
            {"GET", "/api/quotations/:id", "get_quotation", get_quotation, route_table::need::open_read}),
        route_table::scope::by_id_links({"PUT", "/api/quotations/:id", "update_quotation", update_quotation,
                                         route_table::need::edit("ops.quotations")}),
        route_table::scope::by_id({"DELETE", "/api/quotations/:id", "delete_quotation", delete_quotation,
                                   route_table::need::remove("ops.quotations")}),
        route_table::scope::by_id_links({"POST", "/api/quotations/:id/convert", "convert_quotation", convert_quotation,
                                         route_table::need::add("ops.quotations")}),
    };
}

}  // namespace mervane::handlers::quotations_api
