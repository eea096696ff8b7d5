#include "engines/debt/credit_application.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "documents/order_settlement.hpp"
#include "engines/debt/credit_spread.hpp"
#include "engines/debt/debt_reads.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::debt {
namespace {

constexpr db::NamedStatement kDebtOpenUnpaidTotal{"debt.open_unpaid_total",
                                                  "SELECT COALESCE(SUM(remaining), 0)::float8 FROM sale_orders "
                                                  "WHERE customer_id = $1 AND remaining > 0.01"};
constexpr db::NamedStatement kDebtOverpaidExcessTotal{"debt.overpaid_excess_total",
                                                      "SELECT COALESCE(SUM(paid - total), 0)::float8 FROM sale_orders "
                                                      "WHERE customer_id = $1 AND paid - total > 0.01"};
constexpr db::NamedStatement kDebtLockCoveredOpenOrders{
    "debt.lock_covered_open_orders",
    "SELECT so.id, so.remaining FROM sale_orders so JOIN ("
    "SELECT id, COALESCE(SUM(remaining - 0.01) OVER (ORDER BY order_date, created_at, id "
    "ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS before "
    "FROM sale_orders WHERE customer_id = $1 AND remaining > 0.01) c ON c.id = so.id "
    "WHERE c.before < $2 AND so.remaining > 0.01 "
    "ORDER BY so.order_date ASC, so.created_at ASC, so.id ASC FOR UPDATE OF so"};
constexpr db::NamedStatement kDebtFreeReceiptLines{
    "debt.free_receipt_lines",
    "SELECT r.id, l.id AS line_id, l.amount - COALESCE((SELECT SUM(ra.amount) FROM receipt_allocations ra "
    "WHERE ra.line_id = l.id), 0) AS free "
    "FROM receipts r JOIN receipt_lines l ON l.voucher_id = r.id "
    "WHERE r.receipt_type = 'customer' AND r.entity_id = $1 "
    "AND l.sale_order_id IS NULL AND COALESCE(r.is_opening_balance, FALSE) = FALSE "
    "AND l.affects_debt "
    "AND r.refund_deposit_id IS NULL "
    "AND COALESCE(r.description, '') NOT ILIKE '%#TANGNO%' AND COALESCE(r.description, '') NOT ILIKE '%#GIAMNO%' "
    "ORDER BY r.receipt_date ASC, r.created_at ASC, l.line_no ASC"};
constexpr db::NamedStatement kDebtLockOverpaidOrders{
    "debt.lock_overpaid_orders",
    "SELECT id, (paid - total)::float8 AS excess FROM sale_orders "
    "WHERE customer_id = $1 AND paid - total > 0.01 ORDER BY order_date ASC, created_at ASC FOR UPDATE"};
constexpr db::NamedStatement kDebtOverpaidOrderAllocations{
    "debt.overpaid_order_allocations",
    "SELECT sale_order_id, id, receipt_id, line_id, amount FROM receipt_allocations "
    "WHERE sale_order_id = ANY($1::text[]) AND amount > 0.01 ORDER BY id DESC FOR UPDATE"};
constexpr db::NamedStatement kDebtShrinkAllocations{
    "debt.shrink_allocations", "UPDATE receipt_allocations ra SET amount = ra.amount - m.y "
                               "FROM unnest($1::text[], $2::float8[]) AS m(id, y) WHERE ra.id = m.id"};
constexpr db::NamedStatement kDebtInsertMovedAllocations{
    "debt.insert_moved_allocations",
    "INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount, auto_credit, line_id) "
    "SELECT m.id, m.receipt_id, m.sale_order_id, m.amount, TRUE, NULLIF(m.line_id, '') "
    "FROM unnest($1::text[], $2::text[], $3::text[], $4::float8[], $5::text[]) "
    "AS m(id, receipt_id, sale_order_id, amount, line_id)"};
constexpr db::NamedStatement kDebtDeleteEmptiedAllocations{
    "debt.delete_emptied_allocations",
    "DELETE FROM receipt_allocations WHERE id = ANY($1::text[]) AND amount <= 0.001"};
constexpr db::NamedStatement kDebtAddOpeningRemaining{
    "debt.add_opening_remaining", "UPDATE customers SET opening_remaining = opening_remaining + $1 WHERE id = $2"};
constexpr db::NamedStatement kDebtSaleCustomer{"debt.sale_customer",
                                               "SELECT customer_id FROM sale_orders WHERE id = $1"};
constexpr db::NamedStatement kDebtDeleteAutoCreditAllocations{
    "debt.delete_auto_credit_allocations",
    "WITH gone AS (DELETE FROM receipt_allocations ra USING receipts r, sale_orders so "
    "WHERE ra.sale_order_id = $1 AND ra.auto_credit = TRUE AND r.id = ra.receipt_id "
    "AND so.id = ra.sale_order_id "
    "RETURNING ra.id, ra.amount, so.customer_id, ra.receipt_id, ra.line_id) "
    "SELECT g.amount, g.customer_id, g.receipt_id, g.line_id, l.sale_order_id AS home "
    "FROM gone g LEFT JOIN receipt_lines l ON l.id = g.line_id"};
constexpr db::NamedStatement kDebtTakeOpeningRemaining{
    "debt.take_opening_remaining", "UPDATE customers SET opening_remaining = opening_remaining - $1 WHERE id = $2"};
constexpr db::NamedStatement kDebtRestoreAllocations{
    "debt.restore_allocations",
    "INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount, auto_credit, line_id) "
    "SELECT b.id, b.receipt_id, b.home, b.amount, FALSE, NULLIF(b.line_id, '') "
    "FROM unnest($1::text[], $2::text[], $3::text[], $4::float8[], $5::text[]) "
    "AS b(id, receipt_id, home, amount, line_id) WHERE b.home = ANY($6::text[])"};

// Amounts per id in first-seen order, for one batched UPDATE per table.
struct AmountsById {
    std::vector<std::string> ids;
    std::vector<double> amounts;
    std::unordered_map<std::string, std::size_t> index;

