#pragma once
// How a customer's free money is spread over the open sale orders, as a plain
// computation over what was read: oldest money first onto the oldest order
// first, never more than the credit budget. It decides the moves; the SQL that
// reads its inputs and writes its moves lives in credit_application.cpp.
#include <optional>
#include <string>
#include <vector>

namespace mervane::debt {

// An open sale order (more than 0.01 unpaid), in FIFO order.
struct OpenOrder {
    std::string id;
    double remaining = 0;
};

// A debt line of an ordinary customer receipt that is tied to no order, with
// the part of it no allocation uses.
struct FreeLine {
    std::string receipt_id;
    std::string line_id;
    double free = 0;
};

// An allocation that pays an order above its total.
struct OrderAllocation {
    std::string id;
    std::string receipt_id;
    std::optional<std::string> line_id;
    double amount = 0;
};

// A sale order paid above its total (excess = paid - total), with its
// allocations newest first.
struct OverpaidOrder {
    std::string id;
    double excess = 0;
    std::vector<OrderAllocation> allocations;
};

// One amount moved onto an open order. Money taken from an overpaid order
// names the allocation and the order it leaves.
struct CreditMove {
    std::string receipt_id;
    std::optional<std::string> line_id;
    std::string to_order;
    double amount = 0;
    std::optional<std::string> from_allocation;
    std::optional<std::string> from_order;

    bool operator==(const CreditMove&) const = default;
};

// The most that may be moved onto the orders without their unpaid total
// falling below the debt: their remaining amounts minus a positive debt.
double credit_budget(const std::vector<OpenOrder>& open_orders, double debt);
// The same from the open orders' unpaid total.
double credit_budget_of_unpaid(double unpaid, double debt);

// The most one application can move: the budget, or less when the free
// receipt money and the overpaid orders' excess add up to less. Only the
// oldest open orders this amount reaches need to be read and locked.
double credit_to_cover(double budget, double free_money, double excess);

// The working state of one application: the open orders with their remaining
// amounts, a cursor that only moves forward, the budget left and the moves.
class CreditSpread {
public:
    CreditSpread(std::vector<OpenOrder> open_orders, double budget);

    // First the free receipt-line money, in the order given.
    void spread_free_lines(const std::vector<FreeLine>& lines);
    // Budget and an open order are left, so the excess of overpaid orders
    // is worth reading.
    bool wants_excess();
    // Then the excess of overpaid orders, oldest order first.
    void spread_excess(const std::vector<OverpaidOrder>& orders);

    const std::vector<CreditMove>& moves() const noexcept { return moves_; }
    // Every allocation the second phase reached: those whose amount fell to
    // 0.001 or less are deleted.
    const std::vector<std::string>& visited_allocations() const noexcept { return visited_; }
    double total() const noexcept { return total_; }

private:
    bool find_open_order();
    void move(double amount, CreditMove m);

    std::vector<OpenOrder> orders_;
    std::size_t cursor_ = 0;
    double budget_;
    double total_ = 0;
    std::vector<CreditMove> moves_;
    std::vector<std::string> visited_;
};

}  // namespace mervane::debt
