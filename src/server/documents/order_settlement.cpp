#include "documents/order_settlement.hpp"

#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "platform/db/result.hpp"

namespace mervane::documents {
namespace {

constexpr db::NamedStatement kOrderSettlementRestoreDeposit{
    "order_settlement.restore_deposit", "UPDATE deposits SET remaining = remaining + $2,"
                                        " status = CASE WHEN remaining + $2 > 0.01 THEN 'active' ELSE status END"
                                        " WHERE id = $1 RETURNING remaining"};

// Where the amount still owed comes from.
enum class SettleOwed {
    // The stored remaining moved by the change: the running figure of an
    // order that is being paid or cut, so a cent of rounding left from earlier
    // payments stays as it was and is never recomputed into a different cent.
    running,
    // The new total less the new paid: for an order whose money or total was
    // rewritten, so its remaining and status agree with what is really owed,
    // whatever the stored remaining said.
    from_total,
};

// How the stored remaining is bounded.
enum class SettleBound {
    at_zero,   // never below 0: an overpaid order owes nothing
    none,      // as it falls: a payment accepted up to one cent over the total leaves that cent negative
    at_total,  // never above the total: money taken back cannot make an order owe more than it costs
};

// Whether a total cut stops at 0.
enum class SettleTotal {
    as_changed,
    floor_at_zero,  // a return larger than what is left of the order leaves a total of 0, never a negative one
};

// Whether money taken back stops at 0 paid.
enum class SettlePaid {
    as_changed,
    floor_at_zero,  // taking back more than an order holds leaves it with nothing paid, never less
};

struct SettleRule {
    SettleEvent event;
    SettleOwed owed;
    SettleBound bound;
    SettleTotal total;
    SettlePaid paid;
    // The status, from {owed} (before the bound), {paid} (the new paid) and
    // {status} (the stored one).
    const char* status;
};

// One row per event: where the owed amount comes from, how the remaining
// and a cut total are bounded, whether paid stops at 0, and the status. The
// comment says why the event's rule is what it is.
constexpr std::array<SettleRule, 15> settle_rules() {
    using enum SettleEvent;
    using enum SettleOwed;
    using enum SettleBound;
    constexpr auto total_as_changed = SettleTotal::as_changed;
    constexpr auto total_floor = SettleTotal::floor_at_zero;
    constexpr auto paid_as_changed = SettlePaid::as_changed;
    constexpr auto paid_floor = SettlePaid::floor_at_zero;
    return {{
        // Money paid on an open order: paid once at most a cent is left, else
        // partly paid.
        {money_applied, running, at_zero, total_as_changed, paid_as_changed,
         "CASE WHEN {owed} <= 0.01 THEN 'paid' WHEN {paid} > 0 THEN 'partial' ELSE 'pending' END"},
        // Credit undone on one order goes back to the order its receipt was
        // written for; that order counts as paid again by what it now holds.
        {money_returned_home, from_total, at_zero, total_as_changed, paid_as_changed,
         "CASE WHEN {owed} <= 0.01 THEN 'paid' WHEN {paid} > 0 THEN 'partial' ELSE 'pending' END"},
        // A new sale may be paid up to a cent over its total, and that cent stays
        // visible as a negative remaining rather than vanishing.
        {paid_at_sale_create, running, none, total_as_changed, paid_as_changed,
         "CASE WHEN {owed} <= 0.01 THEN 'paid' WHEN {paid} > 0 THEN 'partial' ELSE 'pending' END"},
        // A purchase is born paid only when the money paid with it covers the
        // whole total; a cent short stays 'partial' until a later payment or edit
        // settles it with the usual cent of slack. The cent over it may be paid
        // with stays as a negative remaining.
        {paid_at_purchase_create, from_total, none, total_as_changed, paid_as_changed,
         "CASE WHEN {owed} <= 0 THEN 'paid' WHEN {paid} > 0 THEN 'partial' ELSE 'pending' END"},
        // What the clerk adds on an edit is checked against the total, up to a
        // cent over; the remaining is total less paid, not held at 0.
        {paid_topped_up, from_total, none, total_as_changed, paid_as_changed,
         "CASE WHEN {owed} <= 0.01 THEN 'paid' WHEN {paid} > 0 THEN 'partial' ELSE 'pending' END"},
        // A new total on an order with nothing paid leaves it pending, even a
        // total of 0: an order is never shown paid when no money was paid on it.
        {purchase_header_edited, from_total, at_zero, total_as_changed, paid_as_changed,
         "CASE WHEN {paid} <= 0 THEN 'pending' WHEN {owed} <= 0.01 THEN 'paid' ELSE 'partial' END"},
        // An undone allocation: an order left with no more than a cent paid is
        // pending again; otherwise it is paid or partly paid by what is really
        // still owed, so an order whose total was cut below what was paid on it
        // is not reopened.
        {money_taken_back, from_total, at_zero, total_as_changed, paid_floor,
         "CASE WHEN {paid} <= 0.01 THEN 'pending' WHEN {owed} <= 0.01 THEN 'paid' ELSE 'partial' END"},
        // Automatic credit is only ever taken back to be spread again; the order
        // it leaves is open (pending or partly paid), never paid.
        {auto_credit_undone, running, at_total, total_as_changed, paid_floor,
         "CASE WHEN {paid} <= 0.01 THEN 'pending' ELSE 'partial' END"},
        // A netting undone: the order keeps whatever else settled it, so one that
        // is still covered (a return cut its total meanwhile) stays paid.
        {netting_undone, from_total, at_zero, total_as_changed, paid_floor,
         "CASE WHEN {owed} <= 0.01 THEN 'paid' WHEN {paid} <= 0.01 THEN 'pending' ELSE 'partial' END"},
        // A return cuts what is owed, but an order on which nothing was collected
        // never becomes paid through a return: it keeps its status.
        {return_saved, running, at_zero, total_floor, paid_as_changed,
         "CASE WHEN {paid} > 0.01 AND {owed} <= 0.01 THEN 'paid' WHEN {paid} > 0 THEN 'partial' ELSE {status} END"},
        // A deleted return gives the total back, and the status follows from the
        // total and the paid alone: an order paid only because the return cut it
        // falls back to partly paid or pending.
        {return_deleted, from_total, at_zero, total_as_changed, paid_as_changed,
         "CASE WHEN {owed} <= 0.01 THEN 'paid' WHEN {paid} > 0 THEN 'partial' ELSE 'pending' END"},
        // A deposit covering the whole sale makes it paid; a deposit that covers
        // part leaves the new order's status to the money taken with it.
        {deposit_applied, running, none, total_as_changed, paid_as_changed,
         "CASE WHEN {owed} <= 0.01 THEN 'paid' ELSE {status} END"},
        // An overpaid order lends only what it holds beyond its total, so it
        // stays as settled as it was.
        {excess_lent, from_total, at_zero, total_as_changed, paid_as_changed, "{status}"},
        // Rewritten lines settle against what was paid with no cent of slack:
        // an order is paid once its new total is covered, and partly paid while
        // anything at all is owed.
        {purchase_lines_rewritten, from_total, at_zero, total_as_changed, paid_as_changed,
         "CASE WHEN {paid} <= 0 THEN 'pending' WHEN {owed} <= 0 THEN 'paid' ELSE 'partial' END"},
        // A sale's edit settles on the money it holds with no cent of slack,
        // as its edits always have: paid once covered, partly paid while anything is owed.
        {sale_lines_rewritten, from_total, at_zero, total_as_changed, paid_as_changed,
         "CASE WHEN {paid} <= 0 THEN 'pending' WHEN {owed} <= 0 THEN 'paid' ELSE 'partial' END"},
    }};
}

constexpr auto kSettleRules = settle_rules();

constexpr const char* settle_orders_table(OrderKind kind) {
    return kind == OrderKind::sale ? "sale_orders" : "purchase_orders";
}

// Every expression reads the row the UPDATE locks, never a copy read before,
// so the statement is its own read under the lock.
std::string settle_sql(OrderKind kind, const SettleRule& rule) {
    const std::string paid = rule.paid == SettlePaid::floor_at_zero ? "GREATEST(0, o.paid + m.dp)" : "(o.paid + m.dp)";
    const std::string total = rule.total == SettleTotal::floor_at_zero
                                  ? "(CASE WHEN m.set_total = 1 THEN m.nt ELSE GREATEST(0, o.total + m.dt) END)"
                                  : "(CASE WHEN m.set_total = 1 THEN m.nt ELSE o.total + m.dt END)";
    const std::string owed =
        rule.owed == SettleOwed::running ? "(o.remaining - m.dp + m.dt)" : fmt::format("({} - {})", total, paid);
    std::string remaining = owed;
    if (rule.bound == SettleBound::at_zero) remaining = fmt::format("GREATEST(0, {})", owed);
    if (rule.bound == SettleBound::at_total) remaining = fmt::format("LEAST(o.total, {})", owed);
    const std::string status = fmt::format(fmt::runtime(rule.status), fmt::arg("owed", owed), fmt::arg("paid", paid),
                                           fmt::arg("status", "o.status"));
    return fmt::format(
        "UPDATE {} o SET paid = {}, total = {}, remaining = {}, status = {}, updated_at = $1"
        " FROM unnest($2::text[], $3::float8[], $4::float8[], $5::int8[], $6::float8[]) AS m(id, dp, dt, set_total, nt)"
        " WHERE o.id = m.id RETURNING o.id",
        settle_orders_table(kind), paid, total, remaining, status);
}

constexpr std::size_t kSettleKinds = 2;

const std::string& settle_statement(OrderKind kind, SettleEvent event) {
    static const auto all = [] {
        std::array<std::array<std::string, kSettleRules.size()>, kSettleKinds> out;
        for (std::size_t k = 0; k < kSettleKinds; ++k)
            for (const auto& rule : kSettleRules)
                out[k][static_cast<std::size_t>(rule.event)] = settle_sql(static_cast<OrderKind>(k), rule);
        return out;
    }();
    return all[static_cast<std::size_t>(kind)][static_cast<std::size_t>(event)];
}

constexpr bool settle_rules_in_event_order() {
    for (std::size_t i = 0; i < kSettleRules.size(); ++i)
        if (static_cast<std::size_t>(kSettleRules[i].event) != i) return false;
    return true;
}
static_assert(settle_rules_in_event_order(), "one rule per event, in the order of SettleEvent");
static_assert(static_cast<std::size_t>(OrderKind::purchase) + 1 == kSettleKinds);

}  // namespace

std::vector<std::string> settle_orders(db::Session& tx, OrderKind kind, SettleEvent event,
                                       const std::vector<OrderChange>& changes, std::int64_t now) {
    std::vector<std::string> settled;
    if (changes.empty()) return settled;
    std::vector<std::string> ids;
    std::vector<double> paid_changes, total_changes, new_totals;
    std::vector<std::int64_t> set_total;
    ids.reserve(changes.size());
    for (const auto& c : changes) {
        ids.push_back(c.order_id);
        paid_changes.push_back(c.paid_change);
        total_changes.push_back(c.total_change);
        set_total.push_back(c.new_total ? 1 : 0);
        new_totals.push_back(c.new_total.value_or(0));
    }
    for (const auto& r :
         tx.query(db::NamedStatement::shaped("order_settlement.settle_orders", settle_statement(kind, event)), now, ids,
                  paid_changes, total_changes, set_total, new_totals))
        settled.push_back(r.get<std::string>(0));
    return settled;
}

bool settle_order(db::Session& tx, OrderKind kind, SettleEvent event, const OrderChange& change, std::int64_t now) {
    return !settle_orders(tx, kind, event, {change}, now).empty();
}

double restore_deposit(db::Session& tx, std::string_view deposit_id, double amount) {
    // A deposit used up is 'completed'; money back on it makes it spendable
    // again once more than a cent is left.
    return tx.query_one(kOrderSettlementRestoreDeposit, deposit_id, amount).get<double>(0);
}

}  // namespace mervane::documents
