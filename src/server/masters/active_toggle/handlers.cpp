// Switching a master record active or inactive. An inactive record stays in
// every document and report; it only leaves the pickers of new documents. The
// statements run one by one on the pool: the flag is written before a
// disabled user's stored logins are removed.
#include "masters/active_toggle/handlers.hpp"

#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "masters/active_toggle/dto.hpp"
#include "masters/active_toggle/partner_debt.hpp"
#include "masters/active_toggle/queries.hpp"
#include "masters/deactivation/deactivation_guards.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/role_keys.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::active_toggle_api {

using core::AppError;

namespace {

// Selects the extra rules of a kind. The user rules apply in both directions, the other guards
// only when switching off; customer also brings in the sales scope.
enum class Guard { none, account, customer, supplier, warehouse, user };

// Ties the entity name of a request to the table to update, the feature whose edit right the
// caller needs, whether that table has an updated_at to stamp, and the guard to run.
struct EntityKind {
    std::string_view entity;
    std::string_view table;
    std::string_view feature;
    bool has_updated_at;
    Guard guard;
};

// The request only selects an entry; the table name that set_active puts into its SQL text comes
// from here. For example, "employees" updates local_users, asks for master.employees and stamps no
// time. A new kind needs an entry, and a Guard value with its case if it has rules of its own.
constexpr EntityKind kKinds[] = {
    {"products", "products", "master.products", true, Guard::none},
    {"accounts", "accounts", "master.accounts", true, Guard::account},
    {"customers", "customers", "master.customers", true, Guard::customer},
    {"suppliers", "suppliers", "master.suppliers", true, Guard::supplier},
    {"employees", "local_users", "master.employees", false, Guard::user},
    {"warehouses", "warehouses", "master.warehouses", true, Guard::warehouse},
    {"expense_codes", "expense_codes", "master.expense_codes", false, Guard::none},
};

// The match is exact, case included. The pointer leads into the constant table and stays valid;
// null means an unknown kind, which the caller answers as a bad request.
const EntityKind* kind_of(std::string_view entity) {
    for (const auto& k : kKinds)
        if (k.entity == entity) return &k;
    return nullptr;
}

// Throws on the first broken rule and returns quietly otherwise. The order of the tests carries
// the rules: an admin acting on another admin is refused by the admin test, before the early
// return for admins could let the switch through.
void check_user_rules(db::Session& conn, std::string_view acting_id, std::string_view acting_role,
                      std::string_view target_id) {
    if (target_id == acting_id) throw AppError::forbidden("Không thể tự khoá/mở tài khoản của chính mình");
    auto row = queries::user_role(conn, target_id);
    if (!row) throw AppError::not_found("Không tìm thấy nhân viên");
    const auto target_role = row->get<std::string>(0);
    // Stands before any look at the acting role, so not even another owner can switch an owner.
    if (target_role == "owner") throw AppError::forbidden("Không thể khoá/ngừng tài khoản chủ doanh nghiệp");
    if (target_role == "admin" && acting_role != "owner")
        throw AppError::forbidden("Chỉ chủ doanh nghiệp mới được khoá/mở tài khoản Admin");
    // From here the target is neither owner nor admin, so these two roles need no comparison of
    // rank.
    if (acting_role == "owner" || acting_role == "admin") return;
    if (permissions::is_peer_or_higher_role(acting_role, target_role))
        throw AppError::forbidden("Không được khoá/mở tài khoản ngang cấp hoặc cao cấp hơn mình");
}

// Runs the switch-off guard of the kind; a warning becomes the answer's notice.
std::optional<std::string> run_guard(db::Session& conn, Guard guard, std::string_view id) {
    // Warehouse and account guards only warn: the switch goes on and the text travels with the
    // answer. It already speaks of a finished switch, which holds because it is sent only after
    // the update has changed a row.
    switch (guard) {
        case Guard::warehouse:
            if (auto w = deactivation::check_warehouse_empty(conn, id))
                return fmt::format("Đã ngừng sử dụng. {} — hàng vẫn giữ nguyên trong tồn kho; kho chỉ ẩn khỏi ô chọn "
                                   "khi lập đơn/phiếu, "
                                   "bật lại là dùng tiếp.",
                                   *w);
            return std::nullopt;
        case Guard::account:
            if (auto w = deactivation::check_account_balance_zero(conn, id))
                return fmt::format(
                    "Đã ngừng sử dụng. {} — số tiền vẫn giữ trong sổ quỹ; tài khoản chỉ ẩn khỏi ô chọn khi lập phiếu, "
                    "bật lại là dùng tiếp.",
                    *w);
            return std::nullopt;
        // The check's result is not used, so debt can stop the switch only by an exception and
        // never becomes a notice. The supplier case works the same way.
        case Guard::customer:
            deactivation::check_customer_debt_cleared(conn, id, customer_debt_statement());
            return std::nullopt;
        case Guard::supplier:
            deactivation::check_supplier_debt_cleared(conn, id, supplier_debt_statement());
            return std::nullopt;
        // Nothing to run here for users: toggle_active has already applied check_user_rules.
        case Guard::none:
        case Guard::user: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

http::Response toggle_active(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<ToggleActiveRequest>(req);
    const auto* kind = kind_of(body.entity);
    if (kind == nullptr) throw AppError::bad_request("Loại bản ghi không hợp lệ");
    auto& pool = *st.pool;
    // Needs the kind first, because the feature to check comes from its entry. The role it returns
    // is used again by the user rules.
    const auto acting_role =
        permissions::require_role_feature(pool, user.id(), kind->feature, permissions::Right::edit);
    // One connection for the rest: nothing below takes a second one while
    // holding it, so concurrent toggles never wait on each other for the pool.
    const auto scope = permissions::SalesScope::of(pool, user.id());
    auto conn = pool.acquire();
    if (kind->guard == Guard::user) check_user_rules(conn, user.id(), acting_role, body.id);
    // A salesperson switches only the customers in their own charge; asked
    // before the debt guard tells anything of the customer, and again by the
    // update itself.
    const bool scoped = kind->guard == Guard::customer && scope.limited();
    constexpr std::string_view kNotYourCustomer = "Bạn chỉ được đổi trạng thái khách mình phụ trách";
    if (scoped && scope.holds(conn, permissions::SalesRecord::customer, body.id) == false)
        throw AppError::forbidden(std::string(kNotYourCustomer));

    std::optional<std::string> notice;
    // Switching back on needs no empty warehouse or cleared debt. The guard runs before the
    // update, so a refusal leaves the flag as it was.
    if (!body.is_active) notice = run_guard(conn, kind->guard, body.id);

    std::int64_t updated = 0;
    // The scoped update repeats the ownership condition in its WHERE clause, so a customer handed
    // to someone else since the first check is not changed.
    if (scoped) {
        updated = queries::set_own_customer_active(conn, body.is_active, auth::unix_now(), body.id, *scope.own_id());
        // No changed row can mean a missing customer or one outside the caller's charge; this
        // second look chooses between the refusal here and the not-found answer below.
        if (updated == 0 && scope.holds(conn, permissions::SalesRecord::customer, body.id))
            throw AppError::forbidden(std::string(kNotYourCustomer));
    } else
        updated =
            queries::set_active(conn, kind->table, kind->has_updated_at, body.is_active, auth::unix_now(), body.id);
    // For kinds without a lookup of their own, this is where an unknown id shows. Setting a flag
    // to the value it already has still counts as a changed row, so repeating a switch succeeds.
    if (updated == 0) throw AppError::not_found("Không tìm thấy bản ghi");
    // Reached only when a row changed, so a failed switch signs nobody out. Switching a user on
    // leaves the stored sessions alone.
    if (kind->guard == Guard::user && !body.is_active) queries::end_user_sessions(conn, body.id);
    return http::json_response(ToggleActiveAnswer{"Đã cập nhật trạng thái", std::move(notice)});
}

}  // namespace mervane::handlers::active_toggle_api
