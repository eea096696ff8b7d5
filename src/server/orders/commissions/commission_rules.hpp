#pragma once
// The commission rules of products and product groups as sale orders use
// them: the one reader that both the sale-order commission rebuild and the
// rule upkeep rely on, so "the rule in force" means the same thing everywhere.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervane::db {
class Session;
}

namespace mervane::commissions {

struct CommissionRuleInForce {
    std::string commission_type;  // "pct" or "fixed"
    double value = 0;
};

// Keyed by (target type, target id): "product" or "group" and the id.
using CommissionRulesInForce = std::map<std::pair<std::string, std::string>, CommissionRuleInForce>;

// The rules of the given products and groups in force at `at` (both ends of
// a window count); where windows of one target were ever made to meet, the
// latest start wins.
CommissionRulesInForce commission_rules_in_force(db::Session& s, const std::vector<std::string>& product_ids,
                                                 const std::vector<std::string>& group_ids, std::int64_t at);

// Advisory keys under which a rule or tier is checked for overlaps and
// inserted, so that two saves for one target queue instead of both passing
// the check. Stable across builds and processes.
std::int64_t commission_target_lock_key(std::string_view target_type, std::string_view target_id);
std::int64_t kpi_employee_lock_key(std::string_view employee_id);

}  // namespace mervane::commissions