    void add(const std::string& id, double amount) {
        auto [it, fresh] = index.try_emplace(id, ids.size());
        if (fresh) {
            ids.push_back(id);
            amounts.push_back(0);
        }
        amounts[it->second] += amount;
    }

    // Each id's amount, times sign, as a change of its order's paid.
    std::vector<documents::OrderChange> changes(double sign) const {
        std::vector<documents::OrderChange> out;
        out.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) out.push_back({ids[i], sign * amounts[i], 0, std::nullopt});
        return out;
    }
};

// The unpaid total of the customer's open orders, read without locking them:
// every writer of this customer's orders holds the customer's money key,
// which the caller holds, so the total stays true until commit.
double open_unpaid_total(db::Tx& tx, std::string_view customer_id) {
    return tx.query_one(kDebtOpenUnpaidTotal, customer_id).get<double>(0);
}

// What the overpaid orders could lend at most: their whole excess.
double overpaid_excess_total(db::Tx& tx, std::string_view customer_id) {
    return tx.query_one(kDebtOverpaidExcessTotal, customer_id).get<double>(0);
}

// The oldest open orders that `cover` reaches, locked. A customer with years
// of open orders must not have every one of them locked and read by each
// sale: only the orders the money can reach are. An order is taken while the
// ones before it leave `cover` unreached even after a hundredth of a dong of
// rounding per order, so the spread never runs out of orders with money and
// budget left (each open order holds more than 0.01).
std::vector<OpenOrder> lock_covered_open_orders(db::Tx& tx, std::string_view customer_id, double cover) {
    // FOR UPDATE: a receipt paying one of these orders at the same moment
    // waits, and the remaining amounts read here stay true until commit.
    auto rows = tx.query(kDebtLockCoveredOpenOrders, customer_id, cover);
    std::vector<OpenOrder> orders;
    orders.reserve(rows.size());
    for (auto r : rows) orders.push_back({r.get<std::string>(0), r.get<double>(1)});
    return orders;
}

std::vector<FreeLine> free_lines(db::Tx& tx, std::string_view customer_id) {
    // Only ordinary receipts carry spendable money: not opening balances, not
    // deposit refunds, not the debt-tag vouchers that move no cash.
    auto rows = tx.query(kDebtFreeReceiptLines, customer_id);
    std::vector<FreeLine> lines;
    lines.reserve(rows.size());
    for (auto r : rows)
        lines.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<std::optional<double>>(2).value_or(0)});
    return lines;
}

std::vector<OverpaidOrder> lock_overpaid_orders(db::Tx& tx, std::string_view customer_id) {
    auto rows = tx.query(kDebtLockOverpaidOrders, customer_id);
    std::vector<OverpaidOrder> orders;
    std::unordered_map<std::string, std::size_t> at;
    std::vector<std::string> ids;
    for (auto r : rows) {
        at.emplace(r.get<std::string>(0), orders.size());
        ids.push_back(r.get<std::string>(0));
        orders.push_back({r.get<std::string>(0), r.get<double>(1), {}});
    }
    if (orders.empty()) return orders;
    // Newest allocation first: ids are ULIDs, so they sort by creation time.
    auto allocations = tx.query(kDebtOverpaidOrderAllocations, ids);
    for (auto r : allocations)
        orders[at.at(r.get<std::string>(0))].allocations.push_back(
            {r.get<std::string>(1), r.get<std::string>(2), r.get<std::optional<std::string>>(3), r.get<double>(4)});
    return orders;
}

