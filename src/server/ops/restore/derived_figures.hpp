#pragma once
// The money figures and counters a restored file carries beside its
// documents. The program decides with them later (the deposit offered to the
// next sale, an order's debt and its place in the ageing, a partner's opening
// debt, the next document number), so a restore makes them what the file's
// documents give before the file becomes the shop's books. A figure that
// already agrees with its documents is left as the file holds it, so a
// file of the program's own comes out row for row as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace mervane::db {
class Session;
}  // namespace mervane::db

namespace mervane::restore {

// An order whose stored total is not what its lines, fees and returns give
// (the drift older releases left, which the VAT repair tool recomputes).
struct DriftedOrder {
    std::string kind;  // "sale" or "purchase"
    std::string id;
    std::string doc_no;
    double total_stored = 0;
    double total_from_lines = 0;
};

// What the derivation changed, by figure.
struct DerivedFigures {
    std::int64_t deposits = 0;                 // used and remaining (and the status they give)
    std::int64_t orders_paid = 0;              // paid from the order's documents (remaining and status with it)
    std::int64_t orders = 0;                   // remaining and status from the total and the paid
    std::int64_t counters = 0;                 // document counters
    std::vector<DriftedOrder> drifted_orders;  // kept as they are, named
};

// The orders of the database whose stored total differs by more than half a
// dong from their lines, by the VAT repair tool's own rule, sale orders first,
// each kind by number. Read only.
std::vector<DriftedOrder> orders_with_drifted_totals(db::Session& tx);

// Inside the restore's transaction, after the rows and the start's steps:
// - a deposit's used amount is the sum of its applications to sales, its
//   remaining what it took less that and what was paid back, its status the
//   one those give (a cancelled one stays cancelled);
// - an order's paid is what its receipts or payments, nettings and spent
//   deposits put on it, and it is settled again on that paid;
// - an order whose remaining or status no settlement could give from its
//   total and paid is settled again by the settlement's own rule;
// - a partner's opening remaining lies between 0 and its opening debt;
// - each month's counter is at least the largest number its documents carry,
//   and a counter the file holds higher is kept only up to
//   kRestoredCounterCeiling, which leaves the series room to number on.
// Orders whose totals drifted are kept and named. Failures throw.
DerivedFigures derive_restored_figures(db::Session& tx, std::int64_t now);

// The highest counter a restored file may set beyond its own documents.
inline constexpr std::int64_t kRestoredCounterCeiling = 999'000'000;

// Texts of the restore's answer, one per figure rebuilt ("" when none).
std::vector<std::string> derived_figures_texts(const DerivedFigures& d);

// "N đơn có tổng tiền khác tổng các dòng; công cụ sửa VAT tính lại được: BH-…, MH-…"
// ("" when none).
std::string drifted_orders_text(const std::vector<DriftedOrder>& orders);

// The first kDriftedNumbersNamed numbers joined by ", ", then " và N đơn khác"
// for the rest: a shop of older orders may hold thousands of them.
inline constexpr std::size_t kDriftedNumbersNamed = 20;
std::string drifted_numbers_text(const std::vector<std::string>& numbers);

// [{"kind", "id", "doc_no", "total_stored", "total_from_lines"}, ...]
boost::json::value drifted_orders_json(const std::vector<DriftedOrder>& orders);

inline constexpr std::string_view kDriftedOrdersText =
    " đơn có tổng tiền khác tổng các dòng; công cụ sửa VAT tính lại được";

}  // namespace mervane::restore
