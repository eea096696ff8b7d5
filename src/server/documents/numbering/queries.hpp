#pragma once
// SQL of the document renumbering routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db
namespace mervane::doc_tables {
struct DocTable;
}

namespace mervane::handlers::doc_numbers_api::queries {

// The user's role (null when the row has none); nothing for an unknown user.
std::optional<db::Row> user_role(db::Pool& pool, const std::string& user_id);
// The document's date (its table's date column).
std::optional<db::Row> document_date(db::Pool& pool, const doc_tables::DocTable& t, const std::string& id);
// Another document of the table that carries `number` already.
bool number_taken(db::Pool& pool, const doc_tables::DocTable& t, const std::string& number, const std::string& id);
// Gives the document `number`; the rows changed.
std::int64_t set_number(db::Session& s, const doc_tables::DocTable& t, const std::string& number,
                        const std::string& id);

}  // namespace mervane::handlers::doc_numbers_api::queries
