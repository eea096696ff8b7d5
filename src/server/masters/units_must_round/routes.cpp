// The base units whose quantities must be whole (bricks, tiles): listed here,
// looked up by exact name by the document handlers.
#include "masters/units_must_round/routes.hpp"

#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "masters/units_must_round/queries.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/record.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::units_must_round_api {

using core::AppError;

// Field order matters in the record: a body may also be an array, read by position, so ["viên",
// null] gives the name and then an empty note.
struct UpsertRequest {
    std::string unit_name;
    // May be left out of the body: a request with unit_name alone is accepted.
    std::optional<std::string> note;
};
MERVANE_RECORD(UpsertRequest, (unit_name, note))

struct UnitMustRound {
    std::int64_t created_at = 0;
    std::string id;
    std::optional<std::string> note;
    std::string unit_name;
};
MERVANE_RECORD(UnitMustRound, (created_at, id, note, unit_name))
struct UnitMustRoundList {
    std::vector<UnitMustRound> data;
};
MERVANE_RECORD(UnitMustRoundList, (data))
struct UnitMustRoundCreated {
    // Leaves out the note and the creation time, so a client that wants them has to read the list.
    std::string id;
    std::string unit_name;
};
MERVANE_RECORD(UnitMustRoundCreated, (id, unit_name))
struct UnitMustRoundCreatedAnswer {
    UnitMustRoundCreated data;
};
MERVANE_RECORD(UnitMustRoundCreatedAnswer, (data))
struct RoundDeleted {
    bool deleted = true;
};
MERVANE_RECORD(RoundDeleted, (deleted))
struct RoundDeletedAnswer {
    RoundDeleted data;
};
MERVANE_RECORD(RoundDeletedAnswer, (data))

namespace {

// GET /api/units-must-round
http::Response list_units_must_round(const state::AppState& st, http::Request& req) {
    // The result is not used, so a refusal can only leave here as an exception, before any query
    // runs.
    auth::require_user(st, req);
    UnitMustRoundList list;
    // The query gives id, unit_name, note, created_at, while the struct starts with created_at;
    // hence the indexes 3, 0, 2, 1. Reordering either side without the other would mix up id and
    // name, both strings, with no compile error.
    for (const auto& r : queries::list_units_must_round(*st.pool))
        list.data.push_back({r.get<std::int64_t>(3), r.get<std::string>(0), r.get<std::optional<std::string>>(2),
                             r.get<std::string>(1)});
    return http::json_response(list);
}

// POST /api/units-must-round. The unique constraint decides duplicates.
http::Response create_unit_must_round(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto body = http::json_body<UpsertRequest>(req);
    // Trimmed before the check, so a name of spaces counts as empty, and " Viên " is stored as
    // "Viên", the form an exact lookup needs.
    const std::string name = core::trimmed(body.unit_name);
    if (name.empty()) throw AppError::bad_request("Tên đơn vị không được để trống");
    const std::string id = core::new_ulid();
    try {
        // No lookup comes first: of two equal requests at the same moment, one insert succeeds and
        // the other meets the constraint.
        queries::insert_unit_must_round(*st.pool, id, name, body.note, auth::unix_now());
    } catch (const db::Error& e) {
        // Only a duplicate becomes a message for the user; other database errors pass through
        // unchanged.
        if (e.is_unique_violation()) throw AppError::bad_request(fmt::format("Đơn vị '{}' đã tồn tại", name));
        throw;
    }
    // Returns the trimmed name as stored, which may differ from the one sent.
    return http::json_response(UnitMustRoundCreatedAnswer{UnitMustRoundCreated{id, name}});
}

// DELETE /api/units-must-round/:id
http::Response delete_unit_must_round(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    // The id is that of the rounding row, not of the catalogue unit. The count of removed rows
    // tells an unknown id from a real delete without a separate read, so repeating a delete gives
    // not found.
    if (queries::delete_unit_must_round(*st.pool, id) == 0) throw AppError::not_found("Không tìm thấy đơn vị");
    return http::json_response(RoundDeletedAnswer{RoundDeleted{true}});
}

}  // namespace

std::vector<route_table::Route> routes() {
    // No route edits an entry: changing a note means deleting the row and adding it again. Reading
    // is open_read, while adding and removing need those rights on master.products.
    return route_table::scope::outside_all("units",
                                           {
                                               {"GET", "/api/units-must-round", "list_units_must_round",
                                                list_units_must_round, route_table::need::open_read},
                                               {"POST", "/api/units-must-round", "create_unit_must_round",
                                                create_unit_must_round, route_table::need::add("master.products")},
                                               {"DELETE", "/api/units-must-round/:id", "delete_unit_must_round",
                                                delete_unit_must_round, route_table::need::remove("master.products")},
                                           });
}

}  // namespace mervane::handlers::units_must_round_api
