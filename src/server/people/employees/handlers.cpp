// Employee accounts: the list, one account, creation, the temporary password
// an administrator hands out, the update through which roles are granted, and
// the deletion that deactivates an account still referred to.
#include "people/employees/handlers.hpp"

#include <algorithm>

#include "auth/current_user.hpp"
#include "auth/password_hash.hpp"
#include "auth/tokens.hpp"
#include "people/employees/account_rules.hpp"
#include "people/employees/dto.hpp"
#include "people/employees/employee_links.hpp"
#include "people/employees/queries.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/permissions/role_keys.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::employees_api {

using permissions::has_feature;
using permissions::is_owner_or_admin_role;
using permissions::is_peer_or_higher_role;
using permissions::may_assign_role;

using core::AppError;

namespace {

constexpr std::string_view kEmployeeFeature = "master.employees";
constexpr std::string_view kEditPeerAccount = "Không được sửa tài khoản ngang cấp hoặc cao cấp hơn mình";

AppError forbidden(std::string_view m) { return AppError::forbidden(std::string(m)); }
AppError not_found() { return AppError::not_found(std::string(kEmployeeNotFound)); }

// A write that lost a race on the user name or e-mail gets the same answer
// as the check that would have caught it a moment earlier.
template <class F> void write_account(F&& write) {
    try {
        write();
    } catch (const db::Error& e) {
        if (auto conflict = login_name_conflict(e))
            throw *conflict;  // NOLINT(misc-throw-by-value-catch-by-reference): a rule's refusal, thrown as a copy
        throw;
    }
}

std::vector<DocRefAnswer> ref_answers(const std::vector<core::DocRef>& refs) {
    std::vector<DocRefAnswer> out;
    for (const auto& r : refs) out.push_back(DocRefAnswer{r.doc_type, r.id, r.no});
    return out;
}

}  // namespace

// GET /api/employees. Callers without the employee right still get names and
// codes, to pick the employee in charge on other forms, but cannot search or
// sort by the sign-in details.
http::Response list_employees(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<EmployeeListQuery>(req);
    const bool full = has_feature(*st.pool, user.id(), kEmployeeFeature);
    // Above 100 the limit is held at 100, but this list has no lower bound:
    // limit=0 answers the total with no rows (a count without the rows). A
    // negative limit counts as 0, so it never reaches the database's LIMIT,
    // which would refuse it.
    auto paging = core::paging(q.page, q.limit, 50, 100);
    if (q.limit && *q.limit <= 0) {
        paging.limit = 0;
        paging.offset = 0;
    }
    // The search text is used as sent: "%" and "_" in it are wildcards.
    queries::ListFilter filter{full, "%" + q.search.value_or("") + "%", q.all, q.is_active, q.sort_by, q.sort_dir};

    auto c = st.pool->acquire();
    const auto total = queries::count_employees(c, filter);
    auto rows = queries::list_employees(c, filter, paging.limit, paging.offset);
    if (full) return http::json_response(EmployeePage{std::move(rows), paging.limit, paging.page, total});
    LimitedEmployeePage page{{}, paging.limit, true, paging.page, total};
    for (auto& r : rows) page.data.push_back(LimitedEmployee{r.code, r.full_name, r.id, r.is_active, true, r.role});
    return http::json_response(page);
}

// GET /api/employees/owners. The list leaves the owners out, who cannot be
// switched off, reset or deleted from it; named here, every owner account
// the shop has is in sight, whoever added it (a restored file among them).
http::Response list_owner_accounts(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    if (!has_feature(*st.pool, user.id(), kEmployeeFeature))
        throw forbidden("Bạn không có quyền xem thông tin nhân viên khác. Liên hệ chủ cửa hàng nếu cần.");
    OwnerAccountsAnswer answer;
    for (const auto& r : queries::owner_accounts(*st.pool))
        answer.data.push_back(OwnerAccount{r.get<std::optional<std::string>>(2), r.get<std::string>(3),
                                           r.get<std::string>(0), r.get<bool>(4),
                                           r.get<std::optional<std::string>>(1)});
    return http::json_response(answer);
}

// GET /api/employees/:id. Everyone may read their own account.
http::Response get_employee(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    if (id != user.id() && !has_feature(*st.pool, user.id(), kEmployeeFeature))
        throw forbidden("Bạn không có quyền xem thông tin nhân viên khác. Liên hệ chủ cửa hàng nếu cần.");
    auto c = st.pool->acquire();
    auto row = queries::find_employee(c, id);
    if (!row) throw not_found();
    return http::json_response(EmployeeAnswer{std::move(*row)});
}

