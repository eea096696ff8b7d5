#pragma once
// What a netting save reads to decide: the partners' debts and their open
// orders, locked, under both partners' money keys.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/debt_nettings/netting_plan.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::debt_nettings_api {

// The open orders (more than 0.01 unpaid) of the customer's sales or the
// supplier's purchases, oldest first, locked to the commit.
std::vector<OpenNettingItem> lock_open_netting_orders(db::Session& tx, bool sales, std::string_view party_id);

// Both debts only: the early refusal before any lock.
NettingContext read_netting_debts(db::Session& db, const CreateDebtNettingRequest& req);
// Both debts and both sides' open orders, locked.
NettingContext load_netting_context(db::Session& tx, const CreateDebtNettingRequest& req);

// Whether the partner an adjustment names exists (false without a query for
// a body the plan refuses before it looks).
bool debt_adjustment_partner_exists(db::Session& db, const DebtAdjustmentBody& body);

// The partners a stored netting or adjustment names (both none when the row is gone).
struct NettingPartners {
    std::optional<std::string> customer_id;
    std::optional<std::string> supplier_id;
    bool operator==(const NettingPartners&) const = default;
};
NettingPartners read_netting_partners(db::Session& db, std::string_view id);

}  // namespace mervane::handlers::debt_nettings_api
