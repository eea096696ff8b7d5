#include "people/permissions/route_rights.hpp"

#include <array>
#include <span>
#include <utility>

#include "people/permissions/attachment_rule.hpp"
#include "people/permissions/feature_catalog.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/route_table/route_table.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::permissions {
namespace {

enum class Match {
    prefix,            // the path begins with the text (plain bytes: "/api/customers" covers "/api/customers-x")
    exact,             // the path is the text
    exact_or_subpath,  // the path is the text, or the text followed by "/" and more
    contains,          // the text appears anywhere in the path
};

// A rule names its feature, or none: the first matching rule decides, so a
// rule without a feature keeps later rules from guarding its paths.
struct Rule {
    Match match;
    std::string_view text;
    std::string_view feature;  // empty: no right asked for
};

// These rules answer only requests no declared route serves: an unknown path
// under a guarded prefix is refused by its prefix's right, ahead of the
// router's 404. For every declared route they agree with its declaration (the route
// rights test walks them all).

// GET, HEAD and OPTIONS. The finance reports come first: they show cost and
// profit, which the plain report right must not open.
constexpr std::array<Rule, 20> kReadRules = {{
    {Match::exact_or_subpath, "/api/reports/pnl", "reports.finance"},
    {Match::exact_or_subpath, "/api/reports/pnl-by-order", "reports.finance"},
    {Match::exact_or_subpath, "/api/reports/cash-book", "reports.finance"},
    {Match::exact_or_subpath, "/api/reports/inventory-value", "reports.finance"},
    {Match::exact_or_subpath, "/api/reports/cogs-worksheet", "reports.finance"},
    {Match::exact_or_subpath, "/api/reports/purchase-detail", "reports.finance"},
    {Match::exact_or_subpath, "/api/reports/supplier-debt", "reports.finance"},
    {Match::exact_or_subpath, "/api/reports/supplier-statement", "reports.finance"},
    {Match::exact_or_subpath, "/api/reports/supplier-aging", "reports.finance"},
    {Match::prefix, "/api/purchases", "ops.purchases"},
    {Match::prefix, "/api/purchase-order-items", "ops.purchases"},
    {Match::prefix, "/api/purchase-returns", "ops.purchase_returns"},
    {Match::prefix, "/api/reports", "reports.read"},
    {Match::prefix, "/api/dashboard", "reports.read"},
    {Match::exact, "/api/settings/system", "admin.system_config"},
    {Match::prefix, "/api/receipts", "fin.receipts"},
    {Match::prefix, "/api/payments", "fin.payments"},
    {Match::prefix, "/api/internal-transfers", "fin.internal_transfers"},
    {Match::prefix, "/api/deposits", "fin.deposits"},
    {Match::prefix, "/api/debt-nettings", "fin.debt_netting"},
}};

// Every other method.
constexpr std::array<Rule, 43> kWriteRules = {{
    // Sign-in and the daily-lock requests check their own rights.
    {Match::prefix, "/api/auth/", {}},
    {Match::exact_or_subpath, "/api/daily-lock/requests", {}},
    {Match::prefix, "/api/customers", "master.customers"},
    {Match::prefix, "/api/customer-groups", "master.customers"},
    {Match::prefix, "/api/suppliers", "master.suppliers"},
    {Match::prefix, "/api/supplier-groups", "master.suppliers"},
    {Match::prefix, "/api/products", "master.products"},
    {Match::prefix, "/api/product-groups", "master.products"},
    {Match::prefix, "/api/employees", "master.employees"},
    {Match::prefix, "/api/warehouses", "master.warehouses"},
    {Match::prefix, "/api/accounts", "master.accounts"},
    {Match::prefix, "/api/expense-codes", "master.expense_codes"},
    {Match::prefix, "/api/opening-stocks", "master.opening_stocks"},
    {Match::prefix, "/api/purchase-order-items/", "ops.purchases"},
    {Match::prefix, "/api/units-must-round", "master.products"},
    {Match::exact_or_subpath, "/api/units", "master.products"},
    {Match::prefix, "/api/product-commissions/group-rates", "admin.system_config"},
    {Match::prefix, "/api/product-commissions", "master.products"},
    // After the master data, so a customer path holding these words stays a customer write.
    {Match::contains, "/confirm-warehouse", "warehouse.confirm"},
    {Match::contains, "/unconfirm-warehouse", "warehouse.confirm"},
    {Match::prefix, "/api/sales", "ops.sales"},
    {Match::prefix, "/api/sale-returns", "ops.sale_returns"},
    {Match::prefix, "/api/purchases", "ops.purchases"},
    {Match::prefix, "/api/purchase-returns", "ops.purchase_returns"},
    {Match::prefix, "/api/quotations", "ops.quotations"},
    {Match::prefix, "/api/stock-transfers", "ops.transfers"},
    {Match::prefix, "/api/stock-disposals", "ops.disposals"},
    {Match::prefix, "/api/stock-adjustments", "ops.adjustments"},
    {Match::prefix, "/api/receipts", "fin.receipts"},
    {Match::prefix, "/api/payments", "fin.payments"},
    {Match::prefix, "/api/internal-transfers", "fin.internal_transfers"},
    {Match::prefix, "/api/deposits", "fin.deposits"},
    {Match::prefix, "/api/debt-nettings", "fin.debt_netting"},
    {Match::prefix, "/api/tools/recalculate-cost", "admin.recalc_cost"},
    {Match::prefix, "/api/admin/recompute-inventory-cost", "admin.recalc_cost"},
    {Match::prefix, "/api/admin/recompute-cost-vat-flag", "admin.recalc_cost"},
    // Covers /api/tools/backups, /api/tools/backups/restore and /api/tools/backup-config.
    {Match::prefix, "/api/tools/backup", "admin.backup"},
    {Match::exact, "/api/tools/restore", "admin.backup"},
    {Match::prefix, "/api/period-locks/", "admin.period_lock"},
    {Match::prefix, "/api/settings", "admin.system_config"},
    {Match::exact, "/api/permissions", "admin.permissions"},
    {Match::prefix, "/api/tunnel/", "admin.system_config"},
    {Match::prefix, "/api/kpi-tiers", "admin.system_config"},
}};

bool matches(const Rule& rule, std::string_view path) noexcept {
    switch (rule.match) {
        case Match::prefix: return path.starts_with(rule.text);
        case Match::exact: return path == rule.text;
        case Match::exact_or_subpath:
            return path.starts_with(rule.text) && (path.size() == rule.text.size() || path[rule.text.size()] == '/');
        case Match::contains: return path.find(rule.text) != std::string_view::npos;
    }
    return false;
}

std::string_view feature_of(std::span<const Rule> rules, std::string_view path) noexcept {
    for (const auto& rule : rules)
        if (matches(rule, path)) return rule.feature;
    return {};
}

bool is_read_method(std::string_view method) noexcept {
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

// Tools that are simply used: seeing them is the whole right.
bool is_use_only(std::string_view feature) noexcept {
    return feature == "admin.period_lock" || feature == "admin.recalc_cost" || feature == "admin.backup";
}

Action action_of(std::string_view method, std::string_view path) noexcept {
    if (is_read_method(method)) return Action::view;
    // Renaming a lot changes an existing document line rather than adding one.
    if (method == "POST") return path.ends_with("/rename-lot") ? Action::edit : Action::add;
    if (method == "DELETE") return Action::remove;
    return Action::edit;
}

RouteNeed route_rights_need(std::string_view feature, Action action) {
    return {RouteRight{feature, action_column(action), action_verb(action)}, {}};
}

}  // namespace

namespace need {
RouteNeed view(std::string_view feature) { return route_rights_need(feature, Action::view); }
RouteNeed add(std::string_view feature) { return route_rights_need(feature, Action::add); }
RouteNeed edit(std::string_view feature) { return route_rights_need(feature, Action::edit); }
RouteNeed remove(std::string_view feature) { return route_rights_need(feature, Action::remove); }
RouteNeed use(std::string_view feature) { return {RouteRight{feature, action_column(Action::view), "dùng"}, {}}; }
}  // namespace need

std::optional<RouteRight> fallback_route_right(std::string_view method, std::string_view path) {
    auto feature = feature_of(is_read_method(method) ? std::span<const Rule>(kReadRules) : kWriteRules, path);
    if (feature.empty()) return std::nullopt;
    if (is_use_only(feature)) return RouteRight{feature, action_column(Action::view), "dùng"};
    auto action = action_of(method, path);
    return RouteRight{feature, action_column(action), action_verb(action)};
}

std::optional<RouteRight> route_right(const http::Request& req) {
    if (const auto* route = route_table::matched_route(req)) return route->need.right;
    return fallback_route_right(req.method, req.path);
}

bool caller_unread(const http::Request& req) {
    const auto* route = route_table::matched_path_route(req);
    return route && route->need.caller_unread;
}

bool allowed_during_password_change(const http::Request& req) {
    const auto* route = route_table::matched_path_route(req);
    return route && route->need.during_password_change;
}

}  // namespace mervane::permissions

