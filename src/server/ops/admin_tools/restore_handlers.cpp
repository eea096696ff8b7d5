// The two restore routes: an uploaded backup, or one of the backups folder.
// Both hand the bytes to the restore engine and record its outcome in the
// audit log, whatever it was.
#include <cstdint>
#include <filesystem>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "ops/admin_tools/dto.hpp"
#include "ops/admin_tools/handlers.hpp"
#include "ops/restore/derived_figures.hpp"
#include "ops/restore/restore_audit.hpp"
#include "ops/restore/restore_engine.hpp"
#include "ops/restore/restore_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/route_table/route_call.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/http/multipart.hpp"
#include "platform/pg/data_dir.hpp"

namespace mervane::handlers::admin_tools_api {

namespace fs = std::filesystem;
using core::AppError;

namespace {

constexpr db::NamedStatement kRestoreToolsUserName{"restore_tools.user_name",
                                                   "SELECT role FROM local_users WHERE id = $1"};

constexpr std::string_view kRestoreRightRefusal =
    "Bạn chưa được cấp quyền \"Sao lưu / Khôi phục dữ liệu\". Liên hệ chủ cửa hàng để được cấp.";
constexpr std::size_t kMaxRestoreUpload = 200u * 1024 * 1024;
constexpr std::string_view kBadBackupName = "Tên bản sao lưu không hợp lệ";

// Which file, beyond its name: its size and the start of its digest, so
// that the audit row tells two uploads of the same name apart.
std::string restore_file_label(const std::string& label, std::uint64_t size, const std::string& digest) {
    return label + " (" + std::to_string(size) + " byte, SHA-256 " + digest.substr(0, 16) + ")";
}

// `restore` runs the engine with the hooks every restore takes.
template <class Restore>
http::Response run_restore_and_audit(const state::AppState& st, const std::string& user_id,
                                     const route_table::RouteCall& route, const std::string& label, Restore&& restore) {
    const auto names = restore::lookup_user_names(*st.pool, user_id);
    restore::RestoreHooks hooks;
    // Every copy of the state shares the key: the routes and the layers sign
    // and verify with the restored database's own key from here on.
    hooks.use_signing_key = [&st](const std::vector<unsigned char>& key) { st.jwt_key.replace(key); };
    bool caller_is_owner = false;
    std::vector<restore::RestoredAccount> live_owners;
    // Someone with only the backup right restores the shop's data, never
    // its owners: a file whose owners are not the live ones, sign-ins and
    // all, would raise whoever it names to owner.
    hooks.accept_owners = [&](const std::vector<restore::RestoredAccount>& file_owners) {
        if (caller_is_owner || restore::same_owners(file_owners, live_owners)) return;
        throw AppError::forbidden(std::string(restore::kOnlyOwnerRestoresMessage) +
                                  restore::account_list_text(file_owners) + ")" + std::string(restore::kDataKeptTail));
    };
    // Orders whose totals differ from their lines are kept as they are: only
    // an owner takes books whose debts no line supports.
    hooks.accept_drifted_orders = [&hooks](const std::vector<restore::DriftedOrder>& orders) {
        if (!orders.empty()) restore::refuse_unless_owner(hooks, restore::drifted_orders_text(orders));
    };
    try {
        {
            auto c = st.pool->acquire();
            const auto role = c.query_opt(kRestoreToolsUserName, user_id);
            caller_is_owner = role && role->get<std::string>(0) == "owner";
            hooks.by_owner = caller_is_owner;
            live_owners = restore::owner_accounts(c);
        }
        auto outcome = restore(hooks);
        restore::record_restore_audit(*st.pool, user_id, route.method, route.path, label, names, &outcome, nullptr);
        return http::json_value_response(outcome);
    } catch (...) {
        restore::record_restore_audit(*st.pool, user_id, route.method, route.path, label, names, nullptr,
                                      std::current_exception());
        throw;
    }
}

bool restore_name_acceptable(std::string_view name) {
    if (name.empty() || name.size() < 4) return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos || name.find(':') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    const auto ext = name.substr(name.size() - 4);
    return ext == ".zip" || ext == ".sql";
}

}  // namespace

// POST /api/tools/restore, multipart part "file".
http::Response restore_upload(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto reader = http::MultipartReader::from_request(req);
    permissions::require_feature(*st.pool, user.id(), "admin.backup", kRestoreRightRefusal);
    std::optional<std::string_view> content;
    std::optional<std::string> file_name;
    for (;;) {
        std::optional<http::MultipartField> field;
        try {
            field = reader.next_field();
        } catch (const http::Rejection& e) {
            // The body arrives whole before the handler runs: a cut-off or
            // oversized body shows up here, while the parts are found.
            if (e.status() == 413) throw AppError::bad_request(std::string("Không đọc được tệp tải lên: ") + e.what());
            throw AppError::bad_request(std::string("Dữ liệu tải lên không hợp lệ: ") + e.what());
        }
        if (!field) break;
        if (field->name != "file") continue;
        if (field->data.size() > kMaxRestoreUpload) throw AppError::bad_request("File backup quá lớn (tối đa 200MB)");
        content = field->data;
        file_name = field->filename;
        break;
    }
    if (!content) throw AppError::bad_request("Thiếu trường 'file'");
    std::string source = "tệp tải lên";
    if (file_name && !file_name->empty()) source += " \"" + *file_name + "\"";
    const std::string label = restore_file_label(source, content->size(), auth::sha256_hex(*content));
    return run_restore_and_audit(st, user.id(), route_table::route_call(req), label,
                                 [&](const restore::RestoreHooks& hooks) {
                                     return restore::restore_backup_file(*st.pool, std::string(*content), {}, hooks);
                                 });
}

// POST /api/tools/backups/restore {"name": "..."}: a plain file name of the
// backups folder, nothing that leads out of it.
http::Response restore_named_backup(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<RestoreNamedReq>(req);
    permissions::require_feature(*st.pool, user.id(), "admin.backup", kRestoreRightRefusal);
    const std::string name(core::trim_unicode_space(body.name));
    if (!restore_name_acceptable(name)) throw AppError::bad_request(std::string(kBadBackupName));
    const fs::path candidate(name);
    if (candidate.has_parent_path() || candidate.filename() != candidate || candidate.is_absolute())
        throw AppError::bad_request(std::string(kBadBackupName));
    const fs::path file = pg::resolve_data_dir() / "backups" / candidate;
    // Read from the folder in pieces, never held whole: a backup of years
    // of a shop is hundreds of megabytes.
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) throw AppError::not_found("Không tìm thấy bản sao lưu");
    const auto size = fs::file_size(file, ec);
    const auto digest = auth::sha256_hex_of_file(file.string());
    if (ec || !digest) throw AppError::not_found("Không tìm thấy bản sao lưu");
    return run_restore_and_audit(
        st, user.id(), route_table::route_call(req), restore_file_label("bản sao lưu " + name, size, *digest),
        [&](const restore::RestoreHooks& hooks) { return restore::restore_backup_path(*st.pool, file, {}, hooks); });
}

}  // namespace mervane::handlers::admin_tools_api
