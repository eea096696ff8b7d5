/*
 * Builds the table that ties each administration method and path to its handler, the right it
 * needs and the kind of work it is. Every entry passes through a scope wrapper: the two warehouse
 * routes, which carry an order id in the path, use by_id, and the others use outside with a
 * written reason. The two restore routes are also marked as replacing the database.
 */
#include "ops/admin_tools/routes.hpp"

#include "ops/admin_tools/handlers.hpp"

namespace mervane::handlers::admin_tools_api {

// Returns a fresh list on each call. Each entry's name repeats that of its handler, so renaming a
// function means changing both.
std::vector<route_table::Route> routes() {
    // Every POST and PUT entry names a feature key. The preview, the export and the two backup
    // reads are open_read and name none; for the preview, the handler itself asks for
    // admin.recalc_cost, so that check must not be dropped as a duplicate. The upload route takes
    // bodies of up to 201 MiB while its handler accepts a file of 200 MiB: the extra one leaves
    // room for the multipart framing and lets a file slightly over the limit reach the handler's
    // own message.
    return {
        route_table::scope::outside("finance right, which includes the all-sales right",
                                    {"GET", "/api/reports/cogs-worksheet", "cogs_worksheet", cogs_worksheet,
                                     route_table::need::view("reports.finance"), route_table::Work::heavy}),
        route_table::scope::outside("owner's tools",
                                    {"POST", "/api/tools/recalculate-cost", "recalculate_cost", recalculate_cost,
                                     route_table::need::use("admin.recalc_cost"), route_table::Work::tool}),
        route_table::scope::outside("owner's tools",
                                    {"POST", "/api/admin/recompute-inventory-cost", "recompute_inventory_cost",
                                     recompute_inventory_cost, route_table::need::use("admin.recalc_cost"),
                                     route_table::Work::tool}),
        route_table::scope::outside("owner's tools",
                                    {"POST", "/api/admin/recompute-cost-vat-flag", "recompute_cost_vat_flag",
                                     recompute_cost_vat_flag, route_table::need::use("admin.recalc_cost"),
                                     route_table::Work::tool}),
        route_table::scope::outside("owner's tools",
                                    {"GET", "/api/tools/cost-recalc-preview", "cost_recalc_preview",
                                     cost_recalc_preview, route_table::need::open_read, route_table::Work::heavy_tool}),
        route_table::scope::outside("owner's tools", {"POST", "/api/tools/backup", "create_backup", create_backup,
                                                      route_table::need::use("admin.backup"), route_table::Work::tool}),
        route_table::scope::outside("owner's tools", {"GET", "/api/tools/export", "export_data", export_data,
                                                      route_table::need::open_read, route_table::Work::heavy_tool}),
        route_table::scope::outside(
            "owner's tools", {"GET", "/api/tools/backups", "list_backups", list_backups, route_table::need::open_read}),
        route_table::scope::outside(
            "owner's tools", route_table::replacing_database(
                                 {"POST", "/api/tools/backups/restore", "restore_named_backup", restore_named_backup,
                                  route_table::need::use("admin.backup"), route_table::Work::tool})),
        route_table::scope::outside("owner's tools", {"GET", "/api/tools/backup-config", "get_backup_config",
                                                      get_backup_config, route_table::need::open_read}),
        route_table::scope::outside("owner's tools", {"PUT", "/api/tools/backup-config", "update_backup_config",
                                                      update_backup_config, route_table::need::use("admin.backup")}),
        route_table::scope::outside(
            "owner's tools", route_table::replacing_database({"POST", "/api/tools/restore", "restore_upload",
                                                              restore_upload, route_table::need::use("admin.backup"),
                                                              route_table::Work::tool, 201 * route_table::kMiB})),
        route_table::scope::by_id({"POST", "/api/sales/:id/confirm-warehouse", "confirm_warehouse_issue",
                                   confirm_warehouse_issue, route_table::need::add("warehouse.confirm")}),
        route_table::scope::by_id({"POST", "/api/sales/:id/unconfirm-warehouse", "unconfirm_warehouse_issue",
                                   unconfirm_warehouse_issue, route_table::need::add("warehouse.confirm")}),
    };
}

}  // namespace mervane::handlers::admin_tools_api
