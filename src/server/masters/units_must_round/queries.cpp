/*
 * Lists, adds and removes the units that must be rounded, one statement per call on a session
 * borrowed from the pool. No transaction spans two calls, so a rule such as a unique name has to
 * be held by the database itself.
 */
#include "masters/units_must_round/queries.hpp"

#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::units_must_round_api::queries {

namespace {

// Callers read these columns by position, so a change of order here must be matched there.
constexpr db::NamedStatement kListUnitsMustRound{
    "units_must_round.list", "SELECT id, unit_name, note, created_at FROM units_must_round ORDER BY unit_name"};
constexpr db::NamedStatement kInsertUnitMustRound{
    "units_must_round.insert", "INSERT INTO units_must_round (id, unit_name, note, created_at) VALUES ($1,$2,$3,$4)"};
constexpr db::NamedStatement kDeleteUnitMustRound{"units_must_round.delete",
                                                  "DELETE FROM units_must_round WHERE id = $1"};

}  // namespace

db::Result list_units_must_round(db::Pool& pool) { return pool.acquire().query(kListUnitsMustRound); }

void insert_unit_must_round(db::Pool& pool, const std::string& id, const std::string& name,
                            const std::optional<std::string>& note, std::int64_t now) {
    // An absent note is passed on as an empty optional, which leaves the column null.
    pool.acquire().exec(kInsertUnitMustRound, id, name, note, now);
}

std::int64_t delete_unit_must_round(db::Pool& pool, const std::string& id) {
    return pool.acquire().exec(kDeleteUnitMustRound, id);
}

}  // namespace mervane::handlers::units_must_round_api::queries
