/*
 * Rebuilds the commission rows of one sale order from nothing: the old rows are deleted, the
 * order's lines, rules and unit factors are loaded in bulk, and the amounts are worked out in
 * memory and inserted with one statement. Running it again replaces the rows instead of adding to
 * them. The delete and the insert must share the caller's transaction, or a failure between them
 * would leave the order without its commissions.
 */
#include "orders/commissions/sale_commissions.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "orders/commissions/commission_rules.hpp"
#include "platform/core/sorted_distinct.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::commissions {

namespace {

constexpr db::NamedStatement kSaleCommissionsDeleteOfOrder{"sale_commissions.delete_of_order",
                                                           "DELETE FROM sale_commissions WHERE sale_order_id = $1"};
// Revenue is the line total less VAT. The employee and order date belong to the order and repeat
// on each line. A line whose product row is gone still comes back, with an empty group.
constexpr db::NamedStatement kSaleCommissionsOrderLines{
    "sale_commissions.order_lines", "SELECT i.id, i.product_id, i.quantity, i.unit, i.line_total - i.vat_amount,"
                                    " COALESCE(p.product_group_id, ''), so.employee_id, so.order_date"
                                    " FROM sale_order_items i JOIN sale_orders so ON so.id = i.sale_order_id"
                                    " LEFT JOIN products p ON p.id = i.product_id WHERE i.sale_order_id = $1"};
// Null factors are left out here because the reader takes the column as a plain double.
constexpr db::NamedStatement kSaleCommissionsProductUnits{
    "sale_commissions.product_units", "SELECT product_id, unit_name, conversion_factor FROM product_units"
                                      " WHERE product_id = ANY($1::text[]) AND conversion_factor IS NOT NULL"};
// unnest pairs the arrays by index, one row per position. The employee array carries an empty
// string where there is none, and has_emp turns that into NULL.
constexpr db::NamedStatement kSaleCommissionsInsertRows{
    "sale_commissions.insert_rows",
    "INSERT INTO sale_commissions (id, sale_order_id, sale_order_item_id, employee_id, product_id, amount,"
    " created_at)"
    " SELECT u.id, $1, u.item, CASE WHEN u.has_emp = 1 THEN u.emp END, u.p, u.a, $2"
    " FROM unnest($3::text[], $4::text[], $5::text[], $6::int8[], $7::text[], $8::float8[])"
    " AS u(id, item, emp, has_emp, p, a)"};

}  // namespace

std::optional<CommissionRule> choose_commission_rule(bool group_priority,
                                                     const std::optional<CommissionRule>& product_rule,
                                                     const std::optional<CommissionRule>& group_rule) {
    // The mode decides only which rule wins when both exist; a lone rule applies either way.
    if (group_priority) return group_rule ? group_rule : product_rule;
    return product_rule ? product_rule : group_rule;
}

// A pct rule of 2 on revenue of 1'000'000 gives 20'000. Any other type pays per base unit: 3 boxes
// of 12 at 500 give 36 * 500 = 18'000.
double commission_amount(const CommissionRule& rule, double line_revenue, double base_qty) noexcept {
    if (rule.commission_type == "pct") return line_revenue * rule.value / 100;
    return base_qty * rule.value;
}

// The absolute value keeps negative amounts; only those within 0.0001 of zero are dropped.
bool commission_worth_writing(double amount) noexcept { return std::fabs(amount) > 0.0001; }

void rebuild_sale_commissions(db::Session& tx, std::string_view order_id, std::int64_t now,
                              const CommissionMode& mode) {
    // Deleting comes before the early returns, so an order in revenue_tier mode, or one with no
    // lines left, ends up with no rows here.
    tx.exec(kSaleCommissionsDeleteOfOrder, order_id);
    if (mode.revenue_tier) return;
    struct Line {
        std::string item_id, product_id, unit, group;
        double quantity, revenue;
        std::optional<std::string> employee;
    };
    std::vector<Line> lines;
    std::int64_t order_date = 0;
    std::vector<std::string> product_ids, group_ids;
    for (const auto& r : tx.query(kSaleCommissionsOrderLines, order_id)) {
        lines.push_back(Line{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(3), r.get<std::string>(5),
                             r.get<double>(2), r.get<double>(4), r.get<std::optional<std::string>>(6)});
        order_date = r.get<std::int64_t>(7);
        product_ids.push_back(lines.back().product_id);
        if (!lines.back().group.empty()) group_ids.push_back(lines.back().group);
    }
    if (lines.empty()) return;
    product_ids = core::sorted_distinct(std::move(product_ids));
    // The rule valid on the order's date with the latest start, per target.
    std::map<std::pair<std::string, std::string>, CommissionRule> rules;
    // try_emplace keeps the first rule seen for a target, so the choice rests on the order in
    // which the rules are returned.
    for (const auto& [target, rule] : commissions::commission_rules_in_force(tx, product_ids, group_ids, order_date))
        rules.try_emplace(target, CommissionRule{rule.commission_type, rule.value});
    std::map<std::pair<std::string, std::string>, double> factors;
    for (const auto& r : tx.query(kSaleCommissionsProductUnits, product_ids))
        factors.try_emplace({r.get<std::string>(0), r.get<std::string>(1)}, r.get<double>(2));
    // These arrays run in parallel and must grow together: unnest would pad a shorter one with
    // nulls.
    std::vector<std::string> ids, items, products, employees;
    std::vector<std::int64_t> has_employee;
    std::vector<double> amounts;
    for (const auto& l : lines) {
        auto find = [&](const char* type, const std::string& target) -> std::optional<CommissionRule> {
            if (target.empty()) return std::nullopt;
            auto it = rules.find({type, target});
            if (it == rules.end()) return std::nullopt;
            return it->second;
        };
        auto rule = choose_commission_rule(mode.group_priority, find("product", l.product_id), find("group", l.group));
        if (!rule) continue;
        auto f = factors.find({l.product_id, l.unit});
        // A unit with no factor, or one not above zero, counts as the base unit, so the quantity
        // is used unchanged.
        const double factor = f != factors.end() && f->second > 0 ? f->second : 1.0;
        const double amount = commission_amount(*rule, l.revenue, l.quantity * factor);
        if (!commission_worth_writing(amount)) continue;
        ids.push_back(core::new_ulid());
        items.push_back(l.item_id);
        products.push_back(l.product_id);
        employees.push_back(l.employee.value_or(""));
        has_employee.push_back(l.employee ? 1 : 0);
        amounts.push_back(amount);
    }
    if (ids.empty()) return;
    tx.exec(kSaleCommissionsInsertRows, order_id, now, ids, items, employees, has_employee, products, amounts);
}

}  // namespace mervane::commissions
