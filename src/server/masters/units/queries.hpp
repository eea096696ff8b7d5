#pragma once
// SQL of the unit catalogue routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::units_api::queries {

// Units whose name matches the LIKE pattern, accents ignored: id, name,
// created_at, by name.
db::Result list_units(db::Pool& pool, const std::string& name_pattern);
void insert_unit(db::Pool& pool, const std::string& id, const std::string& name, std::int64_t created_at);
// The unit's name, its row locked until the transaction ends.
std::optional<db::Row> lock_unit_name(db::Session& s, const std::string& id);
void set_unit_name(db::Session& s, const std::string& id, const std::string& name);
// Locks every product using either name, as base unit or as another unit.
void lock_products_using(db::Session& s, const std::string& old_name, const std::string& name);
// A product (its code) that uses both names, as base unit or another unit.
std::optional<db::Row> product_using_both(db::Session& s, const std::string& old_name, const std::string& name);
// Carries the old name over to the new one in products, their other units
// and the units that must be rounded (one rounding row survives: the new
// name's, else the old one's renamed).
void rename_unit_uses(db::Session& s, const std::string& old_name, const std::string& name);
// The same in one document line table (a name from the catalogue of line
// tables, quotes dropped).
void rename_unit_in_lines(db::Session& s, const std::string& table, const std::string& old_name,
                          const std::string& name);
std::optional<db::Row> find_unit_name(db::Session& s, const std::string& id);
std::int64_t count_products_with_base_unit(db::Session& s, const std::string& name);
void delete_unit(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::units_api::queries
