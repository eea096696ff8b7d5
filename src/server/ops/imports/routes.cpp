// The spreadsheet imports: the interface reads the sheet and posts its rows;
// the run itself lives beside them (import_run).
#include "ops/imports/routes.hpp"

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "ops/imports/partner_import.hpp"
#include "ops/imports/product_import.hpp"
#include "platform/http/json_io.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::imports_api {

namespace run = mervane::imports;

// Answers the three import routes: each handler requires a signed-in user, reads the JSON body,
// passes the rows through clear_unreadable_cells and gives them to the import run, whose totals go
// back under `data`. Customers and suppliers share one function and differ only in the kind they
// pass, while products have their own request type and run. The table at the end binds path,
// handler, permission key and body limit.
struct ImportAnswer {
    run::ImportTotals data;
};
MERVANE_RECORD(ImportAnswer, (data))

namespace {

http::Response import_partners_as(const state::AppState& st, http::Request& req, run::PartnerImportKind kind) {
    // The user comes first, so a caller who is not signed in is turned away before any JSON is
    // parsed.
    auto user = auth::require_user(st, req);
    auto body = http::json_body<run::PartnerImportRequest>(req);
    // Works on the rows in place, so it has to run before the import reads them.
    run::clear_unreadable_cells(body.rows);
    return http::json_response(
        ImportAnswer{run::import_partner_rows(*st.pool, user.id(), kind, body, auth::unix_now())});
}

// POST /api/customers/import
http::Response import_customers(const state::AppState& st, http::Request& req) {
    return import_partners_as(st, req, run::PartnerImportKind::customers);
}

// POST /api/suppliers/import
http::Response import_suppliers(const state::AppState& st, http::Request& req) {
    return import_partners_as(st, req, run::PartnerImportKind::suppliers);
}

// POST /api/products/import
http::Response import_products(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<run::ProductImportRequest>(req);
    run::clear_unreadable_cells(body.rows);
    return http::json_response(ImportAnswer{run::import_products(*st.pool, user.id(), body, auth::unix_now())});
}

}  // namespace

// The handlers ask only for a signed-in user; the permission each import needs is named here, so a
// new import route must bring its own key.
std::vector<route_table::Route> routes() {
    return {
        route_table::scope::links({"POST", "/api/customers/import", "import_customers", import_customers,
                                   route_table::need::add("master.customers"), route_table::Work::heavy_tool,
                                   20 * route_table::kMiB}),
        route_table::scope::outside("suppliers", {"POST", "/api/suppliers/import", "import_suppliers", import_suppliers,
                                                  route_table::need::add("master.suppliers"),
                                                  route_table::Work::heavy_tool, 20 * route_table::kMiB}),
        route_table::scope::outside("goods", {"POST", "/api/products/import", "import_products", import_products,
                                              route_table::need::add("master.products"), route_table::Work::heavy_tool,
                                              20 * route_table::kMiB}),
    };
}

}  // namespace mervane::handlers::imports_api
