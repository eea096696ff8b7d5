// A module install waits on a package server the owner named: it runs in a
// place of the bounded heavy-work pool, so installs against a server that
// trickles can never take the places the owner's other requests are served in.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include "app/router.hpp"
#include "app/work_limits.hpp"
#include "ops/modules/module_manager.hpp"
#include "people/audit/audit_layer.hpp"
#include "people/permissions/permission_layer.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/fake_package_server.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::app {
namespace {

namespace fs = std::filesystem;

TEST(ModuleInstallWork, ATricklingInstallHoldsAHeavyPlaceNotARequestPlace) {
    test::ApiFixture api("module_install_work");
    std::random_device rd;
    const auto home = fs::temp_directory_path() / ("mervane-module-work-" + std::to_string(rd()));
    test::ScopedEnv env_home("HOME", home.string());
    api.add_user("own", "chu", std::nullopt, "matkhau1", "owner");
    const auto token = api.token_for("own", "chu", "owner");
    // One heavy place per user and no waiting for one: a second install of
    // the owner's is refused at once while the first holds its place.
    http::LayerSlots layers;
    layers.permission = permissions::permission_layer(api.state);
    layers.audit = audit::audit_layer(api.state);
    api.svc =
        build_router(api.state, all_handlers(), std::move(layers), HeavyLimits{.per_user = 1, .waiting_per_user = 0});
    auto pki = test::make_test_pki();
    test::FakePackageServer packages(pki);
    modules::PackageLimits limits;
    limits.trusted_roots_pem = pki.ca_pem;
    limits.low_speed_window = std::chrono::milliseconds(2000);
    modules::set_package_limits(limits);
    packages.serve("/trickle", {200, std::string(1200, 'z'), "", false, true});
    const std::string body = R"({"module_id":"m","download_url":")" + packages.url("/trickle") + R"(","checksum":")" +
                             std::string(64, 'a') + "\"}";

    http::Response first;
    std::thread running([&] { first = api.with_bearer("POST", "/api/modules/install", token, body); });
    while (packages.requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto second = api.with_bearer("POST", "/api/modules/install", token, body);
    const auto other = api.with_bearer("GET", "/api/permissions", token);
    running.join();
    modules::set_package_limits({});

    EXPECT_EQ(second.status, 503);
    EXPECT_EQ(second.body, test::error_body(kHeavyUserBusyText));
    EXPECT_EQ(other.status, 200) << other.body;
    EXPECT_EQ(first.status, 400);
    EXPECT_EQ(test::str(test::parse(first), "message"),
              "Không cài được module 'm' (lỗi khi tải về): Tải về quá chậm: dưới 1024 byte/giây trong 2 giây");
    EXPECT_EQ(packages.requests(), 1);
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
}  // namespace mervane::app
