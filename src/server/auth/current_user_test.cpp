#include "auth/current_user.hpp"

#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"
#include "tests/support/api_fixture.hpp"

namespace mervane::auth {
namespace {

// The permission layer's word that the account is active lets the handler's
// check skip its read, but only for the account the token names.
TEST(CurrentUser, TrustsTheLayersFindingOnlyForTheTokensOwnAccount) {
    test::ApiFixture api("current_user_vouched");
    api.add_user("u-off", "off", std::nullopt, "matkhau1", "sales", false);
    const state::AppState state{api.pool, api.key};
    auto request = [&](std::optional<std::string> vouched) {
        http::Request req;
        req.headers = {{"authorization", "Bearer " + api.token_for("u-off", "off", "sales")}};
        req.active_user_id = std::move(vouched);
        return req;
    };
    for (const auto& vouched : {std::optional<std::string>(), std::optional<std::string>("u-other")}) {
        try {
            require_user(state, request(vouched));
            ADD_FAILURE() << "an inactive account passed";
        } catch (const core::AppError& e) {
            EXPECT_EQ(e.status(), 401);
            EXPECT_EQ(e.message(), "Tài khoản đã bị vô hiệu hoá");
        }
    }
    EXPECT_EQ(require_user(state, request("u-off")).id(), "u-off");
}

}  // namespace
}  // namespace mervane::auth
