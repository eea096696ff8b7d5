/*
 * Loads the products and unit factors that the catalogue check works from. Product ids are
 * gathered from the lines and reduced to distinct ones, then both queries run on that same list.
 * An unknown product is simply absent from the result, leaving the refusal to the check.
 */
#include "stock/disposals/stock_doc_reads.hpp"

#include <string>

#include "platform/core/sorted_distinct.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::stock_disposals_api {

namespace {

// Column order must match the reads by index below. COALESCE keeps NULLs out of the typed reads.
constexpr db::NamedStatement kStockDocProducts{
    "stock_docs.products", "SELECT p.id, COALESCE(p.code,''), COALESCE(p.name,''), COALESCE(p.unit,''),"
                           " COALESCE(p.track_lot_serial, FALSE), EXISTS (SELECT 1 FROM units_must_round u"
                           " WHERE u.unit_name = COALESCE(p.unit,'')) FROM products p WHERE p.id = ANY($1::text[])"};
// Should a product list the same unit twice, the first row returned wins, as emplace ignores later
// ones.
constexpr db::NamedStatement kStockDocUnits{"stock_docs.product_units",
                                            "SELECT product_id, unit_name, conversion_factor FROM product_units"
                                            " WHERE product_id = ANY($1::text[]) AND conversion_factor > 0"};

}  // namespace

StockDocCatalogue read_stock_doc_catalogue(db::Session& db, const std::vector<StockDocLine>& lines) {
    StockDocCatalogue cat;
    std::vector<std::string> ids;
    for (const auto& l : lines) ids.push_back(l.product_id);
    ids = core::sorted_distinct(std::move(ids));
    for (const auto& r : db.query(kStockDocProducts, ids))
        cat.products.emplace(r.get<std::string>(0),
                             StockDocProduct{r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3),
                                             r.get<bool>(4), r.get<bool>(5)});
    // Without products no factor can be used, so the second query is skipped.
    if (cat.products.empty()) return cat;
    // The rule of db::unit_factor: a line of that name with a factor above 0.
    for (const auto& r : db.query(kStockDocUnits, ids))
        cat.factors.emplace(std::pair{r.get<std::string>(0), r.get<std::string>(1)}, r.get<double>(2));
    return cat;
}

}  // namespace mervane::handlers::stock_disposals_api
