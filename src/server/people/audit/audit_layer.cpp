#include "people/audit/audit_layer.hpp"

#include <boost/json/parse.hpp>

#include <exception>

#include "auth/client_address.hpp"
#include "auth/tokens.hpp"
#include "people/audit/audit_logger.hpp"
#include "people/audit/audit_writer.hpp"
#include "people/audit/compose_entry.hpp"
#include "people/audit/record_snapshot.hpp"
#include "people/audit/request_facts.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::audit {
namespace {

std::optional<boost::json::value> parse_json(std::string_view bytes) {
    boost::system::error_code ec;
    auto v = boost::json::parse(bytes, ec);
    if (ec) return std::nullopt;
    return v;
}

// A request body is read as the handler reads it, through the codec: its
// texts composed (NFC), so the entry names a record the way the record was
// stored, and a search by the name finds both. Only the active switch and
// the renumbering name their record in the body, and their routes read it
// through the codec too: a body refused here is refused there, and an answer
// outside 2xx leaves no entry.
std::optional<boost::json::value> parse_request_json(std::string_view bytes) {
    try {
        return core::decode_json<boost::json::value>(bytes);
    } catch (const core::JsonSyntaxError&) {
        return std::nullopt;
    } catch (const core::JsonDataError&) {
        return std::nullopt;
    }
}

// The token's user, when the request carries a valid access token; an
// unsigned request is recorded all the same, without a user.
std::optional<std::string> bearer_user(const state::AppState& st, const http::Request& req) {
    auto h = counted_header(req, "authorization");
    if (!h || h->size() < 7 || !h->starts_with("Bearer ") || !st.jwt_key) return std::nullopt;
    try {
        return auth::verify_access_token(*st.jwt_key, h->substr(7)).sub;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The two JSON routes name their record in the body; read it within the
// limit and hand the same bytes on.
std::optional<boost::json::value> read_request_json(http::Request& req) {
    if (!wants_request_body(req)) return std::nullopt;
    std::string failure;
    if (req.body_state == http::BodyState::TooLarge || req.body.size() > kRequestBodyLimit)
        failure = "length limit exceeded";
    else if (req.body_state == http::BodyState::Unreadable)
        failure = req.body_error;
    if (!failure.empty()) {
        audit_logger()->warn("audit: đọc thân request lỗi: {}", failure);
        req.body.clear();
        req.body_state = http::BodyState::Complete;
        return std::nullopt;
    }
    return parse_request_json(req.body);
}

// What the request says before it runs; the snapshot is the record as it
// was before the handler changed it.
AuditFacts facts_before(const state::AppState& st, http::Request& req) {
    AuditFacts f;
    auto target = resolve_audit_target(req.path);
    f.method = req.method;
    f.path = req.path;
    f.action = std::string(audit_action(req, target));
    f.from_body = audit_from_body(req);
    f.entity = target.entity;
    f.entity_label = std::move(target.entity_label);
    f.entity_id = std::move(target.entity_id);
    f.rest = std::move(target.rest);
    f.ip = auth::client_address(req, auth::kAuditForwarding);
    f.user_id = bearer_user(st, req);
    f.request_json = read_request_json(req);
    if (f.entity && f.entity_id) f.before = record_snapshot(*st.pool, *f.entity, *f.entity_id);
    return f;
}

std::optional<boost::json::value> response_json(const AuditFacts& f, const http::Response& r) {
    if (f.action != "create" && f.action != "other") return std::nullopt;
    if (r.body_view().size() > kResponseBodyLimit) return std::nullopt;
    if (!is_json_content_type(r.header("content-type"))) return std::nullopt;
    return parse_json(r.body_view());
}

bool is_dry_run(const boost::json::value& v) {
    auto* o = v.if_object();
    auto* d = o ? o->if_contains("data") : nullptr;
    auto* data = d ? d->if_object() : nullptr;
    auto* flag = data ? data->if_contains("dry_run") : nullptr;
    return flag && flag->is_bool() && flag->get_bool();
}

void record(const state::AppState& st, AuditFacts& f, const http::Response& r) {
    f.status = r.status;
    auto json = response_json(f, r);
    if (json && is_dry_run(*json)) return;
    if (json && f.rest == "import") f.import_summary = import_summary(*json);
    if (json) f.response = extract_response_facts(*json);
    auto entry = compose_audit_entry(
        f, [&](const AuditEntity& e, const std::string& id) { return record_snapshot(*st.pool, e, id); });
    auto conn = st.pool->acquire();
    insert_audit_row(conn, f, entry);
}

}  // namespace

http::Layer audit_layer(state::AppState state) {
    return [st = std::move(state)](http::Request& req, const http::Next& next) -> http::Response {
        if (!is_recorded_request(req)) return next(req);
        std::optional<AuditFacts> facts;
        try {
            facts = facts_before(st, req);
        } catch (const std::exception& e) {
            // Gathering touches the pool (the snapshot) and the token; a fault
            // there costs the entry, never the request.
            audit_logger()->warn("audit: ghi nhật ký lỗi (bỏ qua, không ảnh hưởng thao tác): {}", e.what());
        }
        http::Response r = next(req);
        if (!facts || r.status < 200 || r.status > 299) return r;
        try {
            record(st, *facts, r);
        } catch (const std::exception& e) {
            audit_logger()->warn("audit: ghi nhật ký lỗi (bỏ qua, không ảnh hưởng thao tác): {}", e.what());
        }
        return r;
    };
}

}  // namespace mervane::audit
