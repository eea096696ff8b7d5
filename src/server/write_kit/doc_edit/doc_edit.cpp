/*
 * Turns two concurrent edits of one document into a queue: both row helpers select the row FOR
 * UPDATE on the caller's transaction, and a row that is not found becomes a not-found error. The
 * version check compares stamps only after it holds the row, so no other save can change the stamp
 * in between. The audit helper merely queues an entry on the DocumentWrite, which writes it later.
 */
#include "write_kit/doc_edit/doc_edit.hpp"

#include "write_kit/document_write.hpp"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/db/session.hpp"

namespace mervane::doc_edit {

using core::AppError;

namespace {

AppError row_gone(std::string_view label) {
    return AppError::not_found(fmt::format("{} không còn (có thể vừa bị người khác xoá) — tải lại danh sách.", label));
}

}  // namespace

void lock_document_row(db::Session& tx, const doc_tables::DocTable& table, std::string_view id,
                       std::string_view label) {
    auto row =
        tx.query_opt(db::NamedStatement::shaped("doc_edit.lock_document_row",
                                                fmt::format("SELECT id FROM {} WHERE id = $1 FOR UPDATE", table.table)),
                     id);
    if (!row) throw row_gone(label);
}

std::optional<std::int64_t> expected_updated_at_from_body(const boost::json::value& body) {
    const auto* object = body.if_object();
    if (object == nullptr) return std::nullopt;
    // A missing member arrives here as a null pointer and gives nullopt, the same as a member of
    // the wrong type.
    return core::json_i64(object->if_contains("expected_updated_at"));
}

void check_document_version(db::Session& tx, const doc_tables::DocTable& table, std::string_view id,
                            std::optional<std::int64_t> expected, std::string_view label) {
    // The number is read along with the stamp so that a refusal can name the document.
    auto row =
        tx.query_opt(db::NamedStatement::shaped(
                         "doc_edit.lock_document_version",
                         fmt::format("SELECT {}, COALESCE(updated_at, created_at) FROM {} WHERE id = $1 FOR UPDATE",
                                     table.number_column, table.table)),
                     id);
    if (!row) throw row_gone(label);
    auto number = row->get<std::string>(0);
    auto stored = row->get<std::int64_t>(1);
    // A stored 250 refuses 249 and 251 alike; without a stamp the edit goes on, but the row stays
    // locked.
    if (expected && *expected != stored)
        throw AppError::conflict(fmt::format("Phiếu {} đã được người khác sửa — tải lại phiếu rồi sửa lại.", number));
}

void audit_document_write(write_kit::DocumentWrite& write, const std::string& user_id, const std::string& method,
                          const std::string& path, const std::string& entity_type, const std::string& entity_id,
                          const std::string& doc_no, const std::optional<std::string>& note) {
    if (!note) return;
    write.audit({user_id, method, path, entity_type, entity_id, doc_no, *note + " — chứng từ " + doc_no});
}

}  // namespace mervane::doc_edit
