/*
 * Works out how a netting is spent, from figures handed in and with no database access.
 * plan_debt_netting settles the amount first, then plan_netting_pieces spends that same amount on
 * the customer's side and on the supplier's.
 */
#include "handlers/debt_nettings/netting_plan.hpp"

#include <algorithm>

#include "handlers/debt_nettings/netting_rules.hpp"

namespace mervane::handlers::debt_nettings_api {

namespace {

// With 50 to spend and open orders of 30 and 40, the pieces are 30 and 20, and the opening debt
// gets none. The order of the input decides which order is paid first; nothing is sorted here.
void plan_netting_side(std::vector<NettingPiece>& pieces, const std::vector<OpenNettingItem>& open,
                       const char* order_piece, const char* opening_piece, const std::string& party_id,
                       double amount) {
    double left = amount;
    for (const auto& o : open) {
        if (left <= 0.01) break;
        // take is at most the remaining, so the remaining never goes below 0.
        const double take = std::min(left, o.remaining);
        pieces.push_back({order_piece, o.id, take});
        left -= take;
    }
    if (left > 0.01) pieces.push_back({opening_piece, party_id, left});
}

}  // namespace

std::vector<NettingPiece> plan_netting_pieces(const std::string& customer_id, const std::string& supplier_id,
                                              const std::vector<OpenNettingItem>& sale_orders,
                                              const std::vector<OpenNettingItem>& purchase_orders, double amount) {
    std::vector<NettingPiece> pieces;
    plan_netting_side(pieces, sale_orders, "sale", "customer_opening", customer_id, amount);
    plan_netting_side(pieces, purchase_orders, "purchase", "supplier_opening", supplier_id, amount);
    return pieces;
}

NettingPlan plan_debt_netting(const CreateDebtNettingRequest& req, const NettingContext& ctx) {
    NettingPlan plan;
    // The pieces below are built from this result and not from the entered figures, so they must
    // come after it.
    plan.netted = netted_amount_within(req.receivable_amount, req.payable_amount, available_debt(ctx.customer_debt),
                                       available_debt(ctx.supplier_debt));
    plan.pieces = plan_netting_pieces(req.customer_id, req.supplier_id, ctx.sale_orders, ctx.purchase_orders,
                                      plan.netted);
    return plan;
}

}  // namespace mervane::handlers::debt_nettings_api
