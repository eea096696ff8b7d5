// Files attached to documents and master records. A file lies in the
// attachments folder under a name we make (its id and a safe extension); the
// row keeps the client's name and type. Downloads always go out as
// attachments in a sandbox: an uploaded page or picture with script must never
// run in the API's origin, where the session token lives.
#include "documents/attachments/handlers.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/attachments/attachment_files.hpp"
#include "documents/attachments/attachment_rights.hpp"
#include "documents/attachments/dto.hpp"
#include "documents/attachments/queries.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/hidden_code_points.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/core/utf8.hpp"
#include "platform/http/json_io.hpp"
#include "platform/http/multipart.hpp"
#include "platform/http/static_files.hpp"
#include "platform/logging/log.hpp"

namespace mervane::handlers::attachments_api {

using core::AppError;

namespace {

constexpr std::size_t kMaxFileBytes = 26'214'400;  // 25 MiB; the route lets 26 MiB of body in
constexpr std::string_view kNoName = "tep-dinh-kem";
constexpr std::string_view kNotFound = "Không tìm thấy tệp đính kèm";

auto attachments_log() { return logging::logger("mervane_desktop::server::handlers::attachments"); }

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Texts from the client that go into the table: the server refuses NUL and
// ill-formed UTF-8, so they are cleaned before the file is written rather
// than failing the insert after it.
std::string storable_text(std::string_view raw) {
    std::string out = core::utf8_lossy(raw);
    std::erase(out, '\0');
    return out;
}

// A name shown to users (and sent back in downloads): storable, without
// controls and bidirectional formatting ("invoice<U+202E>fdp.exe" would show
// as "invoiceexe.pdf"); the default name when nothing is left.
std::string attachment_display_name(std::string_view raw) {
    std::string out = core::without_code_points(storable_text(raw), &core::is_hidden_or_control);
    if (out.empty()) return std::string(kNoName);
    return out;
}

boost::json::value with_data(boost::json::value data) {
    boost::json::object o;
    o["data"] = std::move(data);
    return o;
}

// Ids we hand out are ULIDs; any other text can name no row and never
// reaches the database.
std::optional<queries::StoredAttachment> find_attachment(const state::AppState& st, std::string_view id) {
    if (!is_ulid_text(id)) return std::nullopt;
    return queries::find(*st.pool, id);
}

}  // namespace

// GET /api/attachments?entity_type=…&entity_id=…
http::Response list_attachments(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<AttachmentQuery>(req);
    require_attachment_view(*st.pool, user.id(), q.entity_type);
    boost::json::array rows;
    if (!has_nul(q.entity_type) && !has_nul(q.entity_id)) {
        require_attachment_scope(*st.pool, user.id(), q.entity_type, q.entity_id, kNotFound);
        rows = queries::list_for(*st.pool, q.entity_type, q.entity_id);
    }
    return http::json_value_response(with_data(std::move(rows)));
}

// POST /api/attachments?entity_type=…&entity_id=…, multipart part "file".
http::Response upload_attachment(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<AttachmentQuery>(req);
    // Stored as given (untrimmed); a NUL cannot be stored and names no record.
    if (core::is_blank(q.entity_type) || core::is_blank(q.entity_id) || has_nul(q.entity_type) ||
        has_nul(q.entity_id)) {
        http::MultipartReader::from_request(req);  // a broken body is told first, as it always was
        throw AppError::bad_request("Thiếu entity_type/entity_id");
    }
    require_attachment_edit(*st.pool, user.id(), q.entity_type);
    // Whose record, before a byte of the file is read.
    require_attachment_link(*st.pool, user.id(), q.entity_type, q.entity_id, kNotFound);
    auto reader = http::MultipartReader::from_request(req);
    const auto dir = attachments_dir();

    std::optional<http::MultipartField> file;
    try {
        // The first part named "file" is the upload; later parts are never read.
        while (auto field = reader.next_field()) {
            if (field->name == "file") {
                file = std::move(field);
                break;
            }
        }
    } catch (const http::Rejection& e) {
        throw AppError::bad_request(std::string("Dữ liệu tải lên không hợp lệ: ") + e.what());
    }
    if (!file) throw AppError::bad_request("Thiếu trường 'file'");
    if (file->data.size() > kMaxFileBytes) throw AppError::bad_request("Tệp quá lớn (tối đa 25MB)");

    queries::NewAttachment a;
    a.original_name = file->filename ? attachment_display_name(*file->filename) : std::string(kNoName);
    if (file->content_type) a.mime = storable_text(*file->content_type);
    a.id = core::new_ulid();
    a.stored_name = a.id + "." + stored_extension(a.original_name);
    a.entity_type = q.entity_type;
    a.entity_id = q.entity_id;
    a.size_bytes = static_cast<std::int64_t>(file->data.size());

    write_file(dir, a.stored_name, file->data);
    a.created_at = auth::unix_now();
    try {
        queries::insert(*st.pool, a);
    } catch (...) {
        // No row will ever name the file: take it away again.
        if (!remove_file(dir, a.stored_name)) attachments_log()->warn("Orphan attachment file left: {}", a.stored_name);
        throw;
    }
    return http::json_value_response(
        with_data(queries::answer_row(a.id, a.original_name, a.mime, a.size_bytes, a.created_at)));
}

// GET /api/attachments/:id/download
http::Response download_attachment(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto row = find_attachment(st, req.param("id"));
    if (!row) throw AppError::not_found(std::string(kNotFound));
    require_attachment_view(*st.pool, user.id(), row->entity_type);
    require_attachment_scope(*st.pool, user.id(), row->entity_type, row->entity_id, kNotFound);
    if (!is_plain_file_name(row->stored_name)) throw AppError::bad_request("Tên tệp không hợp lệ");
    const auto dir = attachments_dir();
    auto bytes = read_file(dir, row->stored_name);
    if (!bytes) throw AppError::not_found("Tệp không còn trên máy");

    // The declared type is kept (the browser saves the file under it); the
    // disposition, nosniff and the sandbox keep it from being rendered here.
    std::string type = row->mime ? *row->mime : std::string(http::content_type_for(row->stored_name));
    if (!is_header_text(type)) {
        throw AppError::internal(std::make_exception_ptr(
            core::Failure("stored media type is not a header text: attachment " + std::string(req.param("id")))));
    }
    http::Response r;
    r.status = 200;
    r.set_header("content-type", std::move(type));
    r.set_header("content-disposition", download_disposition(row->original_name));
    r.set_header("x-content-type-options", "nosniff");
    r.set_header("content-security-policy", "sandbox");
    r.body = std::move(*bytes);
    return r;
}

// DELETE /api/attachments/:id
http::Response delete_attachment(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto row = find_attachment(st, id);
    if (!row) throw AppError::not_found(std::string(kNotFound));
    require_attachment_edit(*st.pool, user.id(), row->entity_type);
    require_attachment_scope(*st.pool, user.id(), row->entity_type, row->entity_id, kNotFound);
    // A stored name that would leave the folder is never used as a path; the row still goes.
    if (is_plain_file_name(row->stored_name)) {
        const auto dir = attachments_dir();
        remove_file(dir, row->stored_name);  // a file already gone is no reason to keep the row
    }
    queries::remove(*st.pool, id);
    boost::json::object o;
    o["message"] = "Đã xoá";
    return http::json_value_response(o);
}

}  // namespace mervane::handlers::attachments_api
