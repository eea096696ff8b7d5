#pragma once
// SQL of the audit log listing. Every filter is a bound parameter that may be
// NULL, so the count and the page share one fixed clause.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/array.hpp>

namespace mervane::db {
class Session;
}

namespace mervane::handlers::audit_logs_api::queries {

struct Filters {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    std::optional<std::string> user_id;
    std::optional<std::string> entity_type;
    std::optional<std::string> action;
    std::optional<std::string> search_pattern;  // already escaped for ILIKE with backslash
};

std::optional<std::string> user_role(db::Session& s, const std::string& user_id);
std::int64_t count_entries(db::Session& s, const Filters& f);
// Newest first; rows as objects of all fourteen columns.
boost::json::array page_of_entries(db::Session& s, const Filters& f, std::int64_t limit, std::int64_t offset);
// Over the whole table: the filter lists of the page.
boost::json::array entity_types(db::Session& s);
boost::json::array users(db::Session& s);

}  // namespace mervane::handlers::audit_logs_api::queries
