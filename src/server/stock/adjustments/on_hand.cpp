/*
 * Turns the per-lot balances of one warehouse into the JSON product list shown as stock on hand.
 * Balances are summed per product first, then products with a positive total are looked up by id,
 * and that second read sets the order and supplies the code, name and unit. Costs are averaged
 * over the lots with positive stock only, while the total counts negative lots too. The other
 * function works on the finished array and blanks its costs, so it has to run after the list is
 * built.
 */
#include "stock/adjustments/on_hand.hpp"

#include <boost/json/object.hpp>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/json_number.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"

namespace mervane::handlers::stock_adjustments_api {

namespace {

constexpr db::NamedStatement kOnHandProducts{
    "stock_adjustments.on_hand_products", "SELECT id, code, name, unit FROM products WHERE id = ANY($1) ORDER BY code"};

// The divisor of the average is valued_quantity, not quantity: lots of 10 at 100 and -2 at 50 give
// quantity 8, value 1000 and valued_quantity 10, so the average stays 100 instead of 125.
struct OnHandTotals {
    double quantity = 0;
    double value = 0;
    double valued_quantity = 0;
    boost::json::array lots;
};

}  // namespace

boost::json::array on_hand_as_of(db::Pool& pool, std::string_view warehouse_id, std::int64_t cutoff, std::int64_t now) {
    // (product, lot) in byte order: the order lots are listed in.
    const auto balances = checkpoints::load_on_hand_balances(pool, warehouse_id, cutoff, now);
    std::map<std::string, OnHandTotals> products;
    for (const auto& [product_id, lot_text, quantity, average] : balances) {
        // Rounding residue within 1e-9 of zero counts as exactly zero, so an emptied lot is not
        // listed.
        const double q = std::fabs(quantity) < 1e-9 ? 0.0 : quantity;
        auto& t = products[product_id];
        t.quantity += q;
        if (q > 0) {
            t.value += average * q;
            t.valued_quantity += q;
        }
        // Negative lots are listed although they carry no weight in the average.
        if (q != 0) {
            boost::json::object lot;
            lot["avg_cost"] = core::finite_or_null(average);
            if (lot_text.empty())
                lot["lot_serial"] = nullptr;
            else
                lot["lot_serial"] = lot_text;
            lot["quantity"] = core::finite_or_null(q);
            t.lots.push_back(std::move(lot));
        }
    }
    std::vector<std::string> ids;
    // A product can have lots and still be left out, for example +3 and -3, which total 0.
    for (const auto& [id, t] : products)
        if (t.quantity > 1e-9) ids.push_back(id);
    boost::json::array out;
    if (ids.empty()) return out;
    auto db = pool.acquire();
    for (const auto& r : db.query(kOnHandProducts, ids)) {
        // The rows are limited to ids taken from this map, so the lookup finds its entry.
        auto& t = products.at(r.get<std::string>(0));
        boost::json::object o;
        o["avg_cost"] =
            t.valued_quantity > 0 ? core::finite_or_null(t.value / t.valued_quantity) : boost::json::value(0.0);
        o["lots"] = std::move(t.lots);
        o["product_code"] = r.get<std::string>(1);
        o["product_id"] = r.get<std::string>(0);
        o["product_name"] = r.get<std::string>(2);
        o["quantity"] = core::finite_or_null(t.quantity);
        o["unit"] = r.get<std::string>(3);
        out.push_back(std::move(o));
    }
    return out;
}

// Works in place and keeps the avg_cost keys, so the shape stays the same with and without costs.
// Elements that are not objects are passed over.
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

}  // namespace mervane::handlers::stock_adjustments_api
