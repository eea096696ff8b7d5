#pragma once
// Row locks and optimistic-edit checks that document saves and deletes run in
// their own transaction: the second of two saves of one document waits at the
// row lock, then reads what the first one left.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/doc_tables/doc_tables.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::write_kit {
class DocumentWrite;
}

namespace mervane::doc_edit {

// SELECT … FOR UPDATE of the document row on the caller's transaction.
// Throws AppError NotFound "{label} không còn (có thể vừa bị người khác xoá) —
// tải lại danh sách." when the row is gone.
void lock_document_row(db::Session& tx, const doc_tables::DocTable& table, std::string_view id, std::string_view label);

// The version stamp the client sent back: the member expected_updated_at when
// it is a JSON number (integers exact, above the range the largest value,
// fractions truncated toward zero and saturated); absent for anything else,
// strings of digits and null included.
std::optional<std::int64_t> expected_updated_at_from_body(const boost::json::value& body);

// Locks the row like lock_document_row and, when a stamp was sent, refuses an
// edit of a document saved since: Conflict "Phiếu {number} đã được người khác
// sửa — tải lại phiếu rồi sửa lại." The stored stamp is
// COALESCE(updated_at, created_at), compared exactly.
void check_document_version(db::Session& tx, const doc_tables::DocTable& table, std::string_view id,
                            std::optional<std::int64_t> expected, std::string_view label);

// The owner's confirmation that a document goes past a credit limit, kept in
// the audit log with the document: recorded on the write, which writes it at
// commit on its own transaction (so it exists exactly when the document
// does). Without a note nothing is recorded. The summary reads
// "{note} — chứng từ {doc_no}"; a failed write fails the commit (db::Error).
void audit_document_write(write_kit::DocumentWrite& write, const std::string& user_id, const std::string& method,
                          const std::string& path, const std::string& entity_type, const std::string& entity_id,
                          const std::string& doc_no, const std::optional<std::string>& note);

}  // namespace mervane::doc_edit
