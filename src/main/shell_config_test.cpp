#include "shell_config.hpp"

#include <gtest/gtest.h>

namespace mervane::desktop {
namespace {

TEST(ShellConfig, UpdateServiceOriginIsTheSchemeHostAndPortOfTheUpdateAddress) {
    struct Case {
        const char* endpoint;
        const char* origin;
    } cases[] = {
        {"https://cap-nhat.mervane.vn/api/v1/updater/manifest?platform={{target}}-{{arch}}",
         "https://cap-nhat.mervane.vn"},
        {"http://127.0.0.1:45123/api/v1/updater/manifest", "http://127.0.0.1:45123"},
        {"HTTPS://Host.example:8443?current={{current_version}}", "https://Host.example:8443"},
        {"https://user:secret@host.example/x", "https://host.example"},
        {"ftp://host.example/x", ""},
        {"host.example/api", ""},
        {"https:///api", ""},
        {"https://:8443/api", ""},
        {"https://bad host/api", ""},
        {"https://ho\"st/api", ""},
        {"https://host;script-src/x", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(update_service_origin(c.endpoint), c.origin) << c.endpoint;
}

TEST(ShellConfig, TheWindowOpensMaximisedWhenItsSizeAndFrameDoNotFitTheWorkArea) {
    struct Case {
        Size area;
        bool fits;
    } cases[] = {
        {{1920, 1050}, true}, {{1600, 1000}, true}, {{1296, 848}, true},   // exactly the window and its frame
        {{1295, 848}, false}, {{1296, 847}, false}, {{1366, 740}, false},  // a 1366 x 768 laptop with a panel
        {{1280, 800}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_fits({1280, 800}, c.area), c.fits) << c.area.width << "x" << c.area.height;
}

}  // namespace
}  // namespace mervane::desktop
