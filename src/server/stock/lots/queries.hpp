#pragma once
// SQL of the lot correction routes.
#include <optional>
#include <string>

#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::lot_edit_api::queries {

// A purchase line with its order: product_id, lot_serial, order_id,
// order_date and warehouse_id (the line's, else the order's).
std::optional<db::Row> find_purchase_line(db::Pool& pool, const std::string& id);

// An opening-stock row: product_id, warehouse_id, lot_serial, created_at.
std::optional<db::Row> find_opening_stock(db::Pool& pool, const std::string& id);

}  // namespace mervane::handlers::lot_edit_api::queries
