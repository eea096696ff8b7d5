/*
 * Finds the unit of each unitless line by trying every assignment of candidate units and keeping
 * those whose base quantities agree with the stock movements. Lines with a known unit are deducted
 * first. An answer is returned only when all fitting assignments amount to the same one; otherwise
 * the result is nullopt.
 */
#include "migrations/return_unit_solver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

namespace mervane::migrations {
namespace {

constexpr std::size_t kMaxOpenLines = 6;
// The search is exhaustive. A product with many units would make K^6 run for
// hours during the start; beyond this many assignments the batch is left for
// the user instead.
constexpr std::uint64_t kMaxAssignments = 5'000'000;

// The tolerance grows with the scale but never drops below 1e-6: at 5000 it is 0.005.
bool near(double a, double b, double scale) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(scale)); }

}  // namespace

std::optional<std::vector<std::string>> solve_return_units(const std::vector<CandidateUnit>& units,
                                                           const std::vector<ReturnLine>& lines,
                                                           std::vector<double> movements) {
    const std::size_t k = units.size();
    std::vector<double> fixed_base;
    std::vector<const ReturnLine*> open;
    for (const auto& line : lines) {
        if (!line.unit) {
            open.push_back(&line);
            continue;
        }
        auto it =
            std::find_if(units.begin(), units.end(), [&](const CandidateUnit& u) { return u.name == *line.unit; });
        // Without a factor for this unit, its share of the movements can't be deducted.
        if (it == units.end()) return std::nullopt;
        fixed_base.push_back(it->factor * line.quantity);
    }
    const std::size_t j = open.size();
    if (k == 0 || j == 0 || j > kMaxOpenLines || movements.empty()) return std::nullopt;

    std::uint64_t total = 1;
    for (std::size_t i = 0; i < j; ++i) {
        // Dividing the limit keeps the product from overflowing. With 20 units the bound is
        // 250,000, so five lines pass (3,200,000 assignments) and a sixth is refused.
        if (total > kMaxAssignments / k) return std::nullopt;
        total *= k;
    }

    double target = 0;
    for (double m : movements) target += m;
    for (double b : fixed_base) target -= b;
    const double tolerance = 1e-6 * std::max(1.0, std::fabs(target));
    std::sort(movements.begin(), movements.end());
    // With one movement per line, each quantity must match too; otherwise only the sums are
    // compared.
    const bool match_each = movements.size() == lines.size();

    using Triples = std::vector<std::tuple<double, double, std::size_t>>;
    std::optional<std::vector<std::size_t>> first;
    Triples first_triples;
    std::vector<std::size_t> digits(j);
    std::vector<double> base;
    for (std::uint64_t n = 0; n < total; ++n) {
        // Reads n as a number in base k, one digit per open line: with k = 3, n = 5 gives digits 2
        // and 1.
        std::uint64_t rest = n;
        double sum = 0;
        for (std::size_t i = 0; i < j; ++i) {
            digits[i] = static_cast<std::size_t>(rest % k);
            rest /= k;
            sum += units[digits[i]].factor * open[i]->quantity;
        }
        if (std::fabs(sum - target) > tolerance) continue;
        if (match_each) {
            base = fixed_base;
            for (std::size_t i = 0; i < j; ++i) base.push_back(units[digits[i]].factor * open[i]->quantity);
            std::sort(base.begin(), base.end());
            bool same = true;
            for (std::size_t i = 0; i < base.size() && same; ++i) same = near(base[i], movements[i], movements[i]);
            if (!same) continue;
        }
        // Sorting makes assignments equal when they merely swap units between lines of the same
        // quantity and price. The first one found is then kept.
        Triples triples;
        for (std::size_t i = 0; i < j; ++i) triples.emplace_back(open[i]->quantity, open[i]->price, digits[i]);
        std::sort(triples.begin(), triples.end());
        if (!first) {
            first = digits;
            first_triples = std::move(triples);
        } else if (triples != first_triples) {
            return std::nullopt;  // two different answers: leave it to the user
        }
    }
    if (!first) return std::nullopt;
    std::vector<std::string> out;
    for (std::size_t d : *first) out.push_back(units[d].name);
    return out;
}

}  // namespace mervane::migrations
