#pragma once
// The product catalogue's SQL: the one product select, its row reader and the
// unit-line reads every product route shares.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "masters/products/dto.hpp"
#include "platform/db/params.hpp"
#include "platform/db/result.hpp"

namespace mervane::db {
class Session;
}  // namespace mervane::db

namespace mervane::handlers::products_api::queries {

// Selects the product columns under the alias p with the group's name; no
// WHERE clause of its own.
extern const std::string_view kProductSelect;

// Columns found by name; has_expiry, min_stock and image_filename read as
// false, 0 and none when missing or unreadable; any other column must read.
Product product_from_row(const db::Row& row);

std::optional<Product> find_product(db::Session& db, std::string_view id);
std::vector<ProductUnit> product_unit_rows(db::Session& db, std::string_view product_id);
// The unit lines of several products in one statement, ordered by factor.
std::vector<ProductUnit> unit_rows_of(db::Session& db, const std::vector<std::string>& product_ids);

// The product row locked FOR UPDATE: every write of a product or its unit
// lines takes it first, and a document line that refers to the product
// (its foreign key takes a key-share lock) queues behind it.
bool lock_product(db::Session& db, std::string_view id);

// The list's total and one page of it, under the list's WHERE condition
// (`where`, its values first in `params`) and ORDER BY clause.
std::int64_t count_products(db::Session& db, const std::string& where, const db::ParamList& params);
db::Result product_page(db::Session& db, const std::string& where, const std::string& order, db::ParamList params,
                        std::int64_t limit, std::int64_t offset);

// The product row's columns set as `sets` says ("name = $1", ...), its
// values in `params`, the product's id last.
void update_product_row(db::Session& db, const std::vector<std::string>& sets, const db::ParamList& params);

}  // namespace mervane::handlers::products_api::queries
