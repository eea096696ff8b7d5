#pragma once
// The checks both return saves run on their lines before the transaction,
// and the stock-cover check an edit runs before commit.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/core/app_error.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"
#include "engines/checks/lot_key.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::returns {

// The one input rule at the request boundary: lots trimmed (blank = none),
// product and warehouse ids trimmed (a blank line warehouse = none).
template <class Line> void normalize_return_lines(std::vector<Line>& lines) {
    for (auto& l : lines) {
        l.lot_serial = core::normalize_lot(l.lot_serial);
        l.product_id = core::trimmed(l.product_id);
        if (l.warehouse_id) {
            if (core::is_blank(*l.warehouse_id))
                l.warehouse_id.reset();
            else
                l.warehouse_id = core::trimmed(*l.warehouse_id);
        }
    }
}

// Lines present; per line, in order: quantity finite and above 0, price
// finite and not negative, VAT (when given) finite within 0..100.
template <class Line, class Price> void check_return_line_values(const std::vector<Line>& lines, Price price_of) {
    if (lines.empty()) throw core::AppError::bad_request("Phiếu trả phải có ít nhất một dòng hàng");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        const std::size_t n = i + 1;
        if (!std::isfinite(l.quantity) || !(l.quantity > 0))
            throw core::AppError::bad_request(fmt::format("Dòng {}: số lượng trả phải lớn hơn 0", n));
        const double p = price_of(l);
        if (!std::isfinite(p) || p < 0)
            throw core::AppError::bad_request(fmt::format("Dòng {}: đơn giá trả không được âm", n));
        if (l.vat_pct && (!std::isfinite(*l.vat_pct) || *l.vat_pct < 0 || *l.vat_pct > 100))
            throw core::AppError::bad_request(fmt::format("Dòng {}: %VAT phải từ 0 đến 100", n));
    }
}

struct ReturnLineFacts {
    std::string product_id;
    std::optional<std::string> unit;
    std::optional<std::string> warehouse_id;
};

// Base quantities of a must-round base unit whole (within 1e-9).
void check_whole_base_units_of(db::Session& db, const std::vector<ReturnLineFacts>& lines,
                               const std::vector<double>& base);
// The source order's line table and id, for units the order itself used.
struct ReturnSourceLines {
    std::string_view items_table;   // sale_order_items
    std::string_view order_column;  // sale_order_id
    std::optional<std::string> order_id;
};
// Every product, unit and warehouse named exists: NotFound "Dòng {n}: mặt hàng
// không tồn tại", BadRequest "Dòng {n}: đơn vị '{u}' không thuộc mặt hàng {code}"
// (a unit is known as the base unit, a unit row, or a unit the source order
// sold or bought the product in), NotFound "Kho không tồn tại" / "Dòng {n}:
// kho không tồn tại".
void check_return_masters_of(db::Session& db, const std::vector<ReturnLineFacts>& lines,
                             std::string_view header_warehouse, const ReturnSourceLines& source);

template <class Line> std::vector<ReturnLineFacts> return_line_facts(const std::vector<Line>& lines) {
    std::vector<ReturnLineFacts> out;
    for (const auto& l : lines) out.push_back({l.product_id, l.unit, l.warehouse_id});
    return out;
}
template <class Line>
void check_whole_base_units(db::Session& db, const std::vector<Line>& lines, const std::vector<double>& base) {
    check_whole_base_units_of(db, return_line_facts(lines), base);
}
template <class Line>
void check_return_masters(db::Session& db, const std::vector<Line>& lines, std::string_view header_warehouse,
                          const ReturnSourceLines& source) {
    check_return_masters_of(db, return_line_facts(lines), header_warehouse, source);
}

// An integer written without grouping, ties to even: 1234.5 -> "1234".
std::string whole_even(double x);

// After an edit or delete took inbound goods back out: refuses when goods
// issued since lose their cover. A plain stock refusal answers 409, the
// refusal naming the issuing documents passes unchanged.
void check_inbound_still_covered(db::Session& tx, const checks::StockSnapshot& snapshot,
                                 const std::unordered_map<checks::LotKey, double>& quantities, std::string_view action);

}  // namespace mervane::returns
