// Install and remove add-on modules: the owner only, and only by an id that
// names a folder directly inside the modules folder.
#include "ops/modules/handlers.hpp"

#include "auth/current_user.hpp"
#include "ops/modules/dto.hpp"
#include "ops/modules/module_manager.hpp"
#include "ops/modules/queries.hpp"
#include "people/permissions/role_keys.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::module_ops_api {

namespace {

// The role and state as stored now, like every other permission decision: a
// token issued before the owner handed the shop over still says "owner". A
// signed-in caller who is not the owner is refused (403), not unauthenticated:
// a 401 would make the interface renew the token and then sign them out.
void require_module_owner(db::Pool& pool, const std::string& user_id) {
    const auto user = queries::read_user_role(pool, user_id);
    const bool owner = user && user->is_active.value_or(false) && user->role == permissions::kOwnerRole;
    if (!owner) throw core::AppError::forbidden("Only owner can manage modules");
}

}  // namespace

// POST /api/modules/install: recorded only once its package is in place; a
// failed download, checksum or unpack is the answer and records nothing.
http::Response install_module(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<InstallModuleRequest>(req);
    require_module_owner(*st.pool, user.id());
    modules::check_new_module_id(body.module_id);
    modules::install_module(*st.pool, body.module_id, body.download_url, body.checksum);
    return http::json_response(ModuleMessageAnswer{"Module '" + body.module_id + "' installed successfully"});
}

// POST /api/modules/uninstall: the id needs only to name a folder inside the
// modules folder, so a module an older release installed under a laxer id
// can still be removed.
http::Response uninstall_module(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<UninstallModuleRequest>(req);
    require_module_owner(*st.pool, user.id());
    modules::check_module_id(body.module_id);
    modules::uninstall_module(*st.pool, body.module_id);
    return http::json_response(ModuleMessageAnswer{"Module '" + body.module_id + "' uninstalled"});
}

}  // namespace mervane::handlers::module_ops_api
