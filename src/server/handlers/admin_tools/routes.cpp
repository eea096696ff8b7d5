/*
 * Registers the administrative handlers by text name: warehouse issue confirmation and its
 * reversal, backup, restore and export, and the cost recalculation tools. Registration only stores
 * the functions and runs none of them. Each key spells its function's name, which keeps the pairs
 * easy to compare when one is added.
 */
#include "handlers/admin_tools/routes.hpp"

#include "handlers/admin_tools/handlers.hpp"

namespace mervane::handlers::admin_tools_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("confirm_warehouse_issue", confirm_warehouse_issue);
    r.emplace("unconfirm_warehouse_issue", unconfirm_warehouse_issue);
    r.emplace("create_backup", create_backup);
    r.emplace("list_backups", list_backups);
    r.emplace("export_data", export_data);
    r.emplace("get_backup_config", get_backup_config);
    r.emplace("update_backup_config", update_backup_config);
    r.emplace("restore_upload", restore_upload);
    r.emplace("restore_named_backup", restore_named_backup);
    r.emplace("cost_recalc_preview", cost_recalc_preview);
    r.emplace("recalculate_cost", recalculate_cost);
    r.emplace("recompute_inventory_cost", recompute_inventory_cost);
    r.emplace("recompute_cost_vat_flag", recompute_cost_vat_flag);
    r.emplace("cogs_worksheet", cogs_worksheet);
}

}  // namespace mervane::handlers::admin_tools_api
