/*
 * Refuses a return whose lines do not fit the catalogue or whose stock changes would leave later
 * issues uncovered. The unit and master checks read through the session they are given, go line by
 * line and throw at the first failure, so one faulty line is reported at a time. The cover check
 * belongs later, inside the write transaction, once the stock has been moved.
 */
#include "returns/return_checks.hpp"

#include <cmath>

#include "core/format.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "stock_checks/negative_stock.hpp"
#include "stock_checks/stock_labels.hpp"

namespace mervane::returns {

using core::AppError;

// `base` runs parallel to `lines`: `base[i]` is read unchecked, so it needs an entry for each
// line.
void check_whole_base_units_of(db::Session& db, const std::vector<ReturnLineFacts>& lines,
                               const std::vector<double>& base) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto r = db.query_one("SELECT COALESCE((SELECT unit FROM products WHERE id = $1), ''),"
                              " (SELECT COUNT(*) FROM units_must_round WHERE unit_name ="
                              " COALESCE((SELECT unit FROM products WHERE id = $1), ''))",
                              lines[i].product_id);
        // A product that does not exist still yields a row here; refusing it is left to
        // check_return_masters_of.
        if (r.get<std::int64_t>(1) < 1) continue;
        const double b = base[i];
        // The tolerance absorbs floating-point noise from the unit factor. 0.1 of a carton of 24
        // gives 2.4, which is 0.4 from 2 and refused; 0.5 gives 12 and passes.
        if (std::abs(b - std::round(b)) >= 1e-9)
            throw AppError::bad_request(
                fmt::format("Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({}) — đơn vị này bắt buộc làm tròn",
                            r.get<std::string>(0), core::format_quantity(b)));
    }
}

void check_return_masters_of(db::Session& db, const std::vector<ReturnLineFacts>& lines,
                             std::string_view header_warehouse) {
    auto warehouse_exists = [&](std::string_view w) {
        return db.query_one("SELECT COUNT(*) FROM warehouses WHERE id = $1", w).get<std::int64_t>(0) > 0;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        const std::size_t n = i + 1;
        auto p = db.query_opt("SELECT COALESCE(code, ''), COALESCE(unit, '') FROM products WHERE id = $1", l.product_id);
        if (!p) throw AppError::not_found(fmt::format("Dòng {}: mặt hàng không tồn tại", n));
        // A blank unit skips this check, and the product's own base unit needs no product_units
        // row.
        if (l.unit && !core::is_blank(*l.unit)) {
            const std::string u = core::trimmed(*l.unit);
            // A unit the product does not know would count one carton as one can.
            if (u != p->get<std::string>(1) &&
                db.query_one("SELECT COUNT(*) FROM product_units WHERE product_id = $1 AND unit_name = $2",
                             l.product_id, u)
                        .get<std::int64_t>(0) == 0)
                throw AppError::bad_request(
                    fmt::format("Dòng {}: đơn vị '{}' không thuộc mặt hàng {}", n, u, p->get<std::string>(0)));
        }
        if (l.warehouse_id && !warehouse_exists(*l.warehouse_id))
            throw AppError::not_found(fmt::format("Dòng {}: kho không tồn tại", n));
    }
    // Checked last, so a faulty line is reported before a missing header warehouse.
    if (!warehouse_exists(header_warehouse)) throw AppError::not_found("Kho không tồn tại");
}

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2, 3.5 gives 4.
std::string whole_even(double x) {
    if (!std::isfinite(x)) return "0";
    return fmt::format("{:.0f}", std::nearbyint(x));
}

// `snapshot` must be taken before the stored return's movements are reversed, or the shortage they
// cause would already be in it.
void check_inbound_still_covered(db::Session& tx, const stock_checks::StockSnapshot& snapshot,
                                 const std::unordered_map<stock_checks::LotKey, double>& quantities,
                                 std::string_view action) {
    try {
        stock_checks::check_stock_sufficient(tx, snapshot, quantities, action);
    } catch (const AppError& e) {
        // A shortage becomes a conflict with its message kept; other errors pass through
        // unchanged.
        if (e.kind() == AppError::Kind::BadRequest) throw AppError::conflict(e.message());
        throw;
    }
}

}  // namespace mervane::returns
