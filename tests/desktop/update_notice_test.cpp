// The update notice in the real window, signed in, with a local update service
// that offers a newer signed package: the notice appears, downloads it, "Later"
// keeps it pending, and closing the window then installs it and restarts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "gtk_shell.hpp"
#include "minisign.hpp"
#include "tests/support/minisign_test_key.hpp"
#include "platform/http/embedded_files.hpp"
#include "tests/desktop/display.hpp"
#include "tests/desktop/loopback_http.hpp"
#include "tests/desktop/page_text.hpp"
#include "update_handover.hpp"
#include "updater.hpp"

namespace mervane::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::wait_for_text;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UpdateNoticeInTheWindow, DownloadsTheSignedPackageLaterKeepsItPendingAndClosingInstallsIt) {
    MERVANE_REQUIRE_DISPLAY();
    const auto dir = fs::temp_directory_path() / ("mervane-update-notice-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto target = dir / "mervane";
    std::ofstream(target) << "old program";

    // The program's own server, enough for a signed-in frame.
    test::LoopbackHttp api;
    api.set("/api/health", {200, R"({"status":"ok"})"});
    api.set("/api/auth/status", {200, R"({"needs_setup":false})"});
    api.set_fallback({200, "{}"});

    // The update service: a manifest for 0.2.0, its signed package, and the
    // answer that the update is critical.
    test::MinisignTestKey key;
    test::LoopbackHttp service;
    const std::string package = std::string(3 * 1024 * 1024, 'p') + "new program";
    service.set("/pkg", {200, package, "application/octet-stream"});
    service.set("/api/v1/updater/manifest",
                {200, R"({"version":"0.2.0","notes":"Sửa lỗi","pub_date":"2026-12-01T00:00:00Z","url":")" +
                          service.url("/pkg") + R"(","signature":")" +
                          base64_encode(key.sign_file(package, true, "version:0.2.0")) + R"("})"});
    service.set("/api/v1/updater/check", {200, R"({"data":{"is_critical":true}})"});

    auto config = make_shell_config(nullptr);
    config.http_port = api.port();
    config.updater.endpoint =
        service.url("/api/v1/updater/manifest?platform={{target}}-{{arch}}&current={{current_version}}");
    config.updater.pubkey_base64 = key.public_key_base64();
    UpdaterSettings us;
    us.manifest_url = manifest_url(config.updater.endpoint, config.version);
    us.pubkey_base64 = config.updater.pubkey_base64;
    us.current_version = config.version;
    us.install_target = target;

    std::atomic<bool> restarted{false};
    std::atomic<int> exited{-1};
    ShellParts parts;
    parts.boot_progress_json = [] { return std::string(R"([100,"Sẵn sàng"])"); };
    parts.updater = std::make_shared<Updater>(us, std::make_shared<CurlFetcher>());
    parts.restart_process = [&] { restarted = true; };
    parts.exit_process = [&](int code) { exited = code; };
    GtkShell shell(config, http::embedded_files(), parts);
    shell.open_main_window();
    auto* view = shell.web_view();
    test::ClearStorageOnExit clear_storage{view};

    ASSERT_NE(wait_for_text(view, "Đăng nhập", 90s).find("Đăng nhập"), std::string::npos);
    // Signed in as the owner: the session the interface keeps in local storage.
    test::run_in_page(view, R"(localStorage.setItem('mervane-auth', JSON.stringify({state: {
        user: {id: 'u1', username: 'chu', full_name: 'Chủ Cửa Hàng', role: 'owner'},
        accessToken: 'a', refreshToken: 'r'}, version: 0})); location.reload(); 'ok')");

    auto seen = wait_for_text(view, "Đã tải xong bản v0.2.0", 90s);
    auto joined = [](const std::vector<std::string>& v) {
        std::string out;
        for (auto& x : v) out += x + "\n";
        return out;
    };
    ASSERT_NE(seen.find("Đã tải xong bản v0.2.0"), std::string::npos) << seen << "\nupdate service asked:\n"
                                                                      << joined(service.requests()) << "server asked:\n"
                                                                      << joined(api.requests());
    EXPECT_NE(seen.find("Bản này sửa lỗi bảo mật / tính năng quan trọng — hãy khởi động lại sớm."), std::string::npos)
        << seen;
    EXPECT_TRUE(service.asked("GET /api/v1/updater/manifest"));
    EXPECT_TRUE(service.asked("GET /pkg"));
    EXPECT_TRUE(service.asked("GET /api/v1/updater/check"));
    // The notice reports "pending" to the window without waiting for it, so the
    // text can be on screen a moment before the command arrives.
    for (auto end = std::chrono::steady_clock::now() + 10s;
         !shell.handover().pending() && std::chrono::steady_clock::now() < end;)
        test::spin_for(50ms);
    EXPECT_TRUE(shell.handover().pending());

    ASSERT_TRUE(test::click_button(view, "Để sau"));
    seen = wait_for_text(view, "Sẵn sàng cài v0.2.0", 10s);
    EXPECT_NE(seen.find("Sẵn sàng cài v0.2.0"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Đã tải xong bản v0.2.0"), std::string::npos) << seen;
    test::spin_for(500ms);
    EXPECT_TRUE(shell.handover().pending());
    EXPECT_EQ(read_file(target), "old program");
    EXPECT_FALSE(restarted);

    // Closing the window: the program holds the close and the notice installs.
    gtk_window_close(GTK_WINDOW(shell.window()));
    for (auto end = std::chrono::steady_clock::now() + 30s; !restarted && std::chrono::steady_clock::now() < end;)
        test::spin_for(100ms);
    EXPECT_TRUE(restarted);
    EXPECT_EQ(exited, -1);
    EXPECT_EQ(read_file(target), package);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mervane::desktop
