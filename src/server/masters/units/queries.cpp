/*
 * Runs the SQL of the unit catalogue: each function binds its arguments to one or more named
 * statements and hands back rows, a count or nothing. Functions given a pool borrow a session for
 * a single statement, while those given a session join whatever transaction the caller has open. A
 * rename depends on that: the caller locks the unit's name, sets the new one, locks the products,
 * looks for a product using both names, and only then rewrites the uses and the line tables before
 * it commits.
 */
#include "masters/units/queries.hpp"

#include <fmt/format.h>

#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::units_api::queries {

namespace {

// ILIKE drops case and unaccent, applied to both sides, drops accents, so %cai% finds Cái. A % or
// _ inside the search text still acts as a wildcard.
constexpr db::NamedStatement kListUnits{
    "units.list", "SELECT id, name, created_at FROM units WHERE unaccent(name) ILIKE unaccent($1) ORDER BY name"};
constexpr db::NamedStatement kInsertUnit{"units.insert",
                                         "INSERT INTO units (id, name, created_at) VALUES ($1, $2, $3)"};
constexpr db::NamedStatement kLockUnitName{"units.lock_name", "SELECT name FROM units WHERE id = $1 FOR UPDATE"};
constexpr db::NamedStatement kSetUnitName{"units.set_name", "UPDATE units SET name = $1 WHERE id = $2"};
// Locking in id order makes two renames that share products queue up instead of deadlocking.
constexpr db::NamedStatement kLockProductsUsing{
    "units.lock_products_using",
    "SELECT id FROM products WHERE unit IN ($1, $2) OR id IN (SELECT product_id FROM product_units"
    " WHERE unit_name IN ($1, $2)) ORDER BY id FOR UPDATE"};
// Each bracket tests one name against the base unit and the other units. A product with base Cái
// and a further unit Hộp matches $1 = Hộp through EXISTS and $2 = Cái through p.unit.
constexpr db::NamedStatement kProductUsingBoth{
    "units.product_using_both",
    "SELECT p.code FROM products p"
    " WHERE (p.unit = $1 OR EXISTS (SELECT 1 FROM product_units u WHERE u.product_id = p.id AND u.unit_name = $1))"
    " AND (p.unit = $2 OR EXISTS (SELECT 1 FROM product_units u WHERE u.product_id = p.id AND u.unit_name = $2))"
    " LIMIT 1"};
constexpr db::NamedStatement kRenameProductsUnit{"units.rename_products_unit",
                                                 "UPDATE products SET unit = $1 WHERE unit = $2"};
constexpr db::NamedStatement kRenameProductUnits{"units.rename_product_units",
                                                 "UPDATE product_units SET unit_name = $1 WHERE unit_name = $2"};
constexpr db::NamedStatement kRenameRoundingRow{
    "units.rename_rounding_row", "UPDATE units_must_round SET unit_name = $1 WHERE unit_name = $2"
                                 " AND NOT EXISTS (SELECT 1 FROM units_must_round WHERE unit_name = $1)"};
constexpr db::NamedStatement kDeleteRoundingRow{"units.delete_rounding_row",
                                                "DELETE FROM units_must_round WHERE unit_name = $1"};
constexpr db::NamedStatement kFindUnitName{"units.find_name", "SELECT name FROM units WHERE id = $1"};
constexpr db::NamedStatement kCountBaseUnitUses{"units.count_products_with_base_unit",
                                                "SELECT COUNT(*) FROM products WHERE unit = $1"};
constexpr db::NamedStatement kDeleteUnit{"units.delete", "DELETE FROM units WHERE id = $1"};

}  // namespace

db::Result list_units(db::Pool& pool, const std::string& name_pattern) {
    return pool.acquire().query(kListUnits, name_pattern);
}

void insert_unit(db::Pool& pool, const std::string& id, const std::string& name, std::int64_t created_at) {
    pool.acquire().exec(kInsertUnit, id, name, created_at);
}

std::optional<db::Row> lock_unit_name(db::Session& s, const std::string& id) { return s.query_opt(kLockUnitName, id); }

void set_unit_name(db::Session& s, const std::string& id, const std::string& name) { s.exec(kSetUnitName, name, id); }

void lock_products_using(db::Session& s, const std::string& old_name, const std::string& name) {
    // The rows are dropped: the query is run for its locks alone.
    s.query(kLockProductsUsing, old_name, name);
}

std::optional<db::Row> product_using_both(db::Session& s, const std::string& old_name, const std::string& name) {
    return s.query_opt(kProductUsingBoth, old_name, name);
}

void rename_unit_uses(db::Session& s, const std::string& old_name, const std::string& name) {
    s.exec(kRenameProductsUnit, name, old_name);
    s.exec(kRenameProductUnits, name, old_name);
    // Must come before the delete. With Hộp and Lốc both listed, renaming Hộp to Lốc changes no
    // row here and the delete removes Hộp; with Hộp alone, the row becomes Lốc and the delete
    // finds nothing. The two names must differ, or the delete would remove the unit's only row.
    s.exec(kRenameRoundingRow, name, old_name);
    s.exec(kDeleteRoundingRow, old_name);
}

void rename_unit_in_lines(db::Session& s, const std::string& table, const std::string& old_name,
                          const std::string& name) {
    // A table name cannot be a bound parameter, so it goes into the text between quotes; a quote
    // inside it would end the identifier early.
    const std::string sql = fmt::format("UPDATE \"{}\" SET unit = $1 WHERE unit = $2", table);
    s.exec(db::NamedStatement::shaped("units.rename_in_lines", sql), name, old_name);
}

std::optional<db::Row> find_unit_name(db::Session& s, const std::string& id) { return s.query_opt(kFindUnitName, id); }

std::int64_t count_products_with_base_unit(db::Session& s, const std::string& name) {
    // COUNT(*) yields one row even when nothing matches, so query_one fits and an unused name
    // gives 0.
    return s.query_one(kCountBaseUnitUses, name).get<std::int64_t>(0);
}

void delete_unit(db::Session& s, const std::string& id) { s.exec(kDeleteUnit, id); }

}  // namespace mervane::handlers::units_api::queries
