#pragma once
// What a netting decides, without a database: the amount it may net against
// the two partners' debts, and how that amount is spent on each partner's
// open orders, oldest first, then on its opening debt.
#include <string>
#include <vector>

#include "handlers/debt_nettings/dto.hpp"

namespace mervane::handlers::debt_nettings_api {

// An open order of one side: what is still unpaid of it.
struct OpenNettingItem {
    std::string id;
    double remaining = 0;
};

// What a netting is decided on, read under both partners' money keys.
struct NettingContext {
    double customer_debt = 0;  // as the debt reads give it (a credit below 0)
    double supplier_debt = 0;
    std::vector<OpenNettingItem> sale_orders;      // the customer's, oldest first
    std::vector<OpenNettingItem> purchase_orders;  // the supplier's, oldest first
};

// One piece of the netted amount: on an order ("sale", "purchase") or on a
// partner's opening debt ("customer_opening", "supplier_opening", the
// partner's id as its order_id).
struct NettingPiece {
    std::string ref_type;
    std::string order_id;
    double amount = 0;
};

struct NettingPlan {
    double netted = 0;
    std::vector<NettingPiece> pieces;  // the customer's side, then the supplier's
};

// The amount spent on both sides: on each side the open orders in their order
// while more than 0.01 is left, each up to its remaining, then what is left
// (above 0.01) on the opening debt.
std::vector<NettingPiece> plan_netting_pieces(const std::string& customer_id, const std::string& supplier_id,
                                              const std::vector<OpenNettingItem>& sale_orders,
                                              const std::vector<OpenNettingItem>& purchase_orders, double amount);

// The netting of the entered figures: refuses a ceiling of nothing or an
// entry past it (netted_amount_within), then spends what it nets.
NettingPlan plan_debt_netting(const CreateDebtNettingRequest& req, const NettingContext& ctx);

}  // namespace mervane::handlers::debt_nettings_api
