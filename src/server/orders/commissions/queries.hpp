#pragma once
// SQL of the commission rule and group rate routes.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orders/commissions/dto.hpp"
#include "orders/commissions/group_rate_plan.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::commissions_api::queries {

// Every rule with its target's code and name, newest window first, rows as
// the list route answers them.
boost::json::array list_rules(db::Session& s);

// The earliest rule of the target whose window meets [valid_from, valid_to];
// an open end reaches `open_end`.
struct OverlappingRule {
    std::int64_t valid_from = 0;
    std::optional<std::int64_t> valid_to;
    std::string commission_type;
    double value = 0;
};
std::optional<OverlappingRule> find_overlapping_rule(db::Session& s, const std::string& target_type,
                                                     const std::string& target_id, const CommissionRuleRequest& body,
                                                     std::int64_t open_end);

// A product rule also names its product; a group rule does not.
void insert_rule(db::Session& s, const std::string& id, const std::string& target_type, const std::string& target_id,
                 const CommissionRuleRequest& body, std::int64_t now);

// Rows deleted: 0 when the rule is missing.
std::int64_t delete_rule(db::Session& s, const std::string& id);

// Every group with the rate in force at `at` and its product count, by
// name, rows as the list route answers them.
boost::json::array list_group_rates(db::Session& s, std::int64_t at);

// The groups' rows locked in id order.
void lock_groups(db::Session& s, const std::vector<std::string>& group_ids);
bool group_exists(db::Session& s, const std::string& group_id);
// The rate in force at `at`, locked.
std::optional<CurrentGroupRate> lock_current_group_rate(db::Session& s, const std::string& group_id, std::int64_t at);
bool group_has_rates(db::Session& s, const std::string& group_id);

void set_group_rate_pct(db::Session& s, const std::string& rate_id, double pct);
void delete_group_rate(db::Session& s, const std::string& rate_id);
void close_group_rate(db::Session& s, const std::string& rate_id, std::int64_t valid_to);
void insert_group_rate(db::Session& s, const std::string& id, const std::string& group_id, double pct,
                       std::int64_t valid_from, std::int64_t now);

}  // namespace mervane::handlers::commissions_api::queries
