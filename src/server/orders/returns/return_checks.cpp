/*
 * Checks a return document before it is saved and refuses by throwing AppError. Two checks read
 * master data in bulk, once per document, and then walk the lines in order, so the first bad line
 * decides the message. Another wraps the shared stock check to change the kind of its refusal, and
 * a small helper prints numbers as whole text. No state is kept between calls.
 */
#include "orders/returns/return_checks.hpp"

#include <cmath>
#include <set>
#include <unordered_map>

#include "platform/core/format.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "engines/checks/negative_stock.hpp"
#include "engines/checks/stock_labels.hpp"

namespace mervane::returns {

namespace {

// A product without a unit is read as having the blank unit, which is looked up in
// units_must_round like any other name.
constexpr db::NamedStatement kReturnProductBaseUnits{
    "returns.product_base_units", "SELECT p.id, COALESCE(p.unit, ''), EXISTS (SELECT 1 FROM units_must_round u"
                                  " WHERE u.unit_name = COALESCE(p.unit, '')) FROM products p WHERE p.id = ANY($1)"};
constexpr db::NamedStatement kReturnBlankUnitRounds{
    "returns.blank_unit_rounds", "SELECT EXISTS (SELECT 1 FROM units_must_round WHERE unit_name = '')"};
constexpr db::NamedStatement kReturnProductCodes{
    "returns.product_codes", "SELECT id, COALESCE(code, ''), COALESCE(unit, '') FROM products WHERE id = ANY($1)"};
constexpr db::NamedStatement kReturnWarehousesExist{"returns.warehouses_exist",
                                                    "SELECT id FROM warehouses WHERE id = ANY($1)"};

}  // namespace

using core::AppError;

// base[i] is the quantity of lines[i] in the product's base unit, so base needs an entry for every
// line.
void check_whole_base_units_of(db::Session& db, const std::vector<ReturnLineFacts>& lines,
                               const std::vector<double>& base) {
    std::vector<std::string> ids;
    for (const auto& l : lines) ids.push_back(l.product_id);
    // One read for the whole document: the base unit of each product and
    // whether that unit must be counted whole.
    std::unordered_map<std::string, std::pair<std::string, bool>> units;
    for (const auto& r : db.query(kReturnProductBaseUnits, ids))
        units.emplace(r.get<std::string>(0), std::pair{r.get<std::string>(1), r.get<bool>(2)});
    // Used for lines whose product was not found: they are judged by the rule of the blank unit. A
    // missing product is not refused here.
    const bool blank_rounds = db.query_one(kReturnBlankUnitRounds).get<bool>(0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto it = units.find(lines[i].product_id);
        const std::string unit = it == units.end() ? std::string() : it->second.first;
        const bool must_round = it == units.end() ? blank_rounds : it->second.second;
        if (!must_round) continue;
        const double b = base[i];
        // The tolerance absorbs floating-point noise from unit conversion: 2.9999999999 is within
        // 1e-9 of 3 and passes, while 2.5 is half a unit away and is refused.
        if (std::abs(b - std::round(b)) >= 1e-9)
            throw AppError::bad_request(
                fmt::format("Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({}) — đơn vị này bắt buộc làm tròn", unit,
                            core::format_quantity(b)));
    }
}

void check_return_masters_of(db::Session& db, const std::vector<ReturnLineFacts>& lines,
                             std::string_view header_warehouse, const ReturnSourceLines& source) {
    // The header warehouse joins the line warehouses, so one query settles whether all of them
    // exist.
    std::vector<std::string> ids, warehouses{std::string(header_warehouse)};
    for (const auto& l : lines) {
        ids.push_back(l.product_id);
        if (l.warehouse_id) warehouses.push_back(*l.warehouse_id);
    }
    std::unordered_map<std::string, std::pair<std::string, std::string>> products;  // id -> (code, base unit)
    for (const auto& r : db.query(kReturnProductCodes, ids))
        products.emplace(r.get<std::string>(0), std::pair{r.get<std::string>(1), r.get<std::string>(2)});
    // Units each product is known in: its unit rows and, on a return against
    // an order, the units the order itself used for it.
    std::set<std::pair<std::string, std::string>> known;
    // Table and column names cannot be bound as parameters, so they are formatted into the text,
    // while the order id and product ids stay bound. Rows with a NULL unit are left out of the
    // set.
    for (const auto& r :
         db.query(db::NamedStatement::shaped(
                      "returns.known_units",
                      fmt::format("SELECT product_id, unit_name FROM product_units WHERE product_id = ANY($1)"
                                  " UNION SELECT product_id, unit FROM {} WHERE {} = $2"
                                  " AND product_id = ANY($1)",
                                  source.items_table, source.order_column)),
                  ids, source.order_id))
        if (!r.is_null(1)) known.emplace(r.get<std::string>(0), r.get<std::string>(1));
    std::set<std::string> existing;
    for (const auto& r : db.query(kReturnWarehousesExist, warehouses)) existing.insert(r.get<std::string>(0));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        // Messages count lines from one.
        const std::size_t n = i + 1;
        auto p = products.find(l.product_id);
        // Must come before the unit check, which reads the base unit and code through this
        // iterator.
        if (p == products.end()) throw AppError::not_found(fmt::format("Dòng {}: mặt hàng không tồn tại", n));
        // A missing or blank unit is accepted as it is. Otherwise the trimmed text must equal the
        // base unit or one of the known units exactly, including case.
        if (l.unit && !core::is_blank(*l.unit)) {
            const std::string u = core::trimmed(*l.unit);
            // A unit the product does not know would count one carton as one can.
            if (u != p->second.second && !known.contains({l.product_id, u}))
                throw AppError::bad_request(
                    fmt::format("Dòng {}: đơn vị '{}' không thuộc mặt hàng {}", n, u, p->second.first));
        }
        if (l.warehouse_id && !existing.contains(*l.warehouse_id))
            throw AppError::not_found(fmt::format("Dòng {}: kho không tồn tại", n));
    }
    // Comes last, so a fault in any line is reported before a missing header warehouse.
    if (!existing.contains(std::string(header_warehouse))) throw AppError::not_found("Kho không tồn tại");
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives "2" and 3.5 gives "4",
// unlike std::round, which gives 3 and 4. Infinity and NaN print as "0".
std::string whole_even(double x) {
    if (!std::isfinite(x)) return "0";
    return fmt::format("{:.0f}", std::nearbyint(x));
}

void check_inbound_still_covered(db::Session& tx, const checks::StockSnapshot& snapshot,
                                 const std::unordered_map<checks::LotKey, double>& quantities,
                                 std::string_view action) {
    try {
        checks::check_stock_sufficient(tx, snapshot, quantities, action);
    } catch (const AppError& e) {
        // A stock shortage reaches the caller as a Conflict with its text unchanged. The bare
        // throw below passes errors of other kinds on as they were.
        if (e.kind() == AppError::Kind::BadRequest) throw AppError::conflict(e.message());
        throw;
    }
}

}  // namespace mervane::returns