// POST /api/employees
http::Response create_employee(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<CreateEmployeeBody>(req);

    EmployeeRow row;
    row.full_name = core::trimmed(body.full_name);
    if (row.full_name.empty()) throw AppError::bad_request("Vui lòng nhập họ tên");
    row.username = validate_username(body.username);
    row.email = validate_email(body.email);
    if (!row.username && !row.email) throw AppError::bad_request(std::string(kNeedLoginName));
    auth::validate_password_length(body.password);
    std::string caller_role;
    {
        auto c = st.pool->acquire();
        check_username_email_unique(c, "", row.username, row.email);
        row.role = core::trimmed(body.role.value_or(""));
        if (row.role.empty()) throw AppError::bad_request("Vui lòng chọn vai trò");
        role_exists(c, row.role);
        caller_role = user_role(c, user.id());
    }
    if (is_owner_or_admin_role(row.role) && caller_role != "owner")
        throw forbidden("Chỉ chủ tài khoản mới được cấp vai trò Chủ/Admin");
    // Without this a clerk allowed to add employees could make an account of a
    // role above their own and sign in with it.
    if (!may_assign_role(caller_role, row.role)) throw forbidden(kAssignPeerRole);

    // Hashed once every refusal is behind us: Argon2 costs 19 MiB and real time.
    const std::string hash = auth::hash_password(body.password);
    row.id = core::new_ulid();
    row.created_at = auth::unix_now();
    row.kpi_target = body.kpi_target.value_or(0.0);
    row.is_active = true;
    row.must_change_password = true;

    auto tx = st.pool->begin();
    tx.advisory_lock(queries::kEmployeeCodeLock);
    row.code = queries::next_employee_code(tx);
    write_account([&] { queries::insert_employee(tx, row, hash); });
    tx.commit();
    return http::json_response(EmployeeAnswer{std::move(row)});
}

// POST /api/employees/:id/reset-password: a temporary password, typed or
// generated, that the employee must replace at the next sign-in.
http::Response reset_employee_password(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    ResetPasswordBody body;
    try {
        body = http::json_body<ResetPasswordBody>(req);
    } catch (const http::Rejection&) {
        // No body, or one we cannot read, asks for a generated password.
    }

    {
        auto c = st.pool->acquire();
        const std::string caller_role = user_role(c, user.id());
        if (!is_owner_or_admin_role(caller_role)) throw forbidden("Chỉ admin/owner có quyền reset mật khẩu");
        auto target = queries::account_role(c, id);
        if (!target) throw not_found();
        check_target_account(user.id(), caller_role, id, target->get<std::string>(0), "đặt lại mật khẩu");
    }

    const bool typed = body.new_password && !core::is_blank(*body.new_password);
    std::string password = typed ? *body.new_password : random_code();
    if (typed) auth::validate_password_length(password);
    const std::string hash = auth::hash_password(password);

    // Password and sign-out together: a reset that left the old sessions
    // alive would not lock out whoever knew the old password.
    auto tx = st.pool->begin();
    if (queries::reset_password(tx, id, hash) == 0) throw not_found();
    queries::delete_sessions(tx, id);
    tx.commit();
    return http::json_response(ResetPasswordAnswer{ResetPasswordData{
        !typed, "Đã đặt lại mật khẩu — nhân viên phải đổi mật khẩu ở lần đăng nhập tới", true, std::move(password)}});
}

