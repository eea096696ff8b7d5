#include "migrations/step_bodies.hpp"

#include <algorithm>
#include <array>

namespace mervane::migrations {

bool one_shot_work_exists(std::string_view marker_key) {
    // Remove a key here when its work below is written.
    static constexpr std::array<std::string_view, 7> kNotWritten = {
        "perm_viewonly_repair_v1", "perm_grant_defaults_v2", "perm_defaults_v3", "perm_all_sales_v2",
        "perm_roles_v4",           "mig_refund_deposit_v1",  "mig_deposit_qty_v1",
    };
    return std::find(kNotWritten.begin(), kNotWritten.end(), marker_key) == kNotWritten.end();
}

void seed_default_permissions(db::Pool&) {}  // Filled later.

std::vector<std::string> repair_viewonly_permissions(db::Tx&, std::int64_t) { return {}; }        // Filled later.
std::vector<std::string> grant_missing_default_permissions(db::Tx&, std::int64_t) { return {}; }  // Filled later.
std::vector<std::string> migrate_default_permissions_v3(db::Tx&, std::int64_t) { return {}; }     // Filled later.
std::vector<std::string> grant_all_sales_report(db::Tx&, std::int64_t) { return {}; }             // Filled later.
std::vector<std::string> add_builtin_roles_v4(db::Tx&, std::int64_t) { return {}; }               // Filled later.

void hold_prices_of_old_deposits(db::Pool&) {}  // Filled later.
void link_deposit_quantities(db::Tx&) {}        // Filled later.

void ensure_default_owner_account(db::Pool&) {}  // Filled later.

}  // namespace mervane::migrations
