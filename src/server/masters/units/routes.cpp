// The unit catalogue: the names offered wherever a unit is chosen. Names are
// stored by value everywhere else, so a rename rewrites them all at once.
#include "masters/units/routes.hpp"

#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "masters/product_units/product_units.hpp"
#include "masters/units/queries.hpp"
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
    for (const auto& r : queries::list_units(*st.pool, "%" + q.search.value_or("") + "%"))
        list.data.push_back({r.get<std::int64_t>(2), r.get<std::string>(0), r.get<std::string>(1)});
    return http::json_response(list);
}

// POST /api/units. The unique constraint on the name decides duplicates.
http::Response create_unit(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    Unit u{auth::unix_now(), core::new_ulid(), unit_name_from(req)};
    try {
        queries::insert_unit(*st.pool, u.id, u.name, u.created_at);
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
    auto row = queries::lock_unit_name(tx, id);
    if (!row) throw AppError::not_found(std::string(kCatalogueUnitNotFound));
    const auto old_name = row->get<std::string>(0);
    if (old_name == name) return http::json_response(UnitRenamedAnswer{UnitRenamed{id, name}});
    try {
        queries::set_unit_name(tx, id, name);
    } catch (const db::Error& e) {
        if (e.is_unique_violation()) throw unit_name_taken(name);
        throw;
    }
    queries::lock_products_using(tx, old_name, name);
    auto both = queries::product_using_both(tx, old_name, name);
    if (both)
        throw AppError::conflict(fmt::format("Không thể đổi tên: hàng {} đang dùng cả đơn vị '{}' và '{}'",
                                             both->get<std::string>(0), old_name, name));
    // One rounding row survives under the new name: the one already there,
    // else the old name's row renamed.
    queries::rename_unit_uses(tx, old_name, name);
    for (const auto& table : product_units::unit_line_tables(tx)) {
        std::string ident;
        for (char c : table)
            if (c != '"') ident.push_back(c);
        queries::rename_unit_in_lines(tx, ident, old_name, name);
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
    auto row = queries::find_unit_name(c, id);
    if (!row) throw AppError::not_found(std::string(kCatalogueUnitNotFound));
    const auto used = queries::count_products_with_base_unit(c, row->get<std::string>(0));
    if (used > 0) throw AppError::conflict(fmt::format("Không thể xoá: đang có {} sản phẩm dùng đơn vị này", used));
    queries::delete_unit(c, id);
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
