#pragma once
// What a netting decides, without a database: the amount it may net against
// the two partners' debts, and how that amount is spent on each partner's
// open orders, oldest first, then on its opening debt.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "money/debt_nettings/dto.hpp"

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

// ---- One-sided debt adjustments ---------------------------------------------

// The adjustment body as sent: texts trimmed (absent or not a text: empty),
// the amount as a number (else 0), the dates as whole 64-bit numbers.
struct DebtAdjustmentBody {
    std::string entity_type;
    std::string entity_id;
    std::string direction;
    double amount = 0;
    std::string note;
    std::optional<std::int64_t> adjustment_date;
    std::optional<std::int64_t> netting_date;
};

DebtAdjustmentBody read_debt_adjustment_body(const boost::json::value& body);

struct DebtAdjustmentPlan {
    std::int64_t date = 0;
    bool customer = true;
    std::optional<std::string> customer_id;
    std::optional<std::string> supplier_id;
    double receivable = 0;
    double payable = 0;
    double netted = 0;  // signed: a decrease lowers the debt
};

// Refuses a bad partner kind, no partner, a bad direction, a bad amount, no
// reason, then a partner that does not exist; the date is the adjustment's,
// else the netting date sent, else the stored date of an edit, else now.
DebtAdjustmentPlan plan_debt_adjustment(const DebtAdjustmentBody& body, bool partner_exists,
                                        std::optional<std::int64_t> stored_date, std::int64_t now);

}  // namespace mervane::handlers::debt_nettings_api
