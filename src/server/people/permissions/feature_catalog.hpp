#pragma once
// The grantable features, the four actions a right is given for, and the
// default feature lists of the built-in roles. Constant tables: rights are
// stored per role in role_permissions, one row per feature, one column per
// action.
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace mervane::permissions {

struct Feature {
    std::string_view key;
    std::string_view group;
    std::string_view label;
};

// The 30 features in their fixed order (the permissions page shows them so).
std::span<const Feature> feature_catalog() noexcept;
// The catalogue entry of exactly this key, or none.
std::optional<Feature> find_feature(std::string_view key) noexcept;

// Seeing cost prices, costs of goods, profit and cash balances.
inline constexpr std::string_view kFinanceReports = "reports.finance";
// Seeing the sales figures of every employee instead of one's own.
inline constexpr std::string_view kAllSalesReports = "reports.all_sales";
// The two report-scope keys: they widen what a role sees rather than what it may do.
bool is_report_scope_feature(std::string_view key) noexcept;

// Index order matters: it is the action index of a grant set.
enum class Action { view = 0, add = 1, edit = 2, remove = 3 };

// The role_permissions column of an action: allowed, can_add, can_edit, can_delete.
std::string_view action_column(Action action) noexcept;
// The verb refusals name: "xem", "thêm", "sửa", "xoá".
std::string_view action_verb(Action action) noexcept;

// A role's rights as (feature key, action index) pairs, ordered by key bytes
// then index.
using GrantSet = std::set<std::pair<std::string, int>>;

// The built-in role's default feature keys in catalogue order; empty for
// every other key, owner and admin included.
std::span<const std::string_view> default_features_for_role(std::string_view role) noexcept;

// Every action of every listed key except the report-scope keys: what a role
// holding such a default list unchanged has, judged without report scope.
GrantSet non_report_scope_features(std::span<const std::string_view> keys);

}  // namespace mervane::permissions
