/*
 * Answers the requests that list roles and their rights, save grants, and create, relabel or
 * delete a role. The writing handlers share one path: identify the user, parse the body if there
 * is one, require an owner or administrator, check the typed values, then run the queries on a
 * pooled connection or transaction. Refusals leave as exceptions, so a handler that reaches its
 * return has done its work. The order of these steps decides which error a caller sees when
 * several apply.
 */
#include "people/roles/handlers.hpp"

#include <array>
#include <utility>

#include "auth/current_user.hpp"
#include "auth/login_name.hpp"
#include "auth/tokens.hpp"
#include "people/permissions/feature_catalog.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/roles/dto.hpp"
#include "people/roles/queries.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::permissions_api {

namespace perm = mervane::permissions;
using core::AppError;

namespace {

// Used for an empty key as well as for a wrong character. The route tests compare the whole
// answer, so a change of wording has to be made there too.
constexpr std::string_view kBadKey = "Mã role chỉ chứa chữ thường, số, gạch dưới";
constexpr std::string_view kBlankLabel = "Tên role không được trống";
constexpr std::string_view kNoRole = "Không tìm thấy vai trò";

// The views point at string literals, so the table owns no text. A key must equal the catalogue's
// key exactly: a hint whose key matches no feature is never shown.
struct FeatureHint {
    std::string_view key;
    std::string_view hint;
};

// What the permissions page explains next to a feature whose effect is not
// obvious from its name.
constexpr std::array<FeatureHint, 8> kFeatureHints = {{
    {"reports.read",
     "Doanh thu, công nợ khách, xếp hạng, tồn kho theo số lượng. Không có quyền tài chính và không có \"Xem số bán "
     "hàng của mọi nhân viên\" thì chỉ thấy số của mình."},
    {"reports.all_sales",
     "Không tick (và không có quyền tài chính): người dùng chỉ thấy doanh thu, KPI, đơn bán, khách và công nợ khách "
     "CỦA MÌNH. Áp cho cả vai trò tự tạo."},
    {"reports.finance",
     "Kết quả kinh doanh, lãi lỗ, sổ quỹ, công nợ NCC, giá trị tồn, giá nhập và cột GIÁ VỐN ở mọi màn hình. Không có "
     "quyền này thì giá vốn bị ẩn."},
    {"master.employees",
     "Xem đầy đủ danh sách nhân viên (email, KPI) và thêm/sửa/đặt lại mật khẩu. Không có quyền: chỉ thấy tên để chọn "
     "người phụ trách."},
    {"ops.purchases", "Không có quyền Xem thì không mở được danh sách đơn mua (giá nhập)."},
    {"admin.period_lock",
     "Khoá sổ tháng, mở khoá sổ tháng và duyệt yêu cầu mở khoá sổ cuối ngày. Tick Xem là đủ để dùng."},
    {"admin.recalc_cost", "Tính lại / nắn lại giá vốn toàn bộ sổ kho. Tick Xem là đủ để dùng."},
    {"admin.backup",
     "Tạo bản sao lưu, xuất dữ liệu và KHÔI PHỤC (ghi đè toàn bộ dữ liệu). Mặc định chỉ chủ/admin; chỉ cấp cho người "
     "thật sự tin cậy. Tick Xem là đủ để dùng."},
}};

// A feature without a hint gives no value, which the client receives as null rather than as an
// empty string.
std::optional<std::string> hint_for(std::string_view key) {
    for (const auto& h : kFeatureHints)
        if (h.key == key) return std::string(h.hint);
    return std::nullopt;
}

// Walks the catalogue, not the hints, so its order is kept and a feature without a hint still gets
// a row.
std::vector<FeatureRow> catalogue_rows() {
    std::vector<FeatureRow> out;
    for (const auto& f : perm::feature_catalog())
        out.push_back(FeatureRow{std::string(f.group), hint_for(f.key), std::string(f.key), std::string(f.label)});
    return out;
}

bool is_role_key_char(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Trimmed and lower-cased the way typed names are (so " Kho_2 " is kho_2),
// then only ASCII lower-case letters, digits and "_" may remain.
std::string normalised_role_key(std::string_view typed) {
    std::string key = auth::normalise_login_name(typed);
    // An input of nothing but spaces is empty after trimming and would pass the loop below without
    // a single check.
    if (key.empty()) throw AppError::bad_request(std::string(kBadKey));
    // The check goes byte by byte. An accented letter in UTF-8 consists of bytes of 0x80 and
    // above, which lie outside the accepted ranges, so "khô" is refused.
    for (unsigned char c : key)
        if (!is_role_key_char(c)) throw AppError::bad_request(std::string(kBadKey));
    return key;
}

// Returns the trimmed label, and that is what gets stored and answered: " Kho phụ " becomes "Kho
// phụ". Letter case is kept, unlike in a key.
std::string required_label(std::string_view typed) {
    std::string label = core::trimmed(typed);
    if (label.empty()) throw AppError::bad_request(std::string(kBlankLabel));
    return label;
}

}  // namespace

http::Response list_permissions(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    PermissionListingAnswer answer;
    {
        // The block ends the connection's use before the catalogue is built, which needs no
        // database.
        auto conn = st.pool->acquire();
        answer.data.entries = queries::all_grants(conn);
        answer.data.roles = queries::all_roles(conn);
    }
    answer.data.features = catalogue_rows();
    return http::json_response(answer);
}

http::Response update_permissions(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    // Parsed before the rights check, so a malformed body is answered as such even to a user who
    // may not write.
    auto body = http::json_body<UpdatePermissionsBody>(req);
    perm::require_owner_or_admin(*st.pool, user.id());
    const std::int64_t now = auth::unix_now();
    // Keys are stored as sent: a grant for a role or feature that does not
    // exist (yet) is harmless, and the page sends the whole matrix at once.
    auto conn = st.pool->acquire();
    queries::upsert_grants(conn, body.entries, now);
    // Counts the entries as sent, not the distinct grants: two entries for the same role and
    // feature answer 2 although one row remains.
    return http::json_response(SavedAnswer{SavedCount{body.entries.size()}});
}

http::Response create_role(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<CreateRoleBody>(req);
    perm::require_owner_or_admin(*st.pool, user.id());
    // The key is checked before the label, so a request with both wrong gets the key's message.
    auto key = normalised_role_key(body.key);
    auto label = required_label(body.label);
    // No lookup comes first: the unique constraint decides whether the key is taken, so two
    // requests creating the same role at once cannot both succeed. Other database errors are
    // passed on unchanged.
    try {
        auto conn = st.pool->acquire();
        queries::insert_role(conn, key, label, auth::unix_now());
    } catch (const db::Error& e) {
        if (e.is_unique_violation()) throw AppError::conflict("Role đã tồn tại");
        throw;
    }
    return http::json_response(RoleAnswer{RoleRow{false, std::move(key), std::move(label)}});
}

http::Response update_role(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    std::string key(req.param("key"));
    auto body = http::json_body<UpdateRoleBody>(req);
    perm::require_owner_or_admin(*st.pool, user.id());
    // Checked before the role is looked up, so a blank label for an unknown role answers 400, not
    // 404.
    auto label = required_label(body.label);
    auto conn = st.pool->acquire();
    // The optional carries two facts: no value means that no such role exists, and the value says
    // whether it is a system role. System roles may be relabelled, so the flag is only reported
    // here; test it with has-value, not by its content.
    auto is_system = queries::relabel_role(conn, key, label);
    if (!is_system) throw AppError::not_found(std::string(kNoRole));
    return http::json_response(RoleAnswer{RoleRow{*is_system, std::move(key), std::move(label)}});
}

http::Response delete_role(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    std::string key(req.param("key"));
    perm::require_owner_or_admin(*st.pool, user.id());
    // One transaction with the role row locked: a role is never left without
    // its grants when the last statement fails, and two deletions of one role
    // queue instead of both counting users.
    auto tx = st.pool->begin();
    // The lock comes before the checks, which then hold until the commit for another deletion of
    // the same role. The refusals below leave before anything has been deleted.
    auto is_system = queries::lock_role(tx, key);
    if (!is_system) throw AppError::not_found(std::string(kNoRole));
    if (*is_system) throw AppError::bad_request("Không thể xoá role hệ thống");
    // Runs after the system check, so a system role is refused as such even when users hold it.
    if (auto holders = queries::count_role_users(tx, key); holders > 0)
        throw AppError::conflict("Còn " + std::to_string(holders) + " user đang gán role này, không thể xoá");
    queries::delete_role(tx, key);
    // Committed before the answer is built, so a failing commit cannot be reported as a deletion.
    tx.commit();
    return http::json_response(DeletedAnswer{DeletedKey{std::move(key)}});
}

}  // namespace mervane::handlers::permissions_api
