// The unit catalogue: the names offered wherever a unit is chosen. Names are
// stored by value everywhere else, so a rename rewrites them all at once.
#include "masters/units/routes.hpp"

#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "masters/product_units/product_units.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/record.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::units_api {

using core::AppError;

struct UnitRequest {
    std::string name;
};
MERVANE_RECORD(UnitRequest, (name))

struct Unit {
    std::int64_t created_at = 0;
    std::string id;
    std::string name;
};
MERVANE_RECORD(Unit, (created_at, id, name))
struct UnitList {
    std::vector<Unit> data;
};
MERVANE_RECORD(UnitList, (data))
struct UnitAnswer {
    Unit data;
};
MERVANE_RECORD(UnitAnswer, (data))
struct UnitRenamed {
    std::string id;
    std::string name;
};
MERVANE_RECORD(UnitRenamed, (id, name))
struct UnitRenamedAnswer {
    UnitRenamed data;
};
MERVANE_RECORD(UnitRenamedAnswer, (data))
struct UnitMessage {
    std::string message;
};
MERVANE_RECORD(UnitMessage, (message))
struct UnitSearchQuery {
    std::optional<std::string> search;
};
MERVANE_RECORD(UnitSearchQuery, (search))

namespace {

constexpr std::string_view kCatalogueUnitNotFound = "Đơn vị không tồn tại";

std::string unit_name_from(const http::Request& req) {
    auto name = core::trimmed(http::json_body<UnitRequest>(req).name);
    if (name.empty()) throw AppError::bad_request("Tên đơn vị không được để trống");
    return name;
}

AppError unit_name_taken(std::string_view name) {
    return AppError::conflict(fmt::format("Đơn vị '{}' đã tồn tại", name));
}

// GET /api/units
http::Response list_units(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto q = http::query_params<UnitSearchQuery>(req);
    UnitList list;
    for (const auto& r : st.pool->acquire().query(
             "SELECT id, name, created_at FROM units WHERE unaccent(name) ILIKE unaccent($1) ORDER BY name",
             "%" + q.search.value_or("") + "%"))
        list.data.push_back({r.get<std::int64_t>(2), r.get<std::string>(0), r.get<std::string>(1)});
    return http::json_response(list);
}

// POST /api/units. The unique constraint on the name decides duplicates.
http::Response create_unit(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    Unit u{auth::unix_now(), core::new_ulid(), unit_name_from(req)};
    try {
        st.pool->acquire().exec("INSERT INTO units (id, name, created_at) VALUES ($1, $2, $3)", u.id, u.name,
                                u.created_at);
    } catch (const db::Error& e) {
        if (e.is_unique_violation()) throw unit_name_taken(u.name);
        throw;
    }
    return http::json_response(UnitAnswer{std::move(u)});
}

// PUT /api/units/:id. The old name is read under the catalogue row's lock,
// and every product using either name is locked before the double-use check:
// a product given the new name meanwhile cannot slip past the check and end
// with the same unit twice.
http::Response update_unit(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    const std::string name = unit_name_from(req);

    auto tx = st.pool->begin();
    auto row = tx.query_opt("SELECT name FROM units WHERE id = $1 FOR UPDATE", id);
    if (!row) throw AppError::not_found(std::string(kCatalogueUnitNotFound));
    const auto old_name = row->get<std::string>(0);
    if (old_name == name) return http::json_response(UnitRenamedAnswer{UnitRenamed{id, name}});
    try {
        tx.exec("UPDATE units SET name = $1 WHERE id = $2", name, id);
    } catch (const db::Error& e) {
        if (e.is_unique_violation()) throw unit_name_taken(name);
        throw;
    }
    tx.query("SELECT id FROM products WHERE unit IN ($1, $2) OR id IN (SELECT product_id FROM product_units"
             " WHERE unit_name IN ($1, $2)) ORDER BY id FOR UPDATE",
             old_name, name);
    auto both = tx.query_opt(
        "SELECT p.code FROM products p"
        " WHERE (p.unit = $1 OR EXISTS (SELECT 1 FROM product_units u WHERE u.product_id = p.id AND u.unit_name = $1))"
        " AND (p.unit = $2 OR EXISTS (SELECT 1 FROM product_units u WHERE u.product_id = p.id AND u.unit_name = $2))"
        " LIMIT 1",
        old_name, name);
    if (both)
        throw AppError::conflict(fmt::format("Không thể đổi tên: hàng {} đang dùng cả đơn vị '{}' và '{}'",
                                             both->get<std::string>(0), old_name, name));
    tx.exec("UPDATE products SET unit = $1 WHERE unit = $2", name, old_name);
    tx.exec("UPDATE product_units SET unit_name = $1 WHERE unit_name = $2", name, old_name);
    // One rounding row survives under the new name: the one already there,
    // else the old name's row renamed.
    tx.exec("UPDATE units_must_round SET unit_name = $1 WHERE unit_name = $2"
            " AND NOT EXISTS (SELECT 1 FROM units_must_round WHERE unit_name = $1)",
            name, old_name);
    tx.exec("DELETE FROM units_must_round WHERE unit_name = $1", old_name);
    for (const auto& table : product_units::unit_line_tables(tx)) {
        std::string ident;
        for (char c : table)
            if (c != '"') ident.push_back(c);
        tx.exec(fmt::format("UPDATE \"{}\" SET unit = $1 WHERE unit = $2", ident), name, old_name);
    }
    tx.commit();
    return http::json_response(UnitRenamedAnswer{UnitRenamed{id, name}});
}

// DELETE /api/units/:id. Only a base unit in use keeps its catalogue entry:
// elsewhere the name lives on by value.
http::Response delete_unit(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto row = c.query_opt("SELECT name FROM units WHERE id = $1", id);
    if (!row) throw AppError::not_found(std::string(kCatalogueUnitNotFound));
    const auto used =
        c.query_one("SELECT COUNT(*) FROM products WHERE unit = $1", row->get<std::string>(0)).get<std::int64_t>(0);
    if (used > 0) throw AppError::conflict(fmt::format("Không thể xoá: đang có {} sản phẩm dùng đơn vị này", used));
    c.exec("DELETE FROM units WHERE id = $1", id);
    return http::json_response(UnitMessage{"Đã xoá"});
}

}  // namespace

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "units",
        {
            {"GET", "/api/units", "list_units", list_units, route_table::need::open_read},
            {"POST", "/api/units", "create_unit", create_unit, route_table::need::add("master.products")},
            {"PUT", "/api/units/:id", "update_unit", update_unit, route_table::need::edit("master.products")},
            {"DELETE", "/api/units/:id", "delete_unit", delete_unit, route_table::need::remove("master.products")},
        });
}

}  // namespace mervane::handlers::units_api
