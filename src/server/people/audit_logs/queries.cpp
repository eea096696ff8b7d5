/*
 * Runs the SQL behind the audit log listing on a session the caller supplies. The count and the
 * page share one WHERE clause and its six parameters, so both select by the same rules; an absent
 * filter is bound as null and switches its condition off. The two filter lists take no parameters
 * and cover the whole log. Most columns are read through helpers that replace a failed read with
 * null or a default, so one bad value does not cost the whole answer.
 */
#include "people/audit_logs/queries.hpp"

#include <boost/json/object.hpp>

#include "platform/db/error.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::audit_logs_api::queries {

namespace {

constexpr db::NamedStatement kAuditLogsUserRole{"audit_logs.user_role", "SELECT role FROM local_users WHERE id = $1"};
// Each recursive step fetches the smallest type greater than the previous one. For entries "Kho",
// "Kho" and "Đơn bán" it yields "Kho", "Đơn bán" and then null, when nothing greater is left. The
// null row ends the recursion and the last WHERE removes it.
constexpr db::NamedStatement kAuditLogsEntityTypes{
    "audit_logs.entity_types",
    "WITH RECURSIVE k(entity_type) AS ("
    " (SELECT entity_type FROM audit_logs WHERE entity_type IS NOT NULL ORDER BY entity_type LIMIT 1)"
    " UNION ALL SELECT (SELECT a.entity_type FROM audit_logs a WHERE a.entity_type > k.entity_type"
    " ORDER BY a.entity_type LIMIT 1) FROM k WHERE k.entity_type IS NOT NULL)"
    " SELECT entity_type FROM k WHERE entity_type IS NOT NULL ORDER BY 1"};
// The walk over user ids works like the one over entity types. The lateral part then takes the
// names from one row per user, the newest; id DESC settles entries of the same second, so the
// choice is stable.
constexpr db::NamedStatement kAuditLogsUsers{
    "audit_logs.users", "WITH RECURSIVE u(user_id) AS ("
                        " (SELECT user_id FROM audit_logs WHERE user_id IS NOT NULL ORDER BY user_id LIMIT 1)"
                        " UNION ALL SELECT (SELECT a.user_id FROM audit_logs a WHERE a.user_id > u.user_id"
                        " ORDER BY a.user_id LIMIT 1) FROM u WHERE u.user_id IS NOT NULL)"
                        " SELECT u.user_id, l.username, l.full_name FROM u CROSS JOIN LATERAL (SELECT username,"
                        " full_name FROM audit_logs a WHERE a.user_id = u.user_id ORDER BY a.at DESC, a.id DESC"
                        " LIMIT 1) l WHERE u.user_id IS NOT NULL ORDER BY u.user_id"};

}  // namespace
namespace {

// The searched columns as one text, joined by a character no typed text
// holds: the literal pattern (its wildcards escaped, the backslash LIKE's
// own escape) is found in it exactly when it is found in one of them, and
// the log's trigram index is built over this very expression.
constexpr std::string_view kSearchedText =
    "(summary || E'\\x1f' || COALESCE(doc_no, '') || E'\\x1f' || COALESCE(username, '') || E'\\x1f' || "
    "COALESCE(full_name, '') || E'\\x1f' || path)";

// Built once and shared by reference. The casts tell PostgreSQL the type of each parameter, which
// "IS NULL" alone would leave open. $1 to $6 must stay in the order in which count_entries and
// page_of_entries bind the filters: from, to, user_id, entity_type, action, search_pattern.
const std::string& where_sql() {
    static const std::string w = " WHERE ($1::BIGINT IS NULL OR at >= $1) AND ($2::BIGINT IS NULL OR at <= $2)"
                                 " AND ($3::TEXT IS NULL OR user_id = $3) AND ($4::TEXT IS NULL OR entity_type = $4)"
                                 " AND ($5::TEXT IS NULL OR action = $5)"
                                 " AND ($6::TEXT IS NULL OR " +
                                 std::string(kSearchedText) + " ILIKE $6)";
    return w;
}

// A null column and a failed read both come out as JSON null, so the caller cannot tell them
// apart.
boost::json::value text_or_null(const db::Row& r, int col) {
    try {
        if (auto v = r.get<std::optional<std::string>>(col)) return boost::json::string(*v);
    } catch (const db::Error&) {}
    return nullptr;
}

// For fields the answer gives as text in every case: null and a failed read both become "".
std::string text_or_empty(const db::Row& r, int col) {
    try {
        return r.get<std::optional<std::string>>(col).value_or("");
    } catch (const db::Error&) {
        return {};
    }
}

std::int64_t int_or_zero(const db::Row& r, int col) {
    try {
        return r.get<std::optional<std::int64_t>>(col).value_or(0);
    } catch (const db::Error&) {
        return 0;
    }
}

}  // namespace

