#pragma once
// The walk of a lot's running balance that finds where a change leaves later
// outgoing documents without cover. Pure: quantities in, shortfall out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mervane::checks {

// One movement of a lot's ledger, in replay order.
struct LotMovement {
    double quantity = 0;    // + for "in", − for every other type
    std::int64_t date = 0;  // effective document date; 0 for opening stock
    std::string ref_type;
    std::string ref_id;
    bool operator==(const LotMovement&) const = default;
};

struct LotShortfall {
    // (position in the walked list, uncovered quantity), from first_negative on.
    std::vector<std::pair<std::size_t, double>> entries;
    std::size_t first_negative = 0;
    double max_deficit = 0;  // how deep the balance went below zero, >= 0
    bool operator==(const LotShortfall&) const = default;
};

// Nothing when the running balance (from 0) never drops below
// min(floor, 0) − 1e-6. Uncovered parts are counted against zero, not
// against the floor.
std::optional<LotShortfall> find_stock_shortfalls(const std::vector<double>& quantities, double floor);

// The lowest running balance from 0: never above 0.
double ledger_low(const std::vector<LotMovement>& ledger);

// Message quantities: three decimals (halves away from zero), "." between
// thousands, "," before decimals: 1234.5678 -> "1.234,568", 0.0004 -> "0".
std::string format_qty(double x);

// Three decimals, "," before decimals, no grouping: 1234.5 -> "1234,5".
std::string format_plain_qty(double x);

// dd/mm/yyyy of the day at UTC+7; "đầu kỳ" for a date of 0 or before.
std::string movement_day_text(std::int64_t date);

}  // namespace mervane::checks
