/*
 * Checks document lines against the product catalogue, picks the unit a stored line is shown in,
 * and collects the stock keys a stored document touches. The functions share no state and only
 * read from the database. The catalogue check reports a problem by throwing, so returning normally
 * means that all lines passed.
 */
#include "handlers/stock_disposals/stock_doc_lines.hpp"

#include <cmath>
#include <string>

#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/unicode_space.hpp"
#include "db/inventory_ledger.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"

namespace mervane::handlers::stock_disposals {

using core::AppError;

// Both passes use one pooled connection, and the first failing line decides the message. The lots
// vector must be at least as long as the lines, because it is indexed without a bounds check.
void check_stock_doc_catalogue(db::Pool& pool, const std::vector<StockDocLine>& lines,
                               const std::vector<std::optional<std::string>>& lots, std::string_view unknown_message,
                               std::string_view action) {
    auto c = pool.acquire();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto p = c.query_opt("SELECT COALESCE(code,''), COALESCE(name,''), track_lot_serial FROM products WHERE id = $1",
                             lines[i].product_id);
        if (!p) throw AppError::bad_request(std::string(unknown_message));
        // A NULL tracking flag counts as not tracked.
        if (p->get<std::optional<bool>>(2).value_or(false) && !lots[i])
            throw AppError::bad_request("Hàng " + p->get<std::string>(0) + " – " + p->get<std::string>(1) +
                                        " theo dõi theo lô/serial — bắt buộc chọn Lô/Serial khi " + std::string(action));
    }
    for (const auto& l : lines) {
        auto r = c.query_one("SELECT COALESCE(p.unit,''), EXISTS (SELECT 1 FROM units_must_round u WHERE u.unit_name ="
                             " COALESCE(p.unit,'')) FROM products p WHERE p.id = $1",
                             l.product_id);
        if (!r.get<bool>(1)) continue;
        const double base = db::unit_factor_or_one(c, l.product_id, l.unit.value_or(""), l.quantity);
        // The tolerance forgives rounding left by the conversion. A quantity of 1.5 at factor 12
        // gives 18 and passes; 0.5 at factor 5 gives 2.5 and is refused.
        if (std::fabs(base - std::round(base)) >= 1e-9)
            throw AppError::bad_request("Số lượng quy về đơn vị cơ sở '" + r.get<std::string>(0) + "' bị lẻ (" +
                                        core::format_quantity(base) + ") — đơn vị này bắt buộc làm tròn");
    }
}

std::pair<std::optional<std::string>, double> line_display_unit(const std::optional<std::string>& base_unit,
                                                               const std::optional<std::string>& entered_unit,
                                                               std::optional<double> entered_factor) {
    if (entered_unit && entered_factor && std::isfinite(*entered_factor) && *entered_factor > 0) {
        // A factor stored beside the base unit's own name is ignored, so the quantity is shown
        // unscaled.
        if (base_unit && *base_unit == *entered_unit) return {base_unit, 1.0};
        return {entered_unit, *entered_factor};
    }
    return {base_unit, 1.0};
}

// The set merges keys that appear in both sources. Reading the movements as well catches stock the
// ledger records under a key that the item lines do not name.
std::unordered_set<stock_checks::LotKey> stored_stock_doc_keys(db::Session& db, std::string_view items_sql,
                                                               std::string_view ref_type, const std::string& id,
                                                               const std::string& doc_warehouse) {
    std::unordered_set<stock_checks::LotKey> keys;
    auto add = [&](const db::Row& r) {
        auto wh = r.get<std::optional<std::string>>(1);
        // Trimming only decides whether the warehouse is blank; a usable id is kept exactly as
        // stored.
        std::string warehouse = wh && !core::trim_unicode_space(*wh).empty() ? *wh : doc_warehouse;
        keys.insert({r.get<std::string>(0), std::move(warehouse), r.get<std::optional<std::string>>(2).value_or("")});
    };
    for (const auto& r : db.query(items_sql, id)) add(r);
    for (const auto& r : db.query("SELECT product_id, warehouse_id, lot_serial FROM inventory_movements"
                                  " WHERE ref_type = $1 AND ref_id = $2",
                                  ref_type, id))
        add(r);
    return keys;
}

}  // namespace mervane::handlers::stock_disposals
