/*
 * Turns attachment rows into the structs and JSON the handlers work with. Upload inserts a row and
 * then builds its answer from the values it already holds, without reading back; listing builds
 * the same shape from the table. Download and delete first look a row up by id, and check rights
 * on the record it names before touching the file.
 */
#include "documents/attachments/queries.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::attachments_api::queries {

namespace {

// Columns are read by position in list_for, so their order here must match its indexes 0 to 4.
// Rows with an equal created_at come in no fixed order.
constexpr db::NamedStatement kAttachmentsListFor{
    "attachments.list_for", "SELECT id, original_name, mime, size_bytes, created_at FROM attachments"
                            " WHERE entity_type = $1 AND entity_id = $2 ORDER BY created_at DESC"};
constexpr db::NamedStatement kAttachmentsInsert{
    "attachments.insert",
    "INSERT INTO attachments (id, entity_type, entity_id, stored_name, original_name, mime, size_bytes, created_at)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"};
// The order of the columns matches the fields of StoredAttachment, which find fills by position.
constexpr db::NamedStatement kAttachmentsFind{
    "attachments.find",
    "SELECT stored_name, original_name, mime, entity_type, entity_id FROM attachments WHERE id = $1"};
constexpr db::NamedStatement kAttachmentsRemove{"attachments.remove", "DELETE FROM attachments WHERE id = $1"};

}  // namespace

boost::json::object answer_row(const std::string& id, const std::string& original_name, std::optional<std::string> mime,
                               std::int64_t size_bytes, std::int64_t created_at) {
    boost::json::object o;
    o["id"] = id;
    o["original_name"] = original_name;
    // A missing type stays in the answer as an explicit null, so the key is present either way.
    o["mime"] = mime ? boost::json::value(*mime) : boost::json::value(nullptr);
    o["size_bytes"] = size_bytes;
    o["created_at"] = created_at;
    return o;
}

boost::json::array list_for(db::Pool& pool, std::string_view entity_type, std::string_view entity_id) {
    auto rows = pool.acquire().query(kAttachmentsListFor, entity_type, entity_id);
    boost::json::array out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.emplace_back(answer_row(r.get<std::string>(0), r.get<std::string>(1), r.get<std::optional<std::string>>(2),
                                    r.get<std::int64_t>(3), r.get<std::int64_t>(4)));
    return out;
}

void insert(db::Pool& pool, const NewAttachment& a) {
    pool.acquire().exec(kAttachmentsInsert, a.id, a.entity_type, a.entity_id, a.stored_name, a.original_name, a.mime,
                        a.size_bytes, a.created_at);
}

std::optional<StoredAttachment> find(db::Pool& pool, std::string_view id) {
    auto row = pool.acquire().query_opt(kAttachmentsFind, id);
    if (!row) return std::nullopt;
    return StoredAttachment{row->get<std::string>(0), row->get<std::string>(1), row->get<std::optional<std::string>>(2),
                            row->get<std::string>(3), row->get<std::string>(4)};
}

// An id that matches no row deletes nothing and raises no error, so of two overlapping deletes the
// later one still passes.
void remove(db::Pool& pool, std::string_view id) { pool.acquire().exec(kAttachmentsRemove, id); }

}  // namespace mervane::handlers::attachments_api::queries