void write_moves(db::Tx& tx, std::string_view customer_id, const CreditSpread& spread, std::int64_t now) {
    const auto& moves = spread.moves();
    if (moves.empty()) return;
    AmountsById paid_to, taken_from_order, taken_from_allocation;
    std::vector<std::string> new_ids, receipt_ids, order_ids, line_ids;
    std::vector<double> amounts;
    for (const auto& m : moves) {
        paid_to.add(m.to_order, m.amount);
        if (m.from_allocation) taken_from_allocation.add(*m.from_allocation, m.amount);
        if (m.from_order) taken_from_order.add(*m.from_order, m.amount);
        new_ids.push_back(core::new_ulid());
        receipt_ids.push_back(m.receipt_id);
        order_ids.push_back(m.to_order);
        line_ids.push_back(m.line_id.value_or(""));
        amounts.push_back(m.amount);
    }
    if (!taken_from_allocation.ids.empty()) {
        tx.exec(kDebtShrinkAllocations, taken_from_allocation.ids, taken_from_allocation.amounts);
        // An overpaid order gives up only its excess; its status stays.
        documents::settle_orders(tx, documents::OrderKind::sale, documents::SettleEvent::excess_lent,
                                 taken_from_order.changes(-1), now);
    }
    documents::settle_orders(tx, documents::OrderKind::sale, documents::SettleEvent::money_applied, paid_to.changes(1),
                             now);
    // A move from an allocation without a line leaves line_id NULL, and the
    // insert trigger then names the receipt's first line.
    tx.exec(kDebtInsertMovedAllocations, new_ids, receipt_ids, order_ids, amounts, line_ids);
    if (!spread.visited_allocations().empty()) tx.exec(kDebtDeleteEmptiedAllocations, spread.visited_allocations());
    tx.exec(kDebtAddOpeningRemaining, spread.total(), customer_id);
}

}  // namespace

namespace {}  // namespace

double apply_customer_credit(db::Tx& tx, std::string_view customer_id, std::int64_t now,
                             const shop_settings::ShopSettings& shop) {
    // Lock, then read: every amount below is read after this key.
    tx.advisory_lock(customer_money_lock_key(customer_id));
    if (!shop.on(shop_settings::Flag::auto_apply_customer_credit)) return 0;
    const double budget =
        credit_budget_of_unpaid(open_unpaid_total(tx, customer_id), current_customer_debt(tx, customer_id));
    if (budget <= 0.01) return 0;
    auto lines = free_lines(tx, customer_id);
    double free_money = 0;
    for (const auto& l : lines) free_money += std::max(0.0, l.free);
    // The excess is read only when the free money leaves budget, as the
    // spread itself reads the overpaid orders only then.
    const double excess = free_money < budget ? overpaid_excess_total(tx, customer_id) : 0;
    const double cover = credit_to_cover(budget, free_money, excess);
    if (cover <= 0.01) return 0;
    CreditSpread spread(lock_covered_open_orders(tx, customer_id, cover), budget);
    spread.spread_free_lines(lines);
    if (spread.wants_excess()) spread.spread_excess(lock_overpaid_orders(tx, customer_id));
    write_moves(tx, customer_id, spread, now);
    return spread.total();
}

double undo_auto_credit_allocations(db::Tx& tx, std::string_view sale_order_id, std::int64_t now) {
    // Writers of automatic allocations all hold the customer's key, so an
    // undo never interleaves with an application for the same customer.
    auto owner = tx.query_opt(kDebtSaleCustomer, sale_order_id);
    if (!owner) return 0;
    tx.advisory_lock(customer_money_lock_key(owner->get<std::string>(0)));
    // The DELETE is the row lock and the read at once: what it returns is
    // exactly what this transaction takes back, never what another took.
    auto rows = tx.query(kDebtDeleteAutoCreditAllocations, sale_order_id);
    if (rows.empty()) return 0;
    double total = 0;
    std::string customer_id;
    std::vector<std::string> back_ids, back_receipts, back_homes, back_lines;
    std::vector<double> back_amounts;
    for (auto r : rows) {
        const double a = r.get<double>(0);
        total += a;
        customer_id = r.get<std::string>(1);
        auto home = r.get<std::optional<std::string>>(4);
        if (home && *home != sale_order_id) {
            back_ids.push_back(core::new_ulid());
            back_receipts.push_back(r.get<std::string>(2));
            back_homes.push_back(*home);
            back_lines.push_back(r.get<std::optional<std::string>>(3).value_or(""));
            back_amounts.push_back(a);
        }
    }
    documents::settle_order(tx, documents::OrderKind::sale, documents::SettleEvent::auto_credit_undone,
                            {std::string(sale_order_id), -total, 0, std::nullopt}, now);
    // Writing an automatic allocation raised opening_remaining by its
    // amount; taking it back lowers it by the same.
    tx.exec(kDebtTakeOpeningRemaining, total, customer_id);
    if (!back_ids.empty()) {
        // The money returns to the order its receipt line belongs to, as an
        // ordinary allocation; a home order deleted meanwhile gets none.
        AmountsById per_home;
        for (std::size_t i = 0; i < back_homes.size(); ++i) per_home.add(back_homes[i], back_amounts[i]);
        const auto repaid = documents::settle_orders(
            tx, documents::OrderKind::sale, documents::SettleEvent::money_returned_home, per_home.changes(1), now);
        tx.exec(kDebtRestoreAllocations, back_ids, back_receipts, back_homes, back_amounts, back_lines, repaid);
    }
    return total;
}

}  // namespace mervane::debt
