/*
 * Builds and runs the SQL behind rename_document. The lookups take a connection from the pool for
 * one statement each, so they run outside the rename's transaction, while set_number uses the
 * caller's session so that the new number and the raised counter commit together.
 */
#include "documents/numbering/queries.hpp"

#include <fmt/format.h>

#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"

namespace mervane::handlers::doc_numbers_api::queries {

namespace {

constexpr db::NamedStatement kDocNumbersUserRole{"doc_numbers.user_role", "SELECT role FROM local_users WHERE id = $1"};

}  // namespace

std::optional<db::Row> user_role(db::Pool& pool, const std::string& user_id) {
    return pool.acquire().query_opt(kDocNumbersUserRole, user_id);
}

// The table and column names come from the fixed list of document tables.
std::optional<db::Row> document_date(db::Pool& pool, const doc_tables::DocTable& t, const std::string& id) {
    const std::string sql = fmt::format("SELECT {} FROM {} WHERE id = $1", t.date_column, t.table);
    return pool.acquire().query_opt(db::NamedStatement::shaped("doc_numbers.document_date", sql), id);
}

// Leaves the document's own row out, so giving it the number it already has is no conflict. A
// false answer reserves nothing: another save can still take the number before set_number runs.
bool number_taken(db::Pool& pool, const doc_tables::DocTable& t, const std::string& number, const std::string& id) {
    const std::string sql =
        fmt::format("SELECT id FROM {} WHERE {} = $1 AND id <> $2 LIMIT 1", t.table, t.number_column);
    return pool.acquire()
        .query_opt(db::NamedStatement::shaped("doc_numbers.number_taken", sql), number, id)
        .has_value();
}

// Returns 0 when no row has this id, which the handler answers as not found.
std::int64_t set_number(db::Session& s, const doc_tables::DocTable& t, const std::string& number,
                        const std::string& id) {
    const std::string sql = fmt::format("UPDATE {} SET {} = $1 WHERE id = $2", t.table, t.number_column);
    return s.exec(db::NamedStatement::shaped("doc_numbers.set_number", sql), number, id);
}

}  // namespace mervane::handlers::doc_numbers_api::queries
