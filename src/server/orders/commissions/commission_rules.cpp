/*
 * Reads the commission rules in force at one instant with a single query and derives the numeric
 * keys for advisory locks. The query's order and the way the map is filled work together to settle
 * which rule wins, so neither can change alone. The lock keys are hashes of text parts, led by a
 * tag for the kind of lock.
 */
#include "orders/commissions/commission_rules.hpp"

#include <algorithm>

#include "platform/core/fnv1a.hpp"
#include "platform/core/sorted_distinct.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::commissions {

namespace {

// Both id lists are text arrays, so swapping $1 and $2 would still run but match the wrong
// targets.
constexpr db::NamedStatement kCommissionRulesRulesInForce{
    "commission_rules.rules_in_force",
    "SELECT target_type, target_id, commission_type, value FROM product_commissions"
    " WHERE ((target_type = 'product' AND target_id = ANY($1::text[]))"
    "     OR (target_type = 'group' AND target_id = ANY($2::text[])))"
    " AND valid_from <= $3 AND (valid_to IS NULL OR valid_to >= $3) ORDER BY valid_from DESC"};

std::int64_t commission_rules_fnv(std::initializer_list<std::string_view> parts) {
    core::Fnv1a h;
    // The NUL after each part keeps ("ab","c") apart from ("a","bc").
    for (auto part : parts)
        h.add(part).add(std::string_view("", 1));  // NOLINT(bugprone-string-constructor): the NUL itself
    return h.value();
}

}  // namespace

CommissionRulesInForce commission_rules_in_force(db::Session& s, const std::vector<std::string>& product_ids,
                                                 const std::vector<std::string>& group_ids, std::int64_t at) {
    CommissionRulesInForce rules;
    // Rows arrive with the latest start first, and try_emplace leaves an existing key alone. Of
    // two rules for one target starting at 100 and 150, the one from 150 stays.
    for (const auto& r : s.query(kCommissionRulesRulesInForce, core::sorted_distinct(product_ids),
                                 core::sorted_distinct(group_ids), at))
        rules.try_emplace({r.get<std::string>(0), r.get<std::string>(1)},
                          CommissionRuleInForce{r.get<std::string>(2), r.get<double>(3)});
    return rules;
}

std::int64_t commission_target_lock_key(std::string_view target_type, std::string_view target_id) {
    // The tag and the separate type keep a product and a group with the same id on different keys.
    return commission_rules_fnv({"commission-target", target_type, target_id});
}

std::int64_t kpi_employee_lock_key(std::string_view employee_id) {
    return commission_rules_fnv({"kpi-employee", employee_id});
}

}  // namespace mervane::commissions
