/*
 * Reads what the planning functions decide on, in the session the caller passes in. A netting can
 * be looked at twice: the debts alone, without row locks, and then the debts with both sides' open
 * orders locked. The locks last until the caller's transaction ends, so the plan must be written
 * in that same transaction.
 */
#include "money/debt_nettings/netting_reads.hpp"

#include "engines/debt/debt_reads.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::debt_nettings_api {

namespace {

constexpr db::NamedStatement kDebtNettingsNettingPartners{
    "debt_nettings.netting_partners", "SELECT customer_id, supplier_id FROM debt_nettings WHERE id = $1"};

}  // namespace

// The 0.01 limit matches the tolerance of the planner, so an order with no more than that unpaid
// is never offered for payment. created_at breaks ties between orders of the same date.
std::vector<OpenNettingItem> lock_open_netting_orders(db::Session& tx, bool sales, std::string_view party_id) {
    std::vector<OpenNettingItem> out;
    for (const auto& r :
         tx.query(db::NamedStatement::shaped(
                      "debt_nettings.lock_open_orders",
                      sales ? "SELECT id, remaining FROM sale_orders WHERE customer_id = $1 AND remaining >"
                              " 0.01 ORDER BY order_date ASC, created_at ASC FOR UPDATE"
                            : "SELECT id, remaining FROM purchase_orders WHERE supplier_id = $1 AND"
                              " remaining > 0.01 ORDER BY order_date ASC, created_at ASC FOR UPDATE"),
                  party_id))
        out.push_back({r.get<std::string>(0), r.get<double>(1)});
    return out;
}

NettingContext read_netting_debts(db::Session& db, const CreateDebtNettingRequest& req) {
    NettingContext ctx;
    ctx.customer_debt = debt::current_customer_debt(db, req.customer_id);
    ctx.supplier_debt = debt::current_supplier_debt(db, req.supplier_id);
    return ctx;
}

NettingContext load_netting_context(db::Session& tx, const CreateDebtNettingRequest& req) {
    // The debts are read without row locks, so they hold still only while the caller keeps both
    // partners' money keys.
    NettingContext ctx = read_netting_debts(tx, req);
    ctx.sale_orders = lock_open_netting_orders(tx, true, req.customer_id);
    ctx.purchase_orders = lock_open_netting_orders(tx, false, req.supplier_id);
    return ctx;
}

bool debt_adjustment_partner_exists(db::Session& db, const DebtAdjustmentBody& body) {
    // This guard must stay ahead of the query, which treats any kind other than "customer" as a
    // supplier.
    if ((body.entity_type != "customer" && body.entity_type != "supplier") || body.entity_id.empty()) return false;
    // COUNT(*) gives one row even when nothing matches, so asking for exactly one row works for an
    // unknown id.
    return db.query_one(db::NamedStatement::shaped("debt_nettings.partner_count",
                                                   body.entity_type == "customer"
                                                       ? "SELECT COUNT(*) FROM customers WHERE id = $1"
                                                       : "SELECT COUNT(*) FROM suppliers WHERE id = $1"),
                        body.entity_id)
               .get<std::int64_t>(0) > 0;
}

NettingPartners read_netting_partners(db::Session& db, std::string_view id) {
    auto row = db.query_opt(kDebtNettingsNettingPartners, id);
    if (!row) return {};
    // Both ids are read as optional because an adjustment stores only one partner and leaves the
    // other NULL.
    return {row->get<std::optional<std::string>>(0), row->get<std::optional<std::string>>(1)};
}

}  // namespace mervane::handlers::debt_nettings_api
