/*
 * Finds the average cost of stock for one key or for many, trying the lot first and then the
 * average of the configured scope. Both entry points build their SQL from one macro and accept a
 * figure by the same test, above 0, at the same steps; a change to one path has to be made in the
 * other, or their results drift apart. The many-key path keeps a shrinking list of unsettled key
 * positions and sends each step's list as one statement.
 */
#include "engines/cost_mode/on_hand_cost.hpp"

#include <algorithm>
#include <string>

#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/cost_settings.hpp"

namespace mervane::cost_mode {
namespace {

// Negative quantities weigh nothing: 10 at 100 with -3 at 200 gives 1000 / 10 = 100. When no
// quantity is positive, NULLIF turns the zero divisor into NULL, so COALESCE moves on to the
// largest cost, and to 0 when there are no rows.
#define MV_AVG_COST_SQL                                                                                                \
    "SELECT COALESCE(SUM(GREATEST(quantity,0)*avg_cost)/NULLIF(SUM(GREATEST(quantity,0)),0), MAX(avg_cost), 0) FROM "  \
    "inventory WHERE "

// Only the parameter is trimmed by the caller; the stored lot is compared as it stands, with NULL
// read as an empty lot.
constexpr db::NamedStatement kLotSql{"cost_mode.lot_avg_cost", MV_AVG_COST_SQL
                                     "product_id = $1 AND warehouse_id = $2 AND COALESCE(lot_serial,'') = $3"};
constexpr db::NamedStatement kWarehouseSql{"cost_mode.warehouse_avg_cost",
                                           MV_AVG_COST_SQL "product_id = $1 AND warehouse_id = $2"};
constexpr db::NamedStatement kCompanyNoLotSql{"cost_mode.company_lotless_avg_cost",
                                              MV_AVG_COST_SQL "product_id = $1 AND COALESCE(lot_serial,'') = ''"};
constexpr db::NamedStatement kCompanyAllSql{"cost_mode.company_avg_cost", MV_AVG_COST_SQL "product_id = $1"};

// The same averages for many keys at once: each key's figure is the very
// subquery the one-key reads run, so the rows, the arithmetic and the
// refusals stay theirs. $1..$3 are the keys' products, warehouses and lots.
#define MV_MANY_AVG_COSTS_SQL(where)                                                                                   \
    "SELECT (" MV_AVG_COST_SQL where ") FROM unnest($1::text[], $2::text[], $3::text[]) WITH ORDINALITY"               \
    " AS k(p, w, l, n) ORDER BY k.n"

// The ordinality keeps the result rows in the order of the arrays, which average_many relies on to
// match rows to keys. Duplicate keys give one row each.
constexpr db::NamedStatement kManyLotSql{
    "cost_mode.many_lot_avg_costs",
    MV_MANY_AVG_COSTS_SQL("product_id = k.p AND warehouse_id = k.w AND COALESCE(lot_serial,'') = k.l")};
constexpr db::NamedStatement kManyWarehouseSql{"cost_mode.many_warehouse_avg_costs",
                                               MV_MANY_AVG_COSTS_SQL("product_id = k.p AND warehouse_id = k.w")};
constexpr db::NamedStatement kManyCompanyNoLotSql{
    "cost_mode.many_company_lotless_avg_costs",
    MV_MANY_AVG_COSTS_SQL("product_id = k.p AND COALESCE(lot_serial,'') = ''")};
// The company conditions do not look at k.w or k.l, but the three arrays are still bound, so
// average_many can call each statement the same way.
constexpr db::NamedStatement kManyCompanyAllSql{"cost_mode.many_company_avg_costs",
                                                MV_MANY_AVG_COSTS_SQL("product_id = k.p")};

#undef MV_MANY_AVG_COSTS_SQL
#undef MV_AVG_COST_SQL

// An aggregate without GROUP BY returns one row even when nothing matches, so an unknown product
// gives 0 here and not a missing row.
template <class... A> double average(db::Session& db, const db::NamedStatement& sql, const A&... args) {
    return db.query_one(sql, args...).template get<double>(0);
}

// The keys still without a cost, one statement: `sql` over their products,
// warehouses and lots; `keep` decides which figures settle a key (the rest
// wait for the next step).
template <class Keep>
void average_many(db::Session& db, const db::NamedStatement& sql, const std::vector<OnHandCostKey>& keys,
                  const std::vector<std::string>& lots, std::vector<std::size_t>& open, std::vector<double>& out,
                  Keep keep) {
    // Nothing left to settle, so the statement is saved.
    if (open.empty()) return;
    std::vector<std::string> p, w, l;
    for (std::size_t i : open) {
        p.push_back(keys[i].product_id);
        w.push_back(keys[i].warehouse_id);
        l.push_back(lots[i]);
    }
    auto rows = db.query(sql, p, w, l);
    std::vector<std::size_t> still;
    std::size_t at = 0;
    for (const auto& r : rows) {
        // Rows carry no key, only their position: the n-th row belongs to the n-th open key.
        const std::size_t i = open[at++];
        const double v = r.get<double>(0);
        if (keep(v))
            out[i] = v;
        else
            still.push_back(i);
    }
    open = std::move(still);
}

}  // namespace

double on_hand_avg_cost(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                        std::optional<std::string_view> lot_serial) {
    if (lot_serial) {
        auto lot = core::trim_unicode_space(*lot_serial);
        if (!lot.empty()) {
            double v = average(db, kLotSql, product_id, warehouse_id, lot);
            if (v > 0) return v;  // NaN falls through too
        }
    }
    if (!shop_settings::company_cost_scope(db)) return average(db, kWarehouseSql, product_id, warehouse_id);
    double v = average(db, kCompanyNoLotSql, product_id);
    if (v > 0) return v;
    return average(db, kCompanyAllSql, product_id);
}

}  // namespace mervane::cost_mode

namespace mervane::cost_mode {

std::vector<double> on_hand_avg_costs(db::Session& db, const std::vector<OnHandCostKey>& keys) {
    // Each key gets settled in the end, because the last step of either scope accepts whatever
    // figure it reads, 0 and NaN included.
    std::vector<double> out(keys.size(), 0);
    if (keys.empty()) return out;
    std::vector<std::string> lots(keys.size());
    std::vector<std::size_t> by_lot, open;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A missing lot and a blank one both become an empty text here, and such keys skip the lot
        // step.
        if (keys[i].lot_serial) lots[i] = std::string(core::trim_unicode_space(*keys[i].lot_serial));
        (lots[i].empty() ? open : by_lot).push_back(i);
    }
    // A lot's own average wins when above 0 (NaN falls through too);
    // the others join the keys without a lot for the scope's average.
    average_many(db, kManyLotSql, keys, lots, by_lot, out, [](double v) { return v > 0; });
    // by_lot now holds only the keys whose lot did not win. With keys 0 and 2 by lot and 1
    // without, and only 2 settled, open becomes {1, 0} and is sorted to {0, 1}.
    open.insert(open.end(), by_lot.begin(), by_lot.end());
    std::sort(open.begin(), open.end());
    if (!shop_settings::company_cost_scope(db)) {
        average_many(db, kManyWarehouseSql, keys, lots, open, out, [](double) { return true; });
        return out;
    }
    // Keys with a positive lot-less average leave open here; only the rest are averaged over all
    // rows of the product below.
    average_many(db, kManyCompanyNoLotSql, keys, lots, open, out, [](double v) { return v > 0; });
    average_many(db, kManyCompanyAllSql, keys, lots, open, out, [](double) { return true; });
    return out;
}

}  // namespace mervane::cost_mode
