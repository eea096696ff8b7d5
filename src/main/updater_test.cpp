#include "updater.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "minisign_test_key.hpp"

namespace mervane::desktop {
namespace {

namespace fs = std::filesystem;

// A loopback HTTP server answering fixed bodies by path.
class FakeUpdateService {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };
    FakeUpdateService() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeUpdateService() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    void set(const std::string& path, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(a);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string req;
            char buf[1024];
            while (req.find("\r\n\r\n") == std::string::npos) {
                auto n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, n);
            }
            auto sp = req.find(' ');
            std::string target = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
            Answer a{404, "no"};
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(target);
                auto path = target.substr(0, target.find('?'));
                if (answers_.count(path)) a = answers_[path];
            }
            std::string head = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
            if (a.status != 204) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
            head += "\r\n";
            std::string out = head + (a.status == 204 ? "" : a.body);
            (void)!::write(c, out.data(), out.size());
            ::close(c);
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> requests_;
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("mervane-updater-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        target = dir / "mervane";
        std::ofstream(target) << "old program";
    }
    void TearDown() override { fs::remove_all(dir); }

    void offer(const std::string& version, const std::string& signature) {
        service.set("/pkg", {200, package});
        std::string manifest = R"({"version":")" + version + R"(","notes":"Sửa lỗi","pub_date":"2026-12-01T00:00:00Z","url":")" +
                               service.url("/pkg") + R"(","signature":")" + base64_encode(signature) + R"("})";
        service.set("/api/v1/updater/manifest", {200, manifest});
    }
    Updater make() {
        return Updater({service.url("/api/v1/updater/manifest?platform=linux-x86_64&current=0.1.67"),
                        key.public_key_base64(), "0.1.67", target},
                       std::make_shared<CurlFetcher>());
    }
    std::string program() {
        std::ifstream in(target);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::MinisignTestKey key;
    FakeUpdateService service;
    fs::path dir, target;
    const std::string package = std::string(100000, 'p') + "new program";
};

TEST_F(UpdaterTest, ASignedNewerPackageDownloadsWithProgressAndInstallsOverTheProgram) {
    offer("0.1.68", key.sign_file(package));
    auto updater = make();
    auto info = updater.check();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "0.1.68");
    EXPECT_EQ(info->current_version, "0.1.67");
    EXPECT_EQ(service.requests().front(), "/api/v1/updater/manifest?platform=linux-x86_64&current=0.1.67");

    std::vector<std::string> events;
    updater.download(info->rid, [&](const std::string& e) { events.push_back(e); });
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), R"({"event":"Started","data":{"contentLength":100011}})");
    EXPECT_EQ(events.back(), R"({"event":"Finished"})");
    EXPECT_EQ(program(), "old program");
    updater.install(info->rid);
    EXPECT_EQ(program(), package);
    EXPECT_TRUE(fs::status(target).permissions() == (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec));
}

TEST_F(UpdaterTest, APackageThatFailsTheSignatureCheckIsReportedAndNeverInstalled) {
    test::MinisignTestKey stranger;
    struct Case {
        const char* what;
        std::string signature;
        std::string error;
    };
    const Case cases[] = {
        {"signed by another key", stranger.sign_file(package),
         "Gói cập nhật không qua kiểm tra chữ ký: chữ ký của gói không hợp lệ"},
        {"signature of other bytes", key.sign_file("something else"),
         "Gói cập nhật không qua kiểm tra chữ ký: chữ ký của gói không hợp lệ"},
        {"no signature", "", "Gói cập nhật không qua kiểm tra chữ ký: chữ ký không đúng định dạng"},
    };
    for (const auto& c : cases) {
        offer("0.1.68", c.signature);
        auto updater = make();
        auto info = updater.check();
        ASSERT_TRUE(info) << c.what;
        try {
            updater.download(info->rid, {});
            ADD_FAILURE() << c.what << ": download passed";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.what;
        }
        try {
            updater.install(info->rid);
            ADD_FAILURE() << c.what << ": install passed";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "gói cập nhật chưa được tải và kiểm tra chữ ký") << c.what;
        }
        EXPECT_EQ(program(), "old program") << c.what;
    }
}

TEST_F(UpdaterTest, NothingNewerMeansNoUpdate) {
    offer("0.1.67", key.sign_file(package));
    EXPECT_FALSE(make().check());
    offer("0.1.9", key.sign_file(package));
    EXPECT_FALSE(make().check());
    service.set("/api/v1/updater/manifest", {204, ""});
    EXPECT_FALSE(make().check());
    service.set("/api/v1/updater/manifest", {500, "boom"});
    EXPECT_THROW(make().check(), std::runtime_error);
}

TEST(UpdateVersions, NumericPartsCompare) {
    EXPECT_TRUE(is_newer_version("0.1.68", "0.1.67"));
    EXPECT_TRUE(is_newer_version("0.2", "0.1.67"));
    EXPECT_TRUE(is_newer_version("v0.1.100", "0.1.67"));
    EXPECT_FALSE(is_newer_version("0.1.67", "0.1.67"));
    EXPECT_FALSE(is_newer_version("0.1.7", "0.1.67"));
    EXPECT_THROW(is_newer_version("latest", "0.1.67"), std::runtime_error);
}

}  // namespace
}  // namespace mervane::desktop
