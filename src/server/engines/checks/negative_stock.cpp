/*
 * Guards stock changes by comparing each touched lot before and after the write. The two snapshot
 * functions record on-hand quantity and lowest ledger balance per lot; after the change, the
 * caller hands that same snapshot to one of the two checks. Both checks run the ledger test first,
 * then re-read the on-hand balances and refuse on the first lot that ended below zero and got
 * worse. A refusal is a thrown AppError, and a plain return means the change may stand.
 */
#include "platform/core/stock_tolerance.hpp"
#include "engines/checks/negative_stock.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/db/session.hpp"
#include "engines/checks/stock_labels.hpp"
#include "engines/checks/stock_use.hpp"

namespace mervane::checks {
namespace {

constexpr db::NamedStatement kShortProductLabel{"stock_checks.short_product_label",
                                                "SELECT code, name, unit FROM products WHERE id = $1"};
constexpr db::NamedStatement kShortWarehouseName{"stock_checks.short_warehouse_name",
                                                 "SELECT name FROM warehouses WHERE id = $1"};

// A template because one caller passes a set and the other a vector; both are copied into the
// vector that the two reads share, so they cover the same lots.
template <class Range> StockSnapshot take_snapshot(db::Session& db, const Range& keys) {
    StockSnapshot snap;
    std::vector<LotKey> list(std::begin(keys), std::end(keys));
    snap.on_hand = on_hand_of(db, list);
    snap.ledger_low = ledger_lows(db, list);
    return snap;
}

struct Failing {
    LotKey key;
    double before = 0;
    double after = 0;
};

// The smallest key whose balance ends below zero and below where it was.
std::optional<Failing> first_failing_balance(db::Session& db, const StockSnapshot& snapshot) {
    // The snapshot map has no fixed order. Sorting makes the refusal name the same lot whenever
    // several fail at once.
    std::vector<LotKey> keys;
    for (const auto& [key, qty] : snapshot.on_hand) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    const auto now = on_hand_of(db, keys);
    for (const auto& key : keys) {
        double before = snapshot.on_hand.at(key);
        // at() throws on a missing key, so this relies on on_hand_of answering for every key it
        // was given.
        double after = now.at(key);
        // Both halves are needed: 3 to -2 fails, -5 to -5 passes because nothing got worse, and -5
        // to -5.5 fails again.
        if (after < -core::kStockTolerance && after < before - core::kStockTolerance)
            return Failing{key, before, after};
    }
    return std::nullopt;
}

// Carries its own leading space, so it can follow the product name directly and vanish for stock
// without a lot.
std::string lot_text(const LotKey& key) { return key.lot.empty() ? "" : " (lô " + key.lot + ")"; }

}  // namespace

StockSnapshot check_stock_not_negative(db::Session& db, const std::unordered_set<LotKey>& keys) {
    return take_snapshot(db, keys);
}

StockSnapshot check_stock_availability(db::Session& db, const LotQuantities& quantities) {
    std::vector<LotKey> keys;
    keys.reserve(quantities.size());
    for (const auto& [key, qty] : quantities) keys.push_back(key);
    return take_snapshot(db, keys);
}

void negative_stock_error(db::Session& db, const StockSnapshot& snapshot, std::string_view action,
                          bool allow_negative) {
    if (allow_negative) return;
    // Throws by itself when some date in the ledger falls short, so a dip in the past is refused
    // even if the final balance is positive.
    stock_in_use_message(db, snapshot, action);
    auto failing = first_failing_balance(db, snapshot);
    if (!failing) return;
    std::string code, name, unit, warehouse;
    // A missing row or a NULL column leaves the texts empty; the refusal is still thrown, only
    // with gaps in it.
    if (auto p = db.query_opt(kShortProductLabel, failing->key.product_id)) {
        code = p->get<std::optional<std::string>>(0).value_or("");
        name = p->get<std::optional<std::string>>(1).value_or("");
        unit = p->get<std::optional<std::string>>(2).value_or("");
    }
    if (auto w = db.query_opt(kShortWarehouseName, failing->key.warehouse_id))
        warehouse = w->get<std::optional<std::string>>(0).value_or("");
    // A lot that was already at -5 is shown as 0 left. The sign of `after` can be flipped because
    // a failing balance is below zero.
    throw core::AppError::bad_request("Hàng " + code + " – " + name + lot_text(failing->key) + " ở kho " + warehouse +
                                      " đã được bán/xuất đi (tồn hiện còn " +
                                      format_plain_qty(std::max(failing->before, 0.0)) + " " + unit + "), không thể " +
                                      std::string(action) + ": tồn sẽ âm " + format_plain_qty(-failing->after) + " " +
                                      unit + ". Hãy xử lý chứng từ xuất trước.");
}

void check_stock_sufficient(db::Session& db, const StockSnapshot& snapshot, const LotQuantities& quantities,
                            std::string_view action) {
    stock_in_use_message(db, snapshot, action);
    auto failing = first_failing_balance(db, snapshot);
    if (!failing) return;
    ProductLabel product = product_label(db, failing->key.product_id);
    std::string warehouse = warehouse_label(db, failing->key.warehouse_id);
    // A failing lot that the document quantities do not list counts as 0, which gives "0/0" in the
    // text.
    auto found = quantities.find(failing->key);
    double q = found == quantities.end() ? 0.0 : found->second;
    double before = std::max(failing->before, 0.0);
    // What the document brought in and is no longer there: 10 received with 3 left means 7 issued.
    // Kept between 0 and q, so a negative q gives 0.
    double issued = std::min(std::max(q, 0.0), std::max(0.0, q - before));
    throw core::AppError::bad_request(
        "Đã xuất " + core::format_quantity(issued) + "/" + core::format_quantity(q) + " " + product.unit + " " +
        product.code + " – " + product.name + lot_text(failing->key) + " từ kho " + warehouse + " (tồn còn " +
        core::format_quantity(before) + "), không thể " + std::string(action) + ": tồn sẽ âm " +
        core::format_quantity(-failing->after) + ". Hãy xử lý chứng từ xuất (bán/chuyển kho/xuất huỷ) trước.");
}

}  // namespace mervane::checks
