#include "people/sign_in/routes.hpp"

#include "people/sign_in/handlers.hpp"

namespace mervane::handlers::auth_api {
namespace {

// An answer that carries tokens is never kept by a browser or a proxy cache.
app::AppHandler answers_tokens(http::Response (*handler)(const app::AppState&, http::Request&)) {
    return [handler](const app::AppState& st, http::Request& req) {
        http::Response r = handler(st, req);
        r.set_header("cache-control", "no-store");
        return r;
    };
}

}  // namespace

std::vector<app::Route> routes() {
    return app::scope::outside_all(
        "the caller's own account",
        {
            {"GET", "/api/auth/status", "auth_status", auth_status, app::need::open_read},
            app::own_pages_only(kRegisterFromOwnPages, {"POST", "/api/auth/register", "auth_register",
                                                        answers_tokens(auth_register), app::need::own_account}),
            app::own_pages_only(kSignInFromOwnPages, app::kept_in_reserve({"POST",
                                                                           "/api/auth/login",
                                                                           "auth_login",
                                                                           answers_tokens(auth_login),
                                                                           app::need::own_account,
                                                                           app::Work::plain,
                                                                           std::nullopt,
                                                                           {.unrecorded = true}})),
            app::own_pages_only(kRecoverHereOnly, {"POST", "/api/auth/recover-owner", "auth_recover_owner",
                                                   auth_recover_owner, app::need::own_account}),
            app::own_pages_only(kCloudSetUpHereOnly, {"POST", "/api/auth/setup-from-cloud", "auth_setup_from_cloud",
                                                      answers_tokens(auth_setup_from_cloud), app::need::own_account}),
            app::own_pages_only(kCloudSignInHereOnly, {"POST",
                                                       "/api/auth/login-cloud",
                                                       "auth_login_cloud",
                                                       answers_tokens(auth_login_cloud),
                                                       app::need::own_account,
                                                       app::Work::plain,
                                                       std::nullopt,
                                                       {.unrecorded = true}}),
            app::kept_in_reserve({"POST",
                                  "/api/auth/refresh",
                                  "auth_refresh",
                                  answers_tokens(auth_refresh),
                                  app::need::own_session,
                                  app::Work::plain,
                                  std::nullopt,
                                  {.unrecorded = true}}),
            {"POST",
             "/api/auth/logout",
             "auth_logout",
             auth_logout,
             app::need::own_session,
             app::Work::plain,
             std::nullopt,
             {.unrecorded = true}},
            {"GET", "/api/auth/me", "auth_me", auth_me, app::need::own_profile},
            {"POST",
             "/api/auth/change-password",
             "change_password",
             answers_tokens(change_password),
             app::need::own_session,
             app::Work::plain,
             std::nullopt,
             {.unrecorded = true}},
        });
}

}  // namespace mervane::handlers::auth_api
