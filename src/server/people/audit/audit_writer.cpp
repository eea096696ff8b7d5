/*
 * Looks up a user's names and inserts one row into audit_logs through the session it is given.
 * Both entry points share the lookup and create the row's id and time at the moment of writing.
 * Neither begins nor commits a transaction here, so the caller decides how the row is committed.
 */
#include "people/audit/audit_writer.hpp"

#include "auth/tokens.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/session.hpp"

namespace mervane::audit {
namespace {

constexpr db::NamedStatement kAuditUserNames{"audit.user_names",
                                             "SELECT username, full_name FROM local_users WHERE id = $1"};
constexpr db::NamedStatement kAuditInsertRow{
    "audit.insert_row",
    "INSERT INTO audit_logs (id, at, user_id, username, full_name, action, method, path, entity_type, entity_id,"
    " doc_no, summary, ip, status) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)"};
// Same column order as the statement above, but ip and status are literals, so it takes twelve
// values instead of fourteen. Arguments bind by position: a new column needs its value at the
// matching place in the call.
constexpr db::NamedStatement kAuditInsertLog{
    "audit.insert_log",
    "INSERT INTO audit_logs (id, at, user_id, username, full_name, action, method, path, entity_type, entity_id,"
    " doc_no, summary, ip, status) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, NULL, 200)"};

// Both are empty for an unknown user; for a known one, either column may still be NULL.
struct UserNames {
    std::optional<std::string> username;
    std::optional<std::string> full_name;
};

UserNames user_names(db::Session& s, const std::string& user_id) {
    auto row = s.query_opt(kAuditUserNames, user_id);
    if (!row) return {};
    return {row->get<std::optional<std::string>>(0), row->get<std::optional<std::string>>(1)};
}

}  // namespace

void insert_audit_row(db::Session& s, const AuditFacts& f, const AuditEntry& e) {
    UserNames names;
    // Without a user id no lookup is made. With an unknown id the row still keeps that id and only
    // the names are empty.
    if (f.user_id) names = user_names(s, *f.user_id);
    s.exec(kAuditInsertRow, core::new_ulid(), auth::unix_now(), f.user_id, names.username, names.full_name, f.action,
           f.method, f.path, e.entity_type, e.entity_id, e.doc_no, e.summary, f.ip, f.status);
}

void write_audit_log(db::Session& tx, const std::string& user_id, const std::string& method, const std::string& path,
                     const std::string& entity_type, const std::string& entity_id, const std::string& doc_no,
                     const std::string& summary, std::string_view action) {
    auto names = user_names(tx, user_id);
    tx.exec(kAuditInsertLog, core::new_ulid(), auth::unix_now(), user_id, names.username, names.full_name,
            std::string(action), method, path, entity_type, entity_id, doc_no, summary);
}

}  // namespace mervane::audit
