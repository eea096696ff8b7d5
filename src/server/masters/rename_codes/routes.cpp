// Renaming the code of a master record. Everything refers to masters by id,
// so only the one row's code changes; the unique constraint on the code
// column is the only duplicate check.
#include "masters/rename_codes/routes.hpp"

#include <array>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "masters/rename_codes/queries.hpp"
#include "people/permissions/role_keys.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::rename_codes_api {

using core::AppError;

// Holds the code as it was sent; rename_master_code trims it before any use.
struct RenameCodeBody {
    std::string new_code;
};
MERVANE_RECORD(RenameCodeBody, (new_code))

struct RenamedCode {
    std::string id;
    std::string code;
};
// The fields listed here become the JSON keys in this order, so an answer reads
// {"id":"c1","code":"KH-A"} inside the outer "data".
MERVANE_RECORD(RenamedCode, (id, code))
struct RenamedCodeAnswer {
    RenamedCode data;
};
MERVANE_RECORD(RenamedCodeAnswer, (data))

namespace {

// The tables a rename may touch; the statement is chosen from this table,
// never built from request text.
struct RenameTarget {
    // The key that ties things together: routes() passes it to rename_route, and set_code picks
    // its statement by it. The spelling must agree in all three places.
    std::string_view handler;
    // The name of the table's unique constraint on `code`.
    std::string_view code_constraint;
};

// The handlers keep references to these entries, which works because the array lives as long as
// the program. A new rename route needs an entry here as well as one in routes().
constexpr std::array<RenameTarget, 6> kRenameTargets{{
    {"rename_customer_code", "customers_code_key"},
    {"rename_supplier_code", "suppliers_code_key"},
    {"rename_product_code", "products_code_key"},
    {"rename_warehouse_code", "warehouses_code_key"},
    {"rename_account_code", "accounts_code_key"},
    {"rename_expense_code_code", "expense_codes_code_key"},
}};

// Runs the checks from the request inwards: a known user, a non-blank code, the role, the setting,
// and only then the update. Each failed check throws, so nothing is written unless all of them
// pass.
http::Response rename_master_code(const state::AppState& st, http::Request& req, const RenameTarget& target) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    // Trimmed before the empty test, so "   " is refused as blank. The trimmed text is also what
    // is stored and answered: "  KH-A  " becomes KH-A.
    const std::string code = core::trimmed(http::json_body<RenameCodeBody>(req).new_code);
    if (code.empty()) throw AppError::bad_request("Mã mới không được để trống");
    db::Pool& pool = *st.pool;
    // The stored role, not the token's: a demoted owner is refused at once.
    std::optional<std::string> role;
    // The role can be absent in two ways, an unknown user (no row) or a row whose role is null.
    // Both leave it empty and end in the same refusal below.
    if (auto row = queries::user_role(pool, user.id())) role = row->get<std::optional<std::string>>(0);
    if (!role || !permissions::is_owner_or_admin_role(*role))
        throw AppError::forbidden("Chỉ chủ/quản trị có quyền đổi mã");
    // Asked after the role, so a user without the right role gets 403 whether the feature is on or
    // off.
    if (!shop_settings::ShopSettings::read(pool).on(shop_settings::Flag::allow_manual_master_codes))
        throw AppError::bad_request(
            "Tính năng đổi mã đang tắt. Bật \"Cho phép admin đổi mã hàng/khách/NCC\" trong Cài đặt.");
    std::int64_t changed = 0;
    try {
        // No lookup for a duplicate comes first: two renames to the same code at the same moment
        // could both pass such a lookup, while the constraint lets only one through.
        changed = queries::set_code(pool, target.handler, code, auth::unix_now(), id);
    } catch (const db::Error& e) {
        // Only a clash on this table's own code constraint means that the code is taken. A unique
        // violation of another constraint, like every other database error, is passed on unchanged
        // instead of being reported as a duplicate code.
        if (e.is_unique_violation() && e.constraint() == target.code_constraint)
            throw AppError::conflict("Mã mới đã tồn tại");
        throw;
    }
    // A rename of nothing is not a success.
    if (changed == 0) throw AppError::not_found("Không tìm thấy bản ghi");
    return http::json_response(RenamedCodeAnswer{RenamedCode{id, code}});
}

// Finds the entry by its handler name and binds it into a handler for the route. A name that is
// not in the table gives an empty handler, so the names in routes() must match the table exactly.
route_table::AppHandler rename_route(std::string_view handler) {
    // Iterates by reference because the returned lambda outlives this call: it must point at the
    // array's entry, not at a copy local to the loop.
    for (const auto& target : kRenameTargets)
        if (target.handler == handler)
            return [&target](const state::AppState& st, http::Request& req) {
                return rename_master_code(st, req, target);
            };
    return {};
}

}  // namespace

// Each name is written twice, once as the route's name and once to look up its target. All six ask
// for the add right on their master's feature, and the handler's own role check applies on top of
// it.
std::vector<route_table::Route> routes() {
    return {
        route_table::scope::outside("owner and administrator only",
                                    {"POST", "/api/customers/:id/rename-code", "rename_customer_code",
                                     rename_route("rename_customer_code"), route_table::need::add("master.customers")}),
        route_table::scope::outside("suppliers",
                                    {"POST", "/api/suppliers/:id/rename-code", "rename_supplier_code",
                                     rename_route("rename_supplier_code"), route_table::need::add("master.suppliers")}),
        route_table::scope::outside("goods",
                                    {"POST", "/api/products/:id/rename-code", "rename_product_code",
                                     rename_route("rename_product_code"), route_table::need::add("master.products")}),
        route_table::scope::outside("warehouses", {"POST", "/api/warehouses/:id/rename-code", "rename_warehouse_code",
                                                   rename_route("rename_warehouse_code"),
                                                   route_table::need::add("master.warehouses")}),
        route_table::scope::outside("cash accounts",
                                    {"POST", "/api/accounts/:id/rename-code", "rename_account_code",
                                     rename_route("rename_account_code"), route_table::need::add("master.accounts")}),
        route_table::scope::outside("expense codes",
                                    {"POST", "/api/expense-codes/:id/rename-code", "rename_expense_code_code",
                                     rename_route("rename_expense_code_code"),
                                     route_table::need::add("master.expense_codes")}),
    };
}

}  // namespace mervane::handlers::rename_codes_api