// Who may attach a file to a record (people/permissions/attachment_rule.hpp).
namespace mervane::permissions {
namespace {

int attachment_rule_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded: '+' is a space, %XX a byte, a '%'
// without two hex digits stays.
std::string attachment_rule_form_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && attachment_rule_hex(s[i + 1]) >= 0 &&
                   attachment_rule_hex(s[i + 2]) >= 0) {
            out += static_cast<char>(attachment_rule_hex(s[i + 1]) * 16 + attachment_rule_hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string_view> attachment_feature(std::string_view entity_type) noexcept {
    static constexpr std::pair<std::string_view, std::string_view> kFeatures[] = {
        {"sale", "ops.sales"},
        {"purchase", "ops.purchases"},
        {"quotation", "ops.quotations"},
        {"sale_return", "ops.sale_returns"},
        {"purchase_return", "ops.purchase_returns"},
        {"transfer", "ops.transfers"},
        {"stock_transfer", "ops.transfers"},
        {"disposal", "ops.disposals"},
        {"stock_disposal", "ops.disposals"},
        {"adjustment", "ops.adjustments"},
        {"stock_adjustment", "ops.adjustments"},
        {"receipt", "fin.receipts"},
        {"payment", "fin.payments"},
        {"deposit", "fin.deposits"},
        {"internal_transfer", "fin.internal_transfers"},
        {"debt_netting", "fin.debt_netting"},
        {"customer", "master.customers"},
        {"supplier", "master.suppliers"},
        {"product", "master.products"},
    };
    for (const auto& [kind, feature] : kFeatures)
        if (kind == entity_type) return feature;
    return std::nullopt;
}

std::string attachment_edit_refusal(std::string_view role, std::string_view feature) {
    std::string m = "Vai trò '";
    m.append(role).append("' không có quyền sửa '").append(feature_name(feature)).append("'");
    return m;
}

bool is_attachment_upload(const http::Request& req) {
    const auto* route = route_table::matched_route(req);
    return route && route->need.right_from_attachment_kind;
}

std::optional<std::string> attachment_upload_kind(std::string_view raw_query) {
    std::optional<std::string> kind;
    std::size_t start = 0;
    while (start <= raw_query.size()) {
        std::size_t amp = raw_query.find('&', start);
        if (amp == std::string_view::npos) amp = raw_query.size();
        std::string_view pair = raw_query.substr(start, amp - start);
        start = amp + 1;
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        if (attachment_rule_form_decode(pair.substr(0, eq)) != "entity_type") continue;
        if (kind) return std::nullopt;  // named twice: the query reader refuses it
        kind = attachment_rule_form_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    }
    if (!kind || kind->find('\0') != std::string::npos) return std::nullopt;
    // Ill-formed bytes stay as they are: such a kind matches no feature,
    // exactly as the route's own reading of it does.
    if (core::is_blank(*kind)) return std::nullopt;
    return kind;
}

}  // namespace mervane::permissions
