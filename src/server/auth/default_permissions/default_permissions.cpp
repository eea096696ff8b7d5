/*
 * Holds the built-in roles and their feature lists as fixed tables and hands them out as read-only
 * spans. There are two sets of lists, seed and default, and they differ on purpose of use:
 * seed_role_features returns one, while default_role_features and the lookup by role read the
 * other. A change to a role's features therefore has to be weighed for each set. The data has
 * static storage, so the spans stay valid while the program runs.
 */
#include "auth/default_permissions/default_permissions.hpp"

#include <array>

namespace mervane::default_permissions {
namespace {

// The order matters: added_builtin_roles cuts this table by position, so a role inserted before
// the last two shifts what it returns.
constexpr std::array<BuiltinRole, 7> kBuiltinRoles = {{
    {"admin", "Quản trị"},
    {"owner", "Chủ doanh nghiệp"},
    {"accountant", "Kế toán"},
    {"sales", "Sales"},
    {"warehouse", "Thủ kho"},
    {"chief_accountant", "Kế toán trưởng"},
    {"deputy_manager", "Phó phòng"},
}};

// The size is written out by hand here and below. A name too many does not compile, but a name too
// few leaves an empty feature name at the end, so change the number along with the list.
constexpr std::array<std::string_view, 23> kSeedAccountant = {
    "master.customers", "master.suppliers",     "master.products",       "master.employees", "master.warehouses",
    "master.accounts",  "master.expense_codes", "master.opening_stocks", "ops.sales",        "ops.purchases",
    "ops.quotations",   "ops.sale_returns",     "ops.purchase_returns",  "ops.transfers",    "ops.disposals",
    "ops.adjustments",  "ops.consignments",     "fin.receipts",          "fin.payments",     "fin.internal_transfers",
    "fin.deposits",     "fin.debt_netting",     "reports.read",
};
constexpr std::array<std::string_view, 7> kSeedSales = {
    "master.customers", "ops.sales",    "ops.quotations", "ops.sale_returns",
    "ops.consignments", "fin.deposits", "reports.read",
};
// Warehouse keeps the same list in both tables.
constexpr std::array<std::string_view, 7> kWarehouse = {
    "master.products", "master.warehouses", "ops.transfers", "ops.disposals",
    "ops.adjustments", "warehouse.confirm", "reports.read",
};

// Compared with the seed list, this one lacks master.employees and ops.consignments and adds
// reports.finance: 23 - 2 + 1 = 22.
constexpr std::array<std::string_view, 22> kDefaultAccountant = {
    "master.customers", "master.suppliers",       "master.products",       "master.warehouses",
    "master.accounts",  "master.expense_codes",   "master.opening_stocks", "ops.sales",
    "ops.purchases",    "ops.quotations",         "ops.sale_returns",      "ops.purchase_returns",
    "ops.transfers",    "ops.disposals",          "ops.adjustments",       "fin.receipts",
    "fin.payments",     "fin.internal_transfers", "fin.deposits",          "fin.debt_netting",
    "reports.read",     "reports.finance",
};
// The seed list without ops.consignments.
constexpr std::array<std::string_view, 6> kDefaultSales = {
    "master.customers", "ops.sales", "ops.quotations", "ops.sale_returns", "fin.deposits", "reports.read",
};
// The accountant's 22 default features plus reports.all_sales, admin.period_lock and
// admin.recalc_cost. The names are repeated, not derived, so a change to the accountant's list
// does not carry over.
constexpr std::array<std::string_view, 25> kDefaultChiefAccountant = {
    "master.customers",  "master.suppliers",       "master.products",       "master.warehouses",
    "master.accounts",   "master.expense_codes",   "master.opening_stocks", "ops.sales",
    "ops.purchases",     "ops.quotations",         "ops.sale_returns",      "ops.purchase_returns",
    "ops.transfers",     "ops.disposals",          "ops.adjustments",       "fin.receipts",
    "fin.payments",      "fin.internal_transfers", "fin.deposits",          "fin.debt_netting",
    "reports.read",      "reports.finance",        "reports.all_sales",     "admin.period_lock",
    "admin.recalc_cost",
};
// The chief accountant's 25 features plus warehouse.confirm, again written out in full.
constexpr std::array<std::string_view, 26> kDefaultDeputyManager = {
    "master.customers",  "master.suppliers",       "master.products",       "master.warehouses",
    "master.accounts",   "master.expense_codes",   "master.opening_stocks", "ops.sales",
    "ops.purchases",     "ops.quotations",         "ops.sale_returns",      "ops.purchase_returns",
    "ops.transfers",     "ops.disposals",          "ops.adjustments",       "fin.receipts",
    "fin.payments",      "fin.internal_transfers", "fin.deposits",          "fin.debt_netting",
    "warehouse.confirm", "reports.read",           "reports.finance",       "reports.all_sales",
    "admin.period_lock", "admin.recalc_cost",
};

// Chief accountant and deputy manager have no entry here, only in the default table.
const std::array<RoleFeatures, 3> kSeedRoleFeatures = {{
    {"accountant", kSeedAccountant},
    {"sales", kSeedSales},
    {"warehouse", kWarehouse},
}};
const std::array<RoleFeatures, 5> kDefaultRoleFeatures = {{
    {"accountant", kDefaultAccountant},
    {"sales", kDefaultSales},
    {"warehouse", kWarehouse},
    {"chief_accountant", kDefaultChiefAccountant},
    {"deputy_manager", kDefaultDeputyManager},
}};

}  // namespace

std::span<const BuiltinRole> builtin_roles() { return kBuiltinRoles; }
// Skips the first five roles, which leaves chief_accountant and deputy_manager; a role appended to
// the table would be returned as well.
std::span<const BuiltinRole> added_builtin_roles() { return std::span(kBuiltinRoles).subspan(5); }
std::span<const RoleFeatures> seed_role_features() { return kSeedRoleFeatures; }
std::span<const RoleFeatures> default_role_features() { return kDefaultRoleFeatures; }

// The match is exact and case-sensitive.
std::span<const std::string_view> default_features_for_role(std::string_view role) {
    for (const auto& entry : kDefaultRoleFeatures)
        if (entry.role == role) return entry.features;
    // Admin and owner have no entry in the table, so they get the same empty span as an unknown
    // role; a caller cannot tell the two cases apart from the result.
    return {};
}

}  // namespace mervane::default_permissions
