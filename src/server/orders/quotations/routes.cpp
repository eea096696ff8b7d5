#include "orders/quotations/routes.hpp"

#include "orders/quotations/handlers.hpp"

namespace mervane::handlers::quotations_api {

std::vector<app::Route> routes() {
    return {
        app::scope::filter({"GET", "/api/quotations", "list_quotations", list_quotations, app::need::open_read}),
        app::scope::links(
            {"POST", "/api/quotations", "create_quotation", create_quotation, app::need::add("ops.quotations")}),
        app::scope::by_id({"GET", "/api/quotations/:id", "get_quotation", get_quotation, app::need::open_read}),
        app::scope::by_id_links(
            {"PUT", "/api/quotations/:id", "update_quotation", update_quotation, app::need::edit("ops.quotations")}),
        app::scope::by_id({"DELETE", "/api/quotations/:id", "delete_quotation", delete_quotation,
                           app::need::remove("ops.quotations")}),
        app::scope::by_id_links({"POST", "/api/quotations/:id/convert", "convert_quotation", convert_quotation,
                                 app::need::add("ops.quotations")}),
    };
}

}  // namespace mervane::handlers::quotations_api
