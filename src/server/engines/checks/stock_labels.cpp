/*
 * Looks up the text that names a product or a warehouse in a message, one query per call, and
 * swallows every exception so that a caller already building an error is not interrupted by
 * another.
 */
#include "engines/checks/stock_labels.hpp"

#include "platform/db/session.hpp"

namespace mervane::checks {

namespace {

// NULL columns become empty strings here, so a product row without a name gives an empty name, not
// the placeholder.
constexpr db::NamedStatement kLabelProduct{
    "stock_checks.label_product",
    "SELECT COALESCE(code,''), COALESCE(name,''), COALESCE(unit,'') FROM products WHERE id = $1"};
constexpr db::NamedStatement kLabelWarehouse{"stock_checks.label_warehouse",
                                             "SELECT name FROM warehouses WHERE id = $1"};

}  // namespace

ProductLabel product_label(db::Session& db, std::string_view product_id) noexcept {
    try {
        auto row = db.query_opt(kLabelProduct, product_id);
        if (row) return {row->get<std::string>(0), row->get<std::string>(1), row->get<std::string>(2)};
    } catch (...) {}
    return {"", "(mặt hàng đã xoá)", ""};
}

std::string warehouse_label(db::Session& db, std::string_view warehouse_id) noexcept {
    try {
        auto row = db.query_opt(kLabelWarehouse, warehouse_id);
        if (row && !row->is_null(0)) return row->get<std::string>(0);
    } catch (...) {}
    return "(kho đã xoá)";
}

}  // namespace mervane::checks
