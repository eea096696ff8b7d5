/*
 * Plain structs for the request bodies, each followed by a MERVANE_RECORD line that repeats its
 * field names in the same order.
 */
#pragma once
// Request records of the commission rule and group-rate routes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::commissions_api {

struct CommissionRuleRequest {
    std::optional<std::string> target_type;
    std::optional<std::string> target_id;
    std::optional<std::string> product_id;  // older name of target_id
    std::string commission_type;
    double value = 0;
    std::int64_t valid_from = 0;
    // Empty means that the rule has no end.
    std::optional<std::int64_t> valid_to;
};
MERVANE_RECORD(CommissionRuleRequest,
               (target_type, target_id, product_id, commission_type, value, valid_from, valid_to))

struct GroupRateInput {
    std::string group_id;
    // Empty asks for the group's rate to be cleared, and a rate of 0 is treated the same way.
    std::optional<double> pct;
};
MERVANE_RECORD(GroupRateInput, (group_id, pct))

struct GroupRatesSaveRequest {
    std::vector<GroupRateInput> rates;
};
MERVANE_RECORD(GroupRatesSaveRequest, (rates))

}  // namespace mervane::handlers::commissions_api
