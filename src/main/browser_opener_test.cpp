/*
 * Checks both halves of opening an address. The address rules run against a launcher that records
 * its calls and starts nothing, while the texts for failed starts and exits come from real
 * processes.
 */
#include "browser_opener.hpp"

#include <gtest/gtest.h>

namespace mervane::desktop {
namespace {

struct RecordingLauncher final : ProcessLauncher {
    std::vector<std::vector<std::string>> calls;
    std::optional<std::string> run(const std::vector<std::string>& argv) override {
        calls.push_back(argv);
        return std::nullopt;
    }
};

TEST(OpenBrowser, OnlyAbsoluteWebAddressesReachTheOpenerAsOneArgument) {
    struct Case {
        std::string url;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"https://mervane.vn/huong-dan?x=1#a", std::nullopt},
        {"http://127.0.0.1:44000/", std::nullopt},
        {"HTTPS://Example.com", std::nullopt},
        {"https://x.vn/$(touch%20/tmp/pwned);`id`&a='b'", std::nullopt},  // an argument, never shell text
        {"file:///etc/passwd", "Chỉ mở được địa chỉ http:// hoặc https://"},
        {"javascript:alert(1)", "Chỉ mở được địa chỉ http:// hoặc https://"},
        {"/usr/bin/xterm", "Chỉ mở được địa chỉ http:// hoặc https://"},
        {"-h", "Chỉ mở được địa chỉ http:// hoặc https://"},
        {"mervane.vn", "Chỉ mở được địa chỉ http:// hoặc https://"},
        {"https://", "Địa chỉ web không hợp lệ"},
        {"http:///etc/passwd", "Địa chỉ web không hợp lệ"},
        {"https://a.vn/x y", "Địa chỉ web không hợp lệ"},
        {"https://a.vn/\nx", "Địa chỉ web không hợp lệ"},
    };
    for (const auto& c : cases) {
        RecordingLauncher launcher;
        EXPECT_EQ(open_browser(c.url, launcher), c.refusal) << c.url;
        if (c.refusal) {
            EXPECT_TRUE(launcher.calls.empty()) << c.url;
        } else {
            ASSERT_EQ(launcher.calls.size(), 1u) << c.url;
            // The address must arrive unaltered: capitals in the scheme are accepted but not
            // rewritten.
            EXPECT_EQ(launcher.calls[0], (std::vector<std::string>{"xdg-open", c.url}));
        }
    }
}

TEST(OpenBrowser, TheLaunchersFailureIsTheAnswer) {
    PosixLauncher launcher;
    // These start real processes, so `true` and `false` must be on the PATH. The missing program
    // fails in posix_spawnp itself, hence strerror's text instead of an exit status.
    EXPECT_EQ(launcher.run({"true"}), std::nullopt);
    EXPECT_EQ(launcher.run({"false"}), "false exited with status 1");
    EXPECT_EQ(launcher.run({"/nonexistent/opener"}), "/nonexistent/opener: No such file or directory");
}

}  // namespace
}  // namespace mervane::desktop
