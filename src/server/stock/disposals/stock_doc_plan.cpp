/*
 * Places each request line in a warehouse and a lot, converts quantities to base units and refuses
 * lines that break the catalogue rules. The lots stock_doc_places returns are in the normalised
 * form check_stock_doc_catalogue expects beside the lines, and that check gets its quantities from
 * stock_doc_base_qty. A refusal throws at the first failing line, so the caller gets no partial
 * result.
 */
#include "stock/disposals/stock_doc_plan.hpp"

#include <cmath>

#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::handlers::stock_disposals_api {

using core::AppError;

StockDocPlaces stock_doc_places(std::string_view no_warehouse, const std::optional<std::string>& header_warehouse,
                                const std::vector<StockDocPlaceInput>& lines) {
    const auto header = core::non_blank(header_warehouse);
    StockDocPlaces out;
    for (const auto& l : lines) {
        const auto& own = *l.warehouse_id;
        // Trimming only decides whether the id is blank; a line's own id is kept as sent.
        if (own && !core::trim_unicode_space(*own).empty())
            out.warehouses.push_back(*own);
        else if (header)
            out.warehouses.push_back(*header);
        else
            throw AppError::bad_request(std::string(no_warehouse));
    }
    // The one lot rule, here at the edge: every check, row, movement and
    // rebuild after it then names the same stock.
    for (const auto& l : lines) out.lots.push_back(core::normalize_lot(*l.lot_serial));
    // Without a header the first line's own warehouse stands in, so the caller must then pass at
    // least one line.
    out.doc_warehouse = header ? *header : out.warehouses.front();
    return out;
}

double stock_doc_base_qty(const StockDocCatalogue& cat, const StockDocLine& line) {
    // The lookup matches the unit text exactly: other letter case or spacing finds no factor and
    // counts as 1.
    const auto f = cat.factors.find({line.product_id, line.unit.value_or("")});
    // NaN fails the test too.
    const double factor = f != cat.factors.end() && f->second > 0 ? f->second : 1.0;
    return factor * line.quantity;
}

void check_stock_doc_catalogue(const StockDocCatalogue& cat, const std::vector<StockDocLine>& lines,
                               const std::vector<std::optional<std::string>>& lots, std::string_view unknown_message,
                               std::string_view action) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto p = cat.products.find(lines[i].product_id);
        if (p == cat.products.end()) throw AppError::bad_request(std::string(unknown_message));
        if (p->second.track_lot && !lots[i])
            throw AppError::bad_request("Hàng " + p->second.code + " – " + p->second.name +
                                        " theo dõi theo lô/serial — bắt buộc chọn Lô/Serial khi " +
                                        std::string(action));
    }
    for (const auto& l : lines) {
        // Cannot throw: the first loop has already refused every product missing from the
        // catalogue.
        const auto& p = cat.products.at(l.product_id);
        if (!p.must_round) continue;
        const double base = stock_doc_base_qty(cat, l);
        // The tolerance absorbs floating-point noise from the multiplication. One unit of factor
        // 2.5 gives 2.5, which is 0.5 from its rounded value and is refused.
        if (std::fabs(base - std::round(base)) >= 1e-9)
            throw AppError::bad_request("Số lượng quy về đơn vị cơ sở '" + p.base_unit + "' bị lẻ (" +
                                        core::format_quantity(base) + ") — đơn vị này bắt buộc làm tròn");
    }
}

}  // namespace mervane::handlers::stock_disposals_api
