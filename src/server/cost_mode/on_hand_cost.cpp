/*
 * Finds a product's average unit cost by running one shared aggregate over narrower or wider sets
 * of inventory rows. The lot is tried first, then company_cost_scope picks the warehouse query or
 * the two company queries. Each query aggregates without grouping, so it returns exactly one row
 * even when nothing matches.
 */
#include "cost_mode/on_hand_cost.hpp"

#include <string>

#include "core/app_error.hpp"
#include "core/unicode_space.hpp"
#include "cost_mode/cost_settings.hpp"
#include "db/session.hpp"

namespace mervane::cost_mode {
namespace {

// Rows of 3 at 10, 1 at 20 and -2 at 50 give (30 + 20 + 0) / 4 = 12.5. NULLIF turns a zero
// quantity sum into NULL, which avoids a division by zero and lets MAX(avg_cost) take over.
#define MV_AVG_COST_SQL \
    "SELECT COALESCE(SUM(GREATEST(quantity,0)*avg_cost)/NULLIF(SUM(GREATEST(quantity,0)),0), MAX(avg_cost), 0) FROM inventory WHERE "

constexpr std::string_view kLotSql =
    MV_AVG_COST_SQL "product_id = $1 AND warehouse_id = $2 AND COALESCE(lot_serial,'') = $3";
constexpr std::string_view kWarehouseSql = MV_AVG_COST_SQL "product_id = $1 AND warehouse_id = $2";
constexpr std::string_view kCompanyNoLotSql = MV_AVG_COST_SQL "product_id = $1 AND COALESCE(lot_serial,'') = ''";
constexpr std::string_view kCompanyAllSql = MV_AVG_COST_SQL "product_id = $1";

#undef MV_AVG_COST_SQL

template <class... A>
double average(db::Session& db, std::string_view sql, const A&... args) {
    return db.query_one(sql, args...).template get<double>(0);
}

}  // namespace

double on_hand_avg_cost(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                        std::optional<std::string_view> lot_serial) {
    try {
        if (lot_serial) {
            auto lot = core::trim_unicode_space(*lot_serial);
            if (!lot.empty()) {
                double v = average(db, kLotSql, product_id, warehouse_id, lot);
                if (v > 0) return v;  // NaN falls through too
            }
        }
        if (!company_cost_scope(db)) return average(db, kWarehouseSql, product_id, warehouse_id);
        double v = average(db, kCompanyNoLotSql, product_id);
        if (v > 0) return v;
        return average(db, kCompanyAllSql, product_id);
    } catch (const core::AppError&) {
        // An AppError keeps its own kind; anything else becomes an internal one.
        throw;
    } catch (...) {
        throw core::AppError::internal_current();
    }
}

}  // namespace mervane::cost_mode
