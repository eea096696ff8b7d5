/*
 * Works out how much customer credit may be moved and splits it into moves onto open orders,
 * without touching the database. Free receipt lines are spread first, then the excess of overpaid
 * orders; both phases share one cursor, one budget and one list of moves, so the second continues
 * where the first stopped.
 */
#include "engines/debt/credit_spread.hpp"

#include <algorithm>

namespace mervane::debt {
namespace {

// Below a hundredth of a dong an amount is rounding noise, not money to move.
constexpr double kMoneyTolerance = 0.01;

// Strictly greater, so exactly 0.01 is not money. The loops below test every bound with this
// before taking the smallest, so each move exceeds 0.01 and the loops end.
bool is_money(double amount) { return amount > kMoneyTolerance; }

}  // namespace

double credit_budget(const std::vector<OpenOrder>& open_orders, double debt) {
    double unpaid = 0;
    for (const auto& o : open_orders) unpaid += o.remaining;
    return credit_budget_of_unpaid(unpaid, debt);
}

// A negative debt is taken as 0, so an advance does not raise the budget above the unpaid total.
// Unpaid 150 with debt 200 gives -50, which is_money rejects, so nothing moves.
double credit_budget_of_unpaid(double unpaid, double debt) { return unpaid - std::max(0.0, debt); }

double credit_to_cover(double budget, double free_money, double excess) {
    return std::min(budget, free_money + excess);
}

CreditSpread::CreditSpread(std::vector<OpenOrder> open_orders, double budget)
    : orders_(std::move(open_orders)), budget_(budget) {}

// Skipped orders are never revisited, which is sound because `remaining` only falls.
bool CreditSpread::find_open_order() {
    while (cursor_ < orders_.size() && !is_money(orders_[cursor_].remaining)) ++cursor_;
    return cursor_ < orders_.size();
}

// Needs a preceding find_open_order that returned true, as the cursor is used unchecked, and an
// amount no larger than that order's remaining or the budget.
void CreditSpread::move(double amount, CreditMove m) {
    m.to_order = orders_[cursor_].id;
    m.amount = amount;
    orders_[cursor_].remaining -= amount;
    budget_ -= amount;
    total_ += amount;
    moves_.push_back(std::move(m));
}

void CreditSpread::spread_free_lines(const std::vector<FreeLine>& lines) {
    for (const auto& line : lines) {
        double free = line.free;
        while (is_money(free) && is_money(budget_)) {
            if (!find_open_order()) return;
            const double x = std::min({free, orders_[cursor_].remaining, budget_});
            move(x, {line.receipt_id, line.line_id, {}, 0, std::nullopt, std::nullopt});
            free -= x;
        }
        // The cursor passes a fully paid order only inside find_open_order, so after the last
        // order is paid this may not stop yet; the next line's first search does.
        if (!is_money(budget_) || cursor_ >= orders_.size()) return;
    }
}

bool CreditSpread::wants_excess() { return is_money(budget_) && find_open_order(); }

void CreditSpread::spread_excess(const std::vector<OverpaidOrder>& orders) {
    for (const auto& order : orders) {
        double excess = order.excess;
        for (const auto& a : order.allocations) {
            // Bounded by the excess still left: with an excess of 70, allocations of 50 and 40
            // give 50 and then 20.
            double take = std::min(a.amount, excess);
            while (is_money(take) && is_money(budget_) && find_open_order()) {
                const double y = std::min({take, orders_[cursor_].remaining, budget_});
                move(y, {a.receipt_id, a.line_id, {}, 0, a.id, order.id});
                take -= y;
                excess -= y;
            }
            // Recorded even when nothing was moved from it, and before the exits below so that the
            // last allocation touched is included.
            visited_.push_back(a.id);
            if (!is_money(budget_) || cursor_ >= orders_.size()) return;
            // What is left in this order's allocations pays its own total and must stay; the walk
            // goes on to the next overpaid order.
            if (!is_money(excess)) break;
        }
    }
}

}  // namespace mervane::debt
