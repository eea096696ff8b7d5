#include "ops/admin_tools/routes.hpp"

#include "ops/admin_tools/handlers.hpp"

namespace mervane::handlers::admin_tools_api {

std::vector<app::Route> routes() {
    return {
        app::scope::outside("finance right, which includes the all-sales right",
                            {"GET", "/api/reports/cogs-worksheet", "cogs_worksheet", cogs_worksheet,
                             app::need::view("reports.finance"), app::Work::heavy}),
        app::scope::outside("owner's tools", {"POST", "/api/tools/recalculate-cost", "recalculate_cost",
                                              recalculate_cost, app::need::use("admin.recalc_cost"), app::Work::tool}),
        app::scope::outside("owner's tools",
                            {"POST", "/api/admin/recompute-inventory-cost", "recompute_inventory_cost",
                             recompute_inventory_cost, app::need::use("admin.recalc_cost"), app::Work::tool}),
        app::scope::outside("owner's tools",
                            {"POST", "/api/admin/recompute-cost-vat-flag", "recompute_cost_vat_flag",
                             recompute_cost_vat_flag, app::need::use("admin.recalc_cost"), app::Work::tool}),
        app::scope::outside("owner's tools", {"GET", "/api/tools/cost-recalc-preview", "cost_recalc_preview",
                                              cost_recalc_preview, app::need::open_read, app::Work::heavy_tool}),
        app::scope::outside("owner's tools", {"POST", "/api/tools/backup", "create_backup", create_backup,
                                              app::need::use("admin.backup"), app::Work::tool}),
        app::scope::outside("owner's tools", {"GET", "/api/tools/export", "export_data", export_data,
                                              app::need::open_read, app::Work::heavy_tool}),
        app::scope::outside("owner's tools",
                            {"GET", "/api/tools/backups", "list_backups", list_backups, app::need::open_read}),
        app::scope::outside(
            "owner's tools",
            app::replacing_database({"POST", "/api/tools/backups/restore", "restore_named_backup", restore_named_backup,
                                     app::need::use("admin.backup"), app::Work::tool})),
        app::scope::outside("owner's tools", {"GET", "/api/tools/backup-config", "get_backup_config", get_backup_config,
                                              app::need::open_read}),
        app::scope::outside("owner's tools", {"PUT", "/api/tools/backup-config", "update_backup_config",
                                              update_backup_config, app::need::use("admin.backup")}),
        app::scope::outside("owner's tools", app::replacing_database({"POST", "/api/tools/restore", "restore_upload",
                                                                      restore_upload, app::need::use("admin.backup"),
                                                                      app::Work::tool, 201 * app::kMiB})),
        app::scope::by_id({"POST", "/api/sales/:id/confirm-warehouse", "confirm_warehouse_issue",
                           confirm_warehouse_issue, app::need::add("warehouse.confirm")}),
        app::scope::by_id({"POST", "/api/sales/:id/unconfirm-warehouse", "unconfirm_warehouse_issue",
                           unconfirm_warehouse_issue, app::need::add("warehouse.confirm")}),
    };
}

}  // namespace mervane::handlers::admin_tools_api
