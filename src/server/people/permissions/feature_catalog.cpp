/*
 * Keeps the grantable features in one constant table and answers lookups on it: the whole list,
 * one entry by key, and the column or verb of an action. Catalogue text points at string literals,
 * so it stays valid after the Feature copy holding it is gone. Role defaults are forwarded from
 * default_permissions, and non_report_scope_features expands a list of keys into (key, action
 * index) pairs.
 */
#include "people/permissions/feature_catalog.hpp"

#include <algorithm>
#include <array>

#include "auth/default_permissions/default_permissions.hpp"

namespace mervane::permissions {
namespace {

// The size and the rows change together: a 31st row would not compile, while a removed row would
// leave an empty entry at the end.
constexpr std::array<Feature, 30> kCatalog = {{
    {"master.customers", "Danh mục", "Khách hàng"},
    {"master.suppliers", "Danh mục", "Nhà cung cấp"},
    {"master.products", "Danh mục", "Hàng hoá"},
    {"master.employees", "Danh mục", "Nhân viên"},
    {"master.warehouses", "Danh mục", "Kho"},
    {"master.accounts", "Danh mục", "Tài khoản"},
    {"master.expense_codes", "Danh mục", "Loại thu chi"},
    {"master.opening_stocks", "Danh mục", "Tồn đầu kỳ"},
    {"ops.sales", "Nghiệp vụ", "Bán hàng"},
    {"ops.purchases", "Nghiệp vụ", "Nhập hàng"},
    {"ops.quotations", "Nghiệp vụ", "Báo giá"},
    {"ops.sale_returns", "Nghiệp vụ", "Trả hàng KH"},
    {"ops.purchase_returns", "Nghiệp vụ", "Trả hàng NCC"},
    {"ops.transfers", "Nghiệp vụ", "Điều chuyển kho"},
    {"ops.disposals", "Nghiệp vụ", "Xuất huỷ"},
    {"ops.adjustments", "Nghiệp vụ", "Kiểm kê kho"},
    {"fin.receipts", "Tài chính", "Phiếu thu"},
    {"fin.payments", "Tài chính", "Phiếu chi"},
    {"fin.internal_transfers", "Tài chính", "Chuyển nội bộ"},
    {"fin.deposits", "Tài chính", "Đặt cọc"},
    {"fin.debt_netting", "Tài chính", "Đối trừ công nợ"},
    {"warehouse.confirm", "Kho", "Xác nhận xuất kho"},
    {"reports.read", "Báo cáo", "Báo cáo bán hàng"},
    {"reports.finance", "Báo cáo", "Báo cáo tài chính / giá vốn"},
    {"reports.all_sales", "Báo cáo", "Xem số bán hàng của mọi nhân viên"},
    {"admin.recalc_cost", "Quản trị", "Tính lại giá vốn"},
    {"admin.backup", "Quản trị", "Sao lưu / Khôi phục dữ liệu"},
    {"admin.period_lock", "Quản trị", "Khoá sổ / Mở khoá sổ"},
    {"admin.system_config", "Quản trị", "Cấu hình hệ thống"},
    {"admin.permissions", "Quản trị", "Phân quyền"},
}};

}  // namespace

std::span<const Feature> feature_catalog() noexcept { return kCatalog; }

std::optional<Feature> find_feature(std::string_view key) noexcept {
    // Exact comparison of bytes, so "Ops.sales" finds nothing although "ops.sales" does.
    auto it = std::find_if(kCatalog.begin(), kCatalog.end(), [&](const Feature& f) { return f.key == key; });
    if (it == kCatalog.end()) return std::nullopt;
    return *it;
}

bool is_report_scope_feature(std::string_view key) noexcept {
    return key == kFinanceReports || key == kAllSalesReports;
}

// The permission layer picks its SQL by comparing with these strings and falls back to the view
// statement for an unknown one, so a renamed column must change in both places.
std::string_view action_column(Action action) noexcept {
    switch (action) {
        case Action::view: return "allowed";
        case Action::add: return "can_add";
        case Action::edit: return "can_edit";
        case Action::remove: return "can_delete";
    }
    return "allowed";
}

std::string_view action_verb(Action action) noexcept {
    switch (action) {
        case Action::view: return "xem";
        case Action::add: return "thêm";
        case Action::edit: return "sửa";
        case Action::remove: return "xoá";
    }
    return "xem";
}

// The lists themselves live with the migrations that seed and upgrade them:
// one copy, so the checks and the seeding can never disagree.
std::span<const std::string_view> default_features_for_role(std::string_view role) noexcept {
    return default_permissions::default_features_for_role(role);
}

// The bound 4 matches the enumerators of Action. From {"ops.sales", "reports.finance"} the result
// is ("ops.sales", 0) to ("ops.sales", 3); a repeated key adds nothing, and an empty list gives an
// empty set.
GrantSet non_report_scope_features(std::span<const std::string_view> keys) {
    GrantSet set;
    for (auto key : keys)
        if (!is_report_scope_feature(key))
            for (int action = 0; action < 4; ++action) set.emplace(std::string(key), action);
    return set;
}

}  // namespace mervane::permissions
