#pragma once
// SQL of the must-round unit routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::units_must_round_api::queries {

// Every unit that must be rounded: id, unit_name, note, created_at, by name.
db::Result list_units_must_round(db::Pool& pool);
void insert_unit_must_round(db::Pool& pool, const std::string& id, const std::string& name,
                            const std::optional<std::string>& note, std::int64_t now);
// The rows removed (0: no such unit).
std::int64_t delete_unit_must_round(db::Pool& pool, const std::string& id);

}  // namespace mervane::handlers::units_must_round_api::queries
