#pragma once
// Turns the facts of a recorded request into the row's entity type, entity
// id, document number and one-line Vietnamese summary.
#include <boost/json/value.hpp>

#include <functional>
#include <optional>
#include <string>

#include "people/audit/audit_entities.hpp"
#include "people/audit/audit_text.hpp"
#include "people/route_table/route_table.hpp"

namespace mervane::audit {

struct AuditFacts {
    std::string method;  // "POST", "PUT", "DELETE" or "PATCH"
    std::string path;
    std::string action;  // "create", "update", "delete" or "other"
    // Whether the body names the record, as the route's declaration says.
    route_table::AuditFromBody from_body = route_table::AuditFromBody::no;
    const AuditEntity* entity = nullptr;
    std::string entity_label;
    std::optional<std::string> entity_id;
    std::string rest;
    std::optional<std::string> user_id;
    std::optional<std::string> ip;
    int status = 0;
    std::optional<boost::json::value> request_json;
    RecordSnapshot before;
    ResponseFacts response;
    std::optional<std::string> import_summary;
};

struct AuditEntry {
    std::string entity_type;
    std::optional<std::string> entity_id;
    std::optional<std::string> doc_no;
    std::string summary;
};

// Reads a record's snapshot as it is now (after the handler ran).
using SnapshotReader = std::function<RecordSnapshot(const AuditEntity&, const std::string& id)>;

// Never fails: missing members, snapshots and facts only leave parts of the text out.
AuditEntry compose_audit_entry(const AuditFacts& facts, const SnapshotReader& snapshot);

}  // namespace mervane::audit