// PUT /api/employees/:id. The rank rules keep a manager from editing peers
// and superiors, from handing out roles at or above their own, from changing
// their own role and from locking themselves or the owner out.
http::Response update_employee(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto body = http::json_body<UpdateEmployeeBody>(req);

    // Lock, then read: every rule below decides on the row as it is now, and
    // a concurrent update waits instead of deciding on the same old row.
    auto tx = st.pool->begin();
    auto current = queries::find_employee_for_update(tx, id);
    if (!current) throw not_found();

    EmployeeRow next = *current;
    if (body.full_name) next.full_name = *body.full_name;
    if (body.role && !core::is_blank(*body.role)) next.role = core::trimmed(*body.role);
    const bool is_self = id == user.id();
    const bool role_changes = next.role != current->role;

    if (is_self && role_changes) throw forbidden("Không thể tự đổi vai trò của chính mình");
    if (role_changes) role_exists(tx, next.role);
    const std::string caller_role = user_role(tx, user.id());
    const bool caller_manages_all = is_owner_or_admin_role(caller_role);
    if ((is_owner_or_admin_role(current->role) || is_owner_or_admin_role(next.role)) && caller_role != "owner")
        throw forbidden("Chỉ chủ tài khoản mới được sửa vai trò Chủ/Admin");
    if (!is_self && !caller_manages_all && is_peer_or_higher_role(caller_role, current->role))
        throw forbidden(kEditPeerAccount);
    if (role_changes && !caller_manages_all && !may_assign_role(caller_role, next.role))
        throw forbidden(kAssignPeerRole);
    if (body.password && !is_self && !caller_manages_all)
        throw forbidden("Chỉ admin/owner có quyền đặt mật khẩu cho người khác");

    if (body.is_active) next.is_active = *body.is_active;
    const bool deactivates = current->is_active && !next.is_active;
    if (deactivates && is_self) throw forbidden("Không thể tự khoá tài khoản của chính mình");
    if (deactivates && current->role == "owner") throw forbidden("Không thể khoá/ngừng tài khoản chủ doanh nghiệp");

    if (body.kpi_target) next.kpi_target = *body.kpi_target;
    if (body.email) next.email = validate_email(body.email);
    if (body.username) next.username = validate_username(body.username);
    if (!next.email && !next.username) throw AppError::bad_request(std::string(kNeedLoginName));
    check_username_email_unique(tx, id, next.username, next.email);

    std::optional<std::string> hash;
    if (body.password) {
        auth::validate_password_length(*body.password);
        hash = auth::hash_password(*body.password);
    }
    // A password someone else sets is a temporary one.
    write_account([&] { queries::update_employee(tx, next, hash, !is_self); });
    if (deactivates || hash || role_changes) queries::delete_sessions(tx, id);
    auto stored = queries::find_employee(tx, id);
    if (!stored) throw core::Failure("update_employee: the updated row is gone");
    tx.commit();
    return http::json_response(EmployeeAnswer{std::move(*stored)});
}

// DELETE /api/employees/:id. An account nothing refers to goes for good; one
// that documents still name is deactivated, so they keep pointing at it.
http::Response delete_employee(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));

    std::vector<EmployeeLink> links;
    {
        auto c = st.pool->acquire();
        auto target = queries::account_role(c, id);
        if (!target) throw not_found();
        const std::string caller_role = user_role(c, user.id());
        const std::string target_role = target->get<std::string>(0);
        check_target_account(user.id(), caller_role, id, target_role, "xoá");
        // Deleting (or the deactivation it falls back to) takes more than an
        // edit does, so the rank rule of the edit holds here too: without it a
        // clerk with the employee rights could remove a superior they may not edit.
        if (!is_owner_or_admin_role(caller_role) && is_peer_or_higher_role(caller_role, target_role))
            throw forbidden(kEditPeerAccount);
        links = find_employee_links(c, id);
    }

    if (links.empty()) {
        try {
            auto tx = st.pool->begin();
            queries::delete_sessions(tx, id);
            if (queries::delete_employee(tx, id) == 0) throw not_found();
            tx.commit();
            const std::string message = "Đã xoá hẳn nhân viên (chưa phát sinh chứng từ nào).";
            return http::json_response(DeletedAnswer{DeletedData{false, true, id, message}, message});
        } catch (const db::Error& e) {
            // A reference written since the search above: deactivate instead.
            if (!e.is_foreign_key_violation()) throw;
        }
    }

    auto tx = st.pool->begin();
    if (queries::deactivate_employee(tx, id) == 0) throw not_found();
    queries::delete_sessions(tx, id);
    const std::string summary = links_summary(links);
    const std::string message = deactivation_message(summary);
    std::vector<blockers::Reference> ref_tables;
    DeactivatedData data{true, false, id, {}, {}, summary, message, {}, 0};
    for (const auto& l : links) {
        ref_tables.push_back({l.table, std::vector<std::string_view>(l.columns.begin(), l.columns.end())});
        data.link_details.push_back(LinkDetail{l.columns, l.count, l.label, l.table});
        for (const auto& c : l.columns) data.links.push_back(l.table + "." + c);
    }
    // Read before commit: once the account is deactivated the answer is final.
    auto docs = blockers::find_referencing_documents(tx, ref_tables, id);
    tx.commit();
    data.refs = ref_answers(docs.refs);
    data.refs_more = std::max<std::int64_t>(0, docs.total - static_cast<std::int64_t>(docs.refs.size()));
    DeactivatedAnswer answer{data, message, data.refs, data.refs_more};
    return http::json_response(answer);
}

}  // namespace mervane::handlers::employees_api
