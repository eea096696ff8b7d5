#pragma once
// Recovers the units of return lines saved without one: the stock movements of
// the return were written in base units, so the one assignment of the
// product's units whose base quantities add up to them tells each line's unit.
// Pure: no database.
#include <optional>
#include <string>
#include <vector>

namespace mervane::migrations {

struct CandidateUnit {
    std::string name;
    double factor;
};

struct ReturnLine {
    double quantity;
    std::optional<std::string> unit;  // trimmed; nullopt when blank
    double price;
};

// The lines of one batch of one return and product (all of them, in line
// order) and the quantities of that batch's movements. Returns the unit names
// of the lines without unit, in their order, or nullopt when the batch cannot
// be solved: a fixed unit that is not a candidate, no open line, seven or more
// open lines, no movement, no fitting assignment, or fitting assignments that
// differ by more than swapping units between identical lines.
std::optional<std::vector<std::string>> solve_return_units(const std::vector<CandidateUnit>& units,
                                                           const std::vector<ReturnLine>& lines,
                                                           std::vector<double> movements);

}  // namespace mervane::migrations
