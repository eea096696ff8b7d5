/*
 * Ties the disposal addresses to their handlers and to the right each one needs. Reads go to plain
 * functions, while creation, update and deletion come from one shared template filled with this
 * document's body type, kind and save, so POST and PUT end in the same save function.
 */
#include "stock/disposals/routes.hpp"

#include "stock/disposals/disposal_save.hpp"
#include "stock/disposals/handlers.hpp"
#include "stock/disposals/stock_doc_routes.hpp"

namespace mervane::handlers::stock_disposals_api {

using DisposalWrites = StockDocWrites<CreateDisposalRequest, kDisposalDocKind, save_stock_disposal>;

// Each write asks for its own right on the same feature: add, edit or remove.
std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "stock documents",
        {
            {"GET", "/api/stock-disposals", "list_stock_disposals", list_stock_disposals, route_table::need::open_read},
            {"POST", "/api/stock-disposals", "create_stock_disposal", DisposalWrites::create,
             route_table::need::add("ops.disposals")},
            {"GET", "/api/stock-disposals/:id", "get_stock_disposal", get_stock_disposal, route_table::need::open_read},
            {"PUT", "/api/stock-disposals/:id", "update_stock_disposal", DisposalWrites::update,
             route_table::need::edit("ops.disposals")},
            {"DELETE", "/api/stock-disposals/:id", "delete_stock_disposal", DisposalWrites::remove,
             route_table::need::remove("ops.disposals")},
        });
}

}  // namespace mervane::handlers::stock_disposals_api
