/*
 * Reads and writes product rows and their unit lines, turning result rows into the records the
 * routes return. Single lookups and list pages share one select text, so one row reader serves
 * both, and lists are counted by a separate statement under the same condition. Statements with
 * fixed text are constants, while those whose condition or column list varies are put together at
 * call time, with values passed as numbered parameters. A write takes the product's row lock
 * before it reads unit lines or changes anything, within one transaction.
 */
#include "masters/products/queries.hpp"

#include <fmt/format.h>

#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::products_api::queries {

namespace {

constexpr db::NamedStatement kProductsProductUnitRows{
    "products.product_unit_rows", "SELECT id, product_id, unit_name, conversion_factor, unit_price, is_base"
                                  " FROM product_units WHERE product_id = $1 ORDER BY conversion_factor"};
// Lines of different products come interleaved, for example factor 1 of A, 6 of B, then 24 of A. A
// caller has to group them by product_id; within one product the order by factor still holds.
constexpr db::NamedStatement kProductsUnitRowsOf{
    "products.unit_rows_of", "SELECT id, product_id, unit_name, conversion_factor, unit_price, is_base"
                             " FROM product_units WHERE product_id = ANY($1) ORDER BY conversion_factor"};
constexpr db::NamedStatement kProductsLockProduct{"products.lock_product",
                                                  "SELECT 1 FROM products WHERE id = $1 FOR UPDATE"};

}  // namespace

// The left join keeps products without a group and gives them a NULL product_group_name. The alias
// is needed because p.name and pg.name would otherwise share one column name.
const std::string_view kProductSelect =
    "SELECT p.id, p.code, p.name, p.unit, p.default_price, p.color, p.product_group_id, p.cost_method, p.note,"
    " p.track_lot_serial, p.has_expiry, p.min_stock, p.image_filename, p.is_active, p.created_at, p.updated_at,"
    " pg.name AS product_group_name FROM products p LEFT JOIN product_groups pg ON p.product_group_id = pg.id";

namespace {

ProductUnit product_unit_from_row(const db::Row& r) {
    ProductUnit u;
    u.id = r.get<std::string>("id");
    u.product_id = r.get<std::string>("product_id");
    u.unit_name = r.get<std::string>("unit_name");
    u.conversion_factor = r.get<double>("conversion_factor");
    u.unit_price = r.get<double>("unit_price");
    u.is_base = r.get<bool>("is_base");
    return u;
}

}  // namespace

// Columns are found by name, so their order in the select is free, but a renamed alias there must
// be renamed here too.
Product product_from_row(const db::Row& r) {
    Product p;
    p.id = r.get<std::string>("id");
    p.code = r.get<std::string>("code");
    p.name = r.get<std::string>("name");
    p.unit = r.get<std::string>("unit");
    // The column may hold NULL (a product written by hand or by an older
    // program): it has no price, which the record shows as 0.
    p.default_price = r.get<std::optional<double>>("default_price").value_or(0);
    p.color = r.get<std::optional<std::string>>("color");
    p.product_group_id = r.get<std::optional<std::string>>("product_group_id");
    p.product_group_name = r.get<std::optional<std::string>>("product_group_name");
    p.cost_method = r.get<std::string>("cost_method");
    p.track_lot_serial = r.get<bool>("track_lot_serial");
    p.has_expiry = r.get<bool>("has_expiry");
    p.min_stock = r.get<double>("min_stock");
    p.image_filename = r.get<std::optional<std::string>>("image_filename");
    p.note = r.get<std::optional<std::string>>("note");
    p.is_active = r.get<bool>("is_active");
    p.created_at = r.get<std::int64_t>("created_at");
    p.updated_at = r.get<std::int64_t>("updated_at");
    return p;
}

std::optional<Product> find_product(db::Session& db, std::string_view id) {
    auto row = db.query_opt(
        db::NamedStatement::shaped("products.find_product", std::string(kProductSelect) + " WHERE p.id = $1"), id);
    if (!row) return std::nullopt;
    return product_from_row(*row);
}

std::vector<ProductUnit> product_unit_rows(db::Session& db, std::string_view product_id) {
    std::vector<ProductUnit> out;
    for (const auto& r : db.query(kProductsProductUnitRows, product_id)) out.push_back(product_unit_from_row(r));
    return out;
}

std::vector<ProductUnit> unit_rows_of(db::Session& db, const std::vector<std::string>& product_ids) {
    std::vector<ProductUnit> out;
    for (const auto& r : db.query(kProductsUnitRowsOf, product_ids)) out.push_back(product_unit_from_row(r));
    return out;
}

// Returns false when no such product exists, so it serves as the existence check as well. The lock
// ends with the transaction, so the reads and writes it protects must run in that same
// transaction.
bool lock_product(db::Session& db, std::string_view id) { return db.query_opt(kProductsLockProduct, id).has_value(); }

// There is no join here, so the condition may name only columns of p. One that used pg would work
// for the page and fail for the count.
std::int64_t count_products(db::Session& db, const std::string& where, const db::ParamList& params) {
    return db
        .run(db::NamedStatement::shaped("products.list_count", "SELECT COUNT(*) FROM products p WHERE " + where),
             params)[0]
        .get<std::int64_t>(0);
}

db::Result product_page(db::Session& db, const std::string& where, const std::string& order, db::ParamList params,
                        std::int64_t limit, std::int64_t offset) {
    // Taken before the two additions, because it numbers their placeholders: with two filter
    // values the text ends in LIMIT $3 OFFSET $4. The list is a by-value copy, so the caller's own
    // can still serve the count.
    const auto shown = params.size();
    params.add(limit);
    params.add(offset);
    return db.run(db::NamedStatement::shaped("products.list_page",
                                             fmt::format("{} WHERE {} {} LIMIT ${} OFFSET ${}", kProductSelect, where,
                                                         order, shown + 1, shown + 2)),
                  params);
}

// The entries of sets become SQL text, so they may hold column names and placeholders but no
// request values. At least one is required, as an empty list leaves SET with nothing after it.
void update_product_row(db::Session& db, const std::vector<std::string>& sets, const db::ParamList& params) {
    std::string sql = "UPDATE products SET ";
    for (std::size_t i = 0; i < sets.size(); ++i) sql += (i ? ", " : "") + sets[i];
    // The id is the last parameter, so the list's size is its number: "name = $1" and "updated_at
    // = $2" with three values end in WHERE id = $3.
    sql += fmt::format(" WHERE id = ${}", params.size());
    db.run(db::NamedStatement::shaped("products.update", sql), params);
}

}  // namespace mervane::handlers::products_api::queries
