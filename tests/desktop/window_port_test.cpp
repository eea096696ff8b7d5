// The real interface in the real window, talking to a server on a port other
// than the default: the page reaches that port (the set-up screen of a fresh
// installation), and a server reported ready that does not answer there
// shows the splash's error and retry instead of a spinner that never ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "gtk_shell.hpp"
#include "platform/http/embedded_files.hpp"
#include "tests/desktop/display.hpp"
#include "tests/desktop/loopback_http.hpp"
#include "tests/desktop/page_text.hpp"

namespace mervane::desktop {
namespace {

using namespace std::chrono_literals;
using test::wait_for_text;

ShellConfig config_on(uint16_t port) {
    auto config = make_shell_config(nullptr);
    config.http_port = port;
    return config;
}

TEST(WindowPort, TheInterfaceReachesItsServerOnAnotherPortAndShowsTheOwnerSetUp) {
    MERVANE_REQUIRE_DISPLAY();
    // A fresh installation that is up.
    test::LoopbackHttp server;
    server.set("/api/health", {200, R"({"status":"ok"})"});
    server.set("/api/auth/status", {200, R"({"needs_setup":true})"});
    ASSERT_NE(server.port(), 44000);
    ShellParts parts;
    parts.boot_progress_json = [] { return std::string(R"([100,"Sẵn sàng"])"); };
    GtkShell shell(config_on(server.port()), http::embedded_files(), parts);
    shell.open_main_window();
    auto seen = wait_for_text(shell.web_view(), "Tạo tài khoản chủ doanh nghiệp", 90s);
    EXPECT_NE(seen.find("Tạo tài khoản chủ doanh nghiệp"), std::string::npos) << seen;
    EXPECT_TRUE(server.asked("GET /api/health"));
    EXPECT_TRUE(server.asked("GET /api/auth/status"));
}

TEST(WindowPort, AServerReportedReadyThatDoesNotAnswerShowsTheErrorAndRetry) {
    MERVANE_REQUIRE_DISPLAY();
    // A port held bound but not listening: connections are refused, and no
    // other program can take it while the test runs.
    int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);
    ShellParts parts;
    parts.boot_progress_json = [] { return std::string(R"([100,"Sẵn sàng"])"); };
    GtkShell shell(config_on(port), http::embedded_files(), parts);
    shell.open_main_window();
    const std::string error =
        "Máy chủ cục bộ đã khởi động nhưng không kết nối được tới 127.0.0.1:" + std::to_string(port) +
        ". Bấm Thử lại hoặc khởi động lại app.";
    auto seen = wait_for_text(shell.web_view(), error, 90s);
    EXPECT_NE(seen.find(error), std::string::npos) << seen;
    EXPECT_NE(seen.find("Thử lại"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("100%"), std::string::npos) << seen;
    ::close(held);
}

}  // namespace
}  // namespace mervane::desktop
