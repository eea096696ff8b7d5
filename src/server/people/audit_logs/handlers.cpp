/*
 * Answers the audit log listing for owners and administrators. The handler identifies the user,
 * parses the query and checks the stored role before it reads the log, and this order decides
 * which refusal a caller sees: 401, then 400, then 403. The filters are then normalised and passed
 * to the queries, whose results are put together into one JSON answer.
 */
#include "people/audit_logs/handlers.hpp"

#include <boost/json/object.hpp>

#include "auth/current_user.hpp"
#include "people/audit_logs/dto.hpp"
#include "people/audit_logs/queries.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::audit_logs_api {
namespace {

constexpr std::string_view kOwnersOnly = "Chỉ chủ / admin được xem nhật ký thao tác";

// A blank filter counts as absent: " " becomes nullopt, which the SQL takes as no condition
// instead of looking for an empty value.
std::optional<std::string> trimmed_filter(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    auto t = core::trimmed(*v);
    if (t.empty()) return std::nullopt;
    return t;
}

// The search matches its text literally: the LIKE wildcards and the escape
// character itself are escaped, so "50%_off" finds only "50%_off".
std::optional<std::string> literal_pattern(const std::optional<std::string>& search) {
    auto t = trimmed_filter(search);
    if (!t) return std::nullopt;
    // The outer wildcards make it a substring search: "50%_off" becomes "%50\%\_off%".
    std::string p = "%";
    for (char c : *t) {
        if (c == '\\' || c == '%' || c == '_') p += '\\';
        p += c;
    }
    p += '%';
    return p;
}

}  // namespace

http::Response list_audit_logs(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<AuditLogQuery>(req);
    {
        // The role as it is now, not as the token was issued.
        auto c = st.pool->acquire();
        auto role = queries::user_role(c, user.id());
        // A missing account or a null role is refused like a wrong role.
        if (!role || (*role != "owner" && *role != "admin")) throw core::AppError::forbidden(std::string(kOwnersOnly));
    }
    auto paging = core::paging(q.page, q.limit, 50, 200);
    queries::Filters f{q.from,
                       q.to,
                       trimmed_filter(q.user_id),
                       trimmed_filter(q.entity_type),
                       trimmed_filter(q.action),
                       literal_pattern(q.search)};

    // The role check's session went out of scope with its block, so this function holds one
    // session at a time.
    auto c = st.pool->acquire();
    boost::json::object answer;
    // The total counts every match, not just this page; the two lists further down take no filters
    // at all.
    answer["total"] = queries::count_entries(c, f);
    answer["data"] = queries::page_of_entries(c, f, paging.limit, paging.offset);
    answer["entity_types"] = queries::entity_types(c);
    answer["users"] = queries::users(c);
    answer["limit"] = paging.limit;
    answer["page"] = paging.page;
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::audit_logs_api
