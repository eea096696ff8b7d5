// The real interface in the real window, talking to a server on a port other
// than the default: the page reaches that port (the set-up screen of a fresh
// installation), and a server reported ready that does not answer there
// shows the splash's error and retry instead of a spinner that never ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtk_shell.hpp"
#include "http/embedded_files.hpp"
#include "tests/desktop/display.hpp"

namespace mervane::desktop {
namespace {

using namespace std::chrono_literals;

// Listens on a free loopback port; `port()` is known before any answer.
int listen_on_free_port(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(fd, 16);
    port = ntohs(a.sin_port);
    return fd;
}

// A stand-in for the program's server: a fresh installation that is up.
class FreshServer {
public:
    FreshServer() : fd_(listen_on_free_port(port_)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~FreshServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            auto first = request.substr(0, request.find("\r\n"));
            auto path = first.substr(first.find(' ') + 1);
            path = path.substr(0, path.find(' '));
            {
                std::lock_guard lock(mutex_);
                paths_.push_back(path);
            }
            std::string status = "200 OK", body = "{}";
            if (path == "/api/health")
                body = R"({"status":"ok"})";
            else if (path == "/api/auth/status")
                body = R"({"needs_setup":true})";
            else
                status = "404 Not Found";
            std::string answer = "HTTP/1.1 " + status +
                                 "\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
                                 "Content-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            (void)!::write(c, answer.data(), answer.size());
            ::close(c);
        }
    }

    uint16_t port_ = 0;
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

// The page's visible text, read through the web view.
std::string page_text(WebKitWebView* view) {
    struct Read {
        std::string text;
        bool done = false;
    } r;
    webkit_web_view_evaluate_javascript(
        view, "document.body ? document.body.innerText : ''", -1, nullptr, nullptr, nullptr,
        +[](GObject* v, GAsyncResult* res, gpointer p) {
            auto* r = static_cast<Read*>(p);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(v), res, nullptr)) {
                char* s = jsc_value_to_string(value);
                r->text = s ? s : "";
                g_free(s);
                g_object_unref(value);
            }
            r->done = true;
        },
        &r);
    while (!r.done) g_main_context_iteration(nullptr, TRUE);
    return r.text;
}

// Runs the main loop until the page shows `text` or `limit` passes; the last text read.
std::string wait_for_text(WebKitWebView* view, const std::string& text, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
        seen = page_text(view);
        if (seen.find(text) != std::string::npos) return seen;
        auto pause = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < pause) g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(5ms);
    }
    return seen;
}

ShellConfig config_on(uint16_t port) {
    auto config = make_shell_config(nullptr);
    config.http_port = port;
    return config;
}

TEST(WindowPort, TheInterfaceReachesItsServerOnAnotherPortAndShowsTheOwnerSetUp) {
    MERVANE_REQUIRE_DISPLAY();
    FreshServer server;
    ASSERT_NE(server.port(), 44000);
    ShellParts parts;
    parts.boot_progress_json = [] { return std::string(R"([100,"Sẵn sàng"])"); };
    GtkShell shell(config_on(server.port()), http::embedded_files(), parts);
    shell.open_main_window();
    auto seen = wait_for_text(shell.web_view(), "Tạo tài khoản chủ doanh nghiệp", 90s);
    EXPECT_NE(seen.find("Tạo tài khoản chủ doanh nghiệp"), std::string::npos) << seen;
    auto paths = server.paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/api/health"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/api/auth/status"), paths.end());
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
    const std::string error = "Máy chủ cục bộ đã khởi động nhưng không kết nối được tới 127.0.0.1:" +
                              std::to_string(port) + ". Bấm Thử lại hoặc khởi động lại app.";
    auto seen = wait_for_text(shell.web_view(), error, 90s);
    EXPECT_NE(seen.find(error), std::string::npos) << seen;
    EXPECT_NE(seen.find("Thử lại"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("100%"), std::string::npos) << seen;
    ::close(held);
}

}  // namespace
}  // namespace mervane::desktop
