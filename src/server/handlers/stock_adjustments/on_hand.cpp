/*
 * Replays one warehouse's stock movements up to a cutoff date into a running quantity and average
 * cost for each product and lot, then rolls the lots up into one JSON entry per product. Only
 * products with a positive net quantity are reported. The cost stripper works afterwards on an
 * array of that shape, blanking the costs and leaving quantities and labels alone.
 */
#include "handlers/stock_adjustments/on_hand.hpp"

#include <boost/json/object.hpp>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/inventory_ledger.hpp"
#include "db/result.hpp"
#include "db/session.hpp"

namespace mervane::handlers::stock_adjustments {

namespace {

// The quantity nets all lots, while value and valued_quantity take in positive lots only, so a
// negative lot cannot distort the average. Lots of 10 at cost 5 and -2 at cost 7 give quantity 8,
// value 50, valued_quantity 10 and an average of 5.
struct OnHandTotals {
    double quantity = 0;
    double value = 0;
    double valued_quantity = 0;
    boost::json::array lots;
};

// JSON has no NaN or infinity, so such a number goes out as null.
boost::json::value on_hand_num(double v) {
    if (std::isfinite(v)) return v;
    return nullptr;
}

}  // namespace

boost::json::array on_hand_as_of(db::Session& db, std::string_view warehouse_id, std::int64_t cutoff) {
    // Each (product, lot) balance depends only on the order of its own rows,
    // so the rows come key by key, each key in date order with inbound rows
    // first: the order of the per-warehouse index, read with no sort.
    static const std::string sql =
        "SELECT product_id, COALESCE(lot_serial, '') AS lot, movement_type, quantity, unit_cost"
        " FROM inventory_movements WHERE warehouse_id = $1 AND doc_date <= $2"
        " ORDER BY product_id, COALESCE(lot_serial, ''), doc_date, CASE WHEN movement_type = 'in' THEN 0 ELSE 1 END,"
        " created_at, id";
    // The rows of one key arrive together: a key's balance is kept while its
    // rows last, with no lookup per row.
    struct KeyBalance {
        std::string product, lot;
        std::pair<double, double> b;
    };
    std::vector<KeyBalance> balances;
    for (const auto& r : db.query(sql, warehouse_id, cutoff)) {
        std::string product = r.get<std::string>(0), lot = r.get<std::string>(1);
        // Comparing with the last entry is enough only because the ORDER BY keeps the rows of a
        // key adjacent.
        if (balances.empty() || balances.back().product != product || balances.back().lot != lot)
            balances.push_back({std::move(product), std::move(lot), {0.0, 0.0}});
        auto& b = balances.back().b;
        b = db::apply_movement_cost(b.first, b.second, r.get<std::string>(2), r.get<double>(3), r.get<double>(4));
    }
    // (product, lot) in byte order: the order lots are listed in.
    std::sort(balances.begin(), balances.end(), [](const KeyBalance& x, const KeyBalance& y) {
        return std::tie(x.product, x.lot) < std::tie(y.product, y.lot);
    });
    std::map<std::string, OnHandTotals> products;
    for (const auto& [product_id, lot_text, b] : balances) {
        // Adding and subtracting doubles can leave a tiny residue; below 1e-9 it counts as zero,
        // so an emptied lot is not listed.
        const double q = std::fabs(b.first) < 1e-9 ? 0.0 : b.first;
        auto& t = products[product_id];
        t.quantity += q;
        if (q > 0) {
            t.value += b.second * q;
            t.valued_quantity += q;
        }
        if (q != 0) {
            boost::json::object lot;
            lot["avg_cost"] = on_hand_num(b.second);
            if (lot_text.empty()) lot["lot_serial"] = nullptr;
            else lot["lot_serial"] = lot_text;
            lot["quantity"] = on_hand_num(q);
            t.lots.push_back(std::move(lot));
        }
    }
    std::vector<std::string> ids;
    // A product whose lots net to zero or less is left out, even when one of its lots is positive.
    for (const auto& [id, t] : products)
        if (t.quantity > 1e-9) ids.push_back(id);
    boost::json::array out;
    if (ids.empty()) return out;
    // The final order is by product code as the database sorts it, and an id with no products row
    // drops out here.
    for (const auto& r : db.query("SELECT id, code, name, unit FROM products WHERE id = ANY($1) ORDER BY code", ids)) {
        auto& t = products.at(r.get<std::string>(0));
        boost::json::object o;
        o["avg_cost"] = t.valued_quantity > 0 ? on_hand_num(t.value / t.valued_quantity) : boost::json::value(0.0);
        o["lots"] = std::move(t.lots);
        o["product_code"] = r.get<std::string>(1);
        o["product_id"] = r.get<std::string>(0);
        o["product_name"] = r.get<std::string>(2);
        o["quantity"] = on_hand_num(t.quantity);
        o["unit"] = r.get<std::string>(3);
        out.push_back(std::move(o));
    }
    return out;
}

// Edits the array in place: the avg_cost keys stay present but hold null, and elements that are
// not objects are skipped.
void strip_on_hand_costs(boost::json::array& products) {
    for (auto& p : products) {
        auto* o = p.if_object();
        if (!o) continue;
        (*o)["avg_cost"] = nullptr;
        if (auto* lots = o->if_contains("lots"); lots && lots->is_array())
            for (auto& l : lots->get_array())
                if (auto* lo = l.if_object()) (*lo)["avg_cost"] = nullptr;
    }
}

}  // namespace mervane::handlers::stock_adjustments
