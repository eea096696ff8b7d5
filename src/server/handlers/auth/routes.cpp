#include "handlers/auth/routes.hpp"

#include "handlers/auth/handlers.hpp"

namespace mervane::handlers::auth {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("auth_status", auth_status);
    r.emplace("auth_register", auth_register);
    r.emplace("auth_login", auth_login);
    r.emplace("auth_refresh", auth_refresh);
    r.emplace("auth_logout", auth_logout);
    r.emplace("auth_me", auth_me);
    r.emplace("change_password", change_password);
    r.emplace("auth_login_cloud", auth_login_cloud);
    r.emplace("auth_setup_from_cloud", auth_setup_from_cloud);
    r.emplace("auth_recover_owner", auth_recover_owner);
}

}  // namespace mervane::handlers::auth