// Empty both when no account has this id and when its role is null.
std::optional<std::string> user_role(db::Session& s, const std::string& user_id) {
    auto row = s.query_opt(kAuditLogsUserRole, user_id);
    if (!row) return std::nullopt;
    return row->get<std::optional<std::string>>(0);
}

// Counts all matches without limit or offset. It is a statement of its own, so an entry written
// between it and the page query can make the two differ.
std::int64_t count_entries(db::Session& s, const Filters& f) {
    return s
        .query_one(db::NamedStatement::shaped("audit_logs.count_entries",
                                              std::string("SELECT COUNT(*) FROM audit_logs") + where_sql()),
                   f.from, f.to, f.user_id, f.entity_type, f.action, f.search_pattern)
        .get<std::int64_t>(0);
}

// The id in the ORDER BY gives entries of the same second a fixed order; without it they could
// repeat or go missing from one page to the next. An offset past the end gives an empty array. The
// limit and offset are bound as given, so the caller must have bounded them.
boost::json::array page_of_entries(db::Session& s, const Filters& f, std::int64_t limit, std::int64_t offset) {
    auto rows =
        s.query(db::NamedStatement::shaped(
                    "audit_logs.page_of_entries",
                    std::string("SELECT id, at, user_id, username, full_name, action, method, path, entity_type,"
                                " entity_id, doc_no, summary, ip, status FROM audit_logs") +
                        where_sql() + " ORDER BY at DESC, id DESC LIMIT $7 OFFSET $8"),
                f.from, f.to, f.user_id, f.entity_type, f.action, f.search_pattern, limit, offset);
    boost::json::array out;
    out.reserve(rows.size());
    for (auto r : rows) {
        // The numbers are positions in the SELECT list above, so a column added or moved there
        // must be renumbered here.
        boost::json::object o;
        o["id"] = text_or_empty(r, 0);
        o["at"] = int_or_zero(r, 1);
        o["user_id"] = text_or_null(r, 2);
        o["username"] = text_or_null(r, 3);
        o["full_name"] = text_or_null(r, 4);
        o["action"] = text_or_empty(r, 5);
        o["method"] = text_or_empty(r, 6);
        o["path"] = text_or_empty(r, 7);
        o["entity_type"] = text_or_null(r, 8);
        o["entity_id"] = text_or_null(r, 9);
        o["doc_no"] = text_or_null(r, 10);
        o["summary"] = text_or_empty(r, 11);
        o["ip"] = text_or_null(r, 12);
        o["status"] = int_or_zero(r, 13);
        out.push_back(std::move(o));
    }
    return out;
}

// The value is read as a plain string because the statement already drops nulls. Unlike in the
// page, a failed read is not caught here and reaches the caller.
boost::json::array entity_types(db::Session& s) {
    boost::json::array out;
    // Each kind once, read by skipping from one to the next along its index
    // instead of reading the whole log.
    for (auto r : s.query(kAuditLogsEntityTypes)) out.push_back(boost::json::string(r.get<std::string>(0)));
    return out;
}

boost::json::array users(db::Session& s) {
    boost::json::array out;
    // Each user once with the names of their latest entry: the users skipped
    // to one by one along the user index, then each one's newest row.
    for (auto r : s.query(kAuditLogsUsers)) {
        boost::json::object o;
        // The id cannot be null, as the statement filters it, but the names can: an entry may hold
        // a user id without them.
        o["id"] = r.get<std::string>(0);
        o["username"] = text_or_null(r, 1);
        o["full_name"] = text_or_null(r, 2);
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace mervane::handlers::audit_logs_api::queries
