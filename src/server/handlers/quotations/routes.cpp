/*
 * Fills the handler registry with the quotation handlers, each stored under a string key equal to
 * its function's name, so a renamed key breaks lookups by the old one.
 */
#include "handlers/quotations/routes.hpp"

#include "handlers/quotations/handlers.hpp"

namespace mervane::handlers::quotations_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_quotations", list_quotations);
    r.emplace("create_quotation", create_quotation);
    r.emplace("get_quotation", get_quotation);
    r.emplace("update_quotation", update_quotation);
    r.emplace("delete_quotation", delete_quotation);
    r.emplace("convert_quotation", convert_quotation);
}

}  // namespace mervane::handlers::quotations_api
