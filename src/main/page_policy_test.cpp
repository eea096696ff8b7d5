#include "page_policy.hpp"

#include <gtest/gtest.h>

namespace mervane::desktop {
namespace {

TEST(PagePolicy, OnlyTheProgramsOwnPagesAreFollowedAndWebAddressesGoToTheBrowser) {
    const std::pair<const char*, Navigation> cases[] = {
        {"app://localhost/index.html", Navigation::follow},
        {"app://localhost/", Navigation::follow},
        {"app://localhost", Navigation::follow},
        {"APP://LOCALHOST/index.html#/settings", Navigation::follow},
        {"about:blank", Navigation::follow},
        {"app://localhost.evil.example/index.html", Navigation::refuse},
        {"app://localhost@evil.example/", Navigation::refuse},
        {"app://other/index.html", Navigation::refuse},
        {"http://evil.example/dang-nhap", Navigation::to_browser},
        {"https://mervane.vn/huong-dan?a=1", Navigation::to_browser},
        {"http://127.0.0.1:44000/api/health", Navigation::to_browser},
        {"https:///no-host", Navigation::refuse},
        {"http://evil.example/a b", Navigation::refuse},
        {"file:///etc/passwd", Navigation::refuse},
        {"data:text/html,<b>x</b>", Navigation::refuse},
        {"blob:app://localhost/5f0c", Navigation::refuse},
        {"javascript:alert(1)", Navigation::refuse},
        {"ftp://evil.example/x", Navigation::refuse},
        {"", Navigation::refuse},
    };
    for (const auto& [uri, expected] : cases) EXPECT_EQ(decide_navigation(uri), expected) << uri;
}

TEST(PagePolicy, ACommandCountsOnlyFromTheOwnPageWithTheMainFramesKey) {
    const std::string key = new_frame_key();
    ASSERT_EQ(key.size(), 64u);
    EXPECT_NE(key, new_frame_key());
    struct Case {
        const char* view_uri;
        std::string sent;
        bool taken;
    };
    const Case cases[] = {
        {"app://localhost/index.html", key, true},
        {"app://localhost/index.html", "", false},  // an iframe posting to the handler itself
        {"app://localhost/index.html", key.substr(1), false},
        {"app://localhost/index.html", std::string(64, '0'), false},
        {"http://evil.example/", key, false},
        {"app://localhost.evil/", key, false},
        {"", key, false},
    };
    for (const auto& c : cases) EXPECT_EQ(command_from_own_page(c.view_uri, c.sent, key), c.taken) << c.view_uri;
    EXPECT_FALSE(command_from_own_page("app://localhost/index.html", "", ""));
}

}  // namespace
}  // namespace mervane::desktop
