#pragma once
// SQL of the attachment routes; each statement on its own pooled connection.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::attachments_api::queries {

struct NewAttachment {
    std::string id;
    std::string entity_type;
    std::string entity_id;
    std::string stored_name;
    std::string original_name;
    std::optional<std::string> mime;
    std::int64_t size_bytes = 0;
    std::int64_t created_at = 0;
};

struct StoredAttachment {
    std::string stored_name;
    std::string original_name;
    std::optional<std::string> mime;
    std::string entity_type;
    std::string entity_id;
};

// The rows of one record, newest first, as the routes answer them.
boost::json::array list_for(db::Pool& pool, std::string_view entity_type, std::string_view entity_id);
void insert(db::Pool& pool, const NewAttachment& a);
std::optional<StoredAttachment> find(db::Pool& pool, std::string_view id);
void remove(db::Pool& pool, std::string_view id);

// The answer shape of one row: id, original_name, mime, size_bytes, created_at.
boost::json::object answer_row(const std::string& id, const std::string& original_name, std::optional<std::string> mime,
                               std::int64_t size_bytes, std::int64_t created_at);

}  // namespace mervane::handlers::attachments_api::queries
