/*
 * Walks a lot's movements as a running balance from zero to find the outflows left uncovered, and
 * turns the resulting quantities and dates into message text. Everything here is a pure function
 * of its arguments, so callers fetch the ledger first and must pass it in replay order, since
 * another order gives other balances.
 */
#include "platform/core/business_time.hpp"
#include "platform/core/stock_tolerance.hpp"
#include "engines/checks/stock_shortfalls.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/core/format.hpp"

namespace mervane::checks {
namespace {

double round3(double x) { return std::round(x * 1000) / 1000; }

// Shortest text that reads back as x, never with an exponent; whole values
// (within 1e-9) as integers, saturated at the 64-bit bounds.
std::string plain_decimal(double x) {
    double whole = std::trunc(x);
    // Infinity minus itself is NaN and fails the first test, so the isfinite test brings
    // infinities and NaN into this branch. A negative zero also ends here and prints as 0 without
    // a sign.
    if (std::fabs(x - whole) < 1e-9 || !std::isfinite(x)) {
        if (std::isnan(x)) return "0";
        if (whole >= 9223372036854775807.0) return std::to_string(std::numeric_limits<std::int64_t>::max());
        if (whole <= -9223372036854775808.0) return std::to_string(std::numeric_limits<std::int64_t>::min());
        return std::to_string(static_cast<std::int64_t>(whole));
    }
    // Only fractional values get this far, and a double that large in magnitude to overflow the
    // buffer has no fraction, so the fixed notation fits.
    char buf[400];
    auto end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed).ptr;
    return std::string(buf, end);
}

}  // namespace

std::optional<LotShortfall> find_stock_shortfalls(const std::vector<double>& quantities, double floor) {
    // A positive floor counts as 0. With floor -5 a balance must pass below -5.000001 to be a
    // shortfall.
    const double threshold = std::min(floor, 0.0) - core::kStockTolerance;
    double balance = 0, deepest = 0;
    std::optional<std::size_t> first_negative;
    std::vector<std::pair<std::size_t, double>> noted;
    for (std::size_t i = 0; i < quantities.size(); ++i) {
        double q = quantities[i];
        balance += q;
        deepest = std::min(deepest, balance);
        if (balance < threshold && !first_negative) first_negative = i;
        // For 5, -8, 10, -9 the balances are 5, -3, 7, -2: the second movement lacks min(8, 3) = 3
        // and the fourth min(9, 2) = 2. Capping at -q keeps a movement from being charged with a
        // deficit it inherited.
        if (q < 0 && balance < -core::kStockTolerance) {
            // The part of this outflow that the stock before it did not cover.
            double uncovered = std::min(-q, -balance);
            if (uncovered > core::kStockTolerance) noted.emplace_back(i, uncovered);
        }
    }
    if (!first_negative) return std::nullopt;
    LotShortfall out;
    out.first_negative = *first_negative;
    out.max_deficit = -deepest;
    // With floor -3, the list -3, 3, -4 notes positions 0 and 2, but the threshold is first
    // crossed at 2, so position 0 is dropped.
    for (auto& e : noted)
        if (e.first >= *first_negative) out.entries.push_back(e);
    return out;
}

double ledger_low(const std::vector<LotMovement>& ledger) {
    double running = 0, low = 0;
    for (const auto& m : ledger) {
        running += m.quantity;
        low = std::min(low, running);
    }
    return low;
}

std::string format_qty(double x) {
    std::string text = plain_decimal(round3(x));
    bool negative = !text.empty() && text[0] == '-';
    // The sign is set aside so it is not counted as a digit; otherwise -123 would become -.123.
    if (negative) text.erase(0, 1);
    auto dot = text.find('.');
    std::string digits = text.substr(0, dot);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes in wherever the digits left are a multiple of three: 1234567 gets one before
        // the 2 and one before the 5.
        if (i != 0 && (digits.size() - i) % 3 == 0) grouped += '.';
        grouped += digits[i];
    }
    std::string out = negative ? "-" + grouped : grouped;
    if (dot != std::string::npos) out += "," + text.substr(dot + 1);
    return out;
}

std::string format_plain_qty(double x) {
    std::string text = plain_decimal(round3(x));
    if (auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
    return text;
}

std::string movement_day_text(std::int64_t date) {
    if (date <= 0) return "đầu kỳ";
    namespace chr = std::chrono;
    // Floor division keeps the day right for any instant, not just recent ones.
    std::int64_t local = date + core::kBusinessUtcOffsetSeconds;
    // Division truncates toward zero, so a negative remainder needs one day less: -1 gives day -1,
    // not day 0.
    std::int64_t days = local / 86400 - (local % 86400 < 0 ? 1 : 0);
    chr::year_month_day ymd{chr::sys_days{chr::days{days}}};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
    return buf;
}

}  // namespace mervane::checks
