/*
 * Runs the updater end to end with the real curl fetcher against a small HTTP server on the
 * loopback address, using key pairs made for the test. A test publishes a manifest and package
 * with offer, builds an Updater from settings, then goes through check, download and install and
 * looks at the program file in a temporary directory. The server records each request, so a test
 * can also show that an address was never asked for. The address and version rules are tested
 * directly at the end, without the server.
 */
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
#include <stdexcept>

#include "tests/support/minisign_test_key.hpp"

namespace mervane::desktop {
namespace {

namespace fs = std::filesystem;

// A loopback HTTP server answering fixed bodies by path.
class FakeUpdateService {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string location{};  // sent as a Location header when set
    };
    FakeUpdateService() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one; getsockname then reads it back
        // for url.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 8);
        // Started last, once the socket listens and every member the thread uses is built.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeUpdateService() {
        // Set before the socket is shut down: the shutdown wakes a blocked accept, and the loop
        // then ends by the failed accept or by this flag. The join keeps the members alive until
        // the thread is done with them.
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
    // Returns a copy, since the server thread may append while the test reads.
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
            // The headers may arrive in pieces, so reading goes on to the blank line that ends
            // them. A GET has no body to read after it.
            while (req.find("\r\n\r\n") == std::string::npos) {
                auto n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, n);
            }
            auto sp = req.find(' ');
            // Takes the text between the first two spaces: in "GET /pkg HTTP/1.1" they stand at 3
            // and 8, which gives the 4 characters "/pkg".
            std::string target = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
            // The answer for any path that was not set.
            Answer a{404, "no"};
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(target);
                // Answers are found without the query, while the recorded request keeps it, so
                // tests can check the parameters sent.
                auto path = target.substr(0, target.find('?'));
                if (answers_.count(path)) a = answers_[path];
            }
            // One request per connection: the socket is closed after the answer, and the header
            // tells curl not to reuse it.
            std::string head = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
            if (!a.location.empty()) head += "Location: " + a.location + "\r\n";
            // A 204 answer has no body, so it carries no length either.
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

// Gives each test its own server, key and a program file with known old content, so a replaced
// file shows by its text.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("mervane-updater-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        target = dir / "mervane";
        std::ofstream(target) << "old program";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Publishes the same package bytes whatever the arguments say; version and signature are taken
    // as given so that tests can make them disagree. Calling it again replaces the earlier offer.
    void offer(const std::string& version, const std::string& signature, std::string package_url = {}) {
        service.set("/pkg", {200, package});
        if (package_url.empty()) package_url = service.url("/pkg");
        // The signature text has several lines, so it goes into the JSON as base64, which check
        // decodes.
        std::string manifest = R"({"version":")" + version +
                               R"(","notes":"Sửa lỗi","pub_date":"2026-12-01T00:00:00Z","url":")" + package_url +
                               R"(","signature":")" + base64_encode(signature) + R"("})";
        service.set("/api/v1/updater/manifest", {200, manifest});
    }
    UpdaterSettings settings() {
        return {service.url("/api/v1/updater/manifest?platform=linux-x86_64&current=0.1.67"), key.public_key_base64(),
                "0.1.67", target};
    }
    Updater make() { return Updater(settings(), std::make_shared<CurlFetcher>()); }
    // The download's refusal text; empty when it passed.
    std::string download_refusal(Updater& updater, uint32_t rid) {
        try {
            updater.download(rid, {});
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }
    std::string program() {
        std::ifstream in(target);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::MinisignTestKey key;
    FakeUpdateService service;
    fs::path dir, target;
    // 100000 + 11 = 100011 bytes, more than curl hands over in one piece by default, so the chunk
    // callback runs several times.
    const std::string package = std::string(100000, 'p') + "new program";
};

TEST_F(UpdaterTest, ASignedNewerPackageDownloadsWithProgressAndInstallsOverTheProgram) {
    offer("0.1.68", key.sign_release(package, "0.1.68"));
    auto updater = make();
    auto info = updater.check();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "0.1.68");
    EXPECT_EQ(info->current_version, "0.1.67");
    EXPECT_EQ(service.requests().front(), "/api/v1/updater/manifest?platform=linux-x86_64&current=0.1.67");

    std::vector<std::string> events;
    updater.download(info->rid, [&](const std::string& e) { events.push_back(e); });
    // Started, at least one Progress and Finished; the number of Progress messages depends on how
    // the data arrives.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), R"({"event":"Started","data":{"contentLength":100011}})");
    EXPECT_EQ(events.back(), R"({"event":"Finished"})");
    // Downloading alone must leave the program file untouched.
    EXPECT_EQ(program(), "old program");
    updater.install(info->rid);
    EXPECT_EQ(program(), package);
    // Exactly 0755, which install sets itself because a newly written file would not be
    // executable.
    EXPECT_TRUE(fs::status(target).permissions() ==
                (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                 fs::perms::others_exec));
}

// The manifest announces 0.1.68 each time. A signature that does not verify leaves that unsigned
// version standing, so check still offers the update and the refusal has to come from download.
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
        // The refused download stored no package, so install must fail too, with the error for a
        // package not yet verified.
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
    // Compared as numbers 9 is below 67; compared as text "0.1.9" would look newer.
    offer("0.1.9", key.sign_file(package));
    EXPECT_FALSE(make().check());
    service.set("/api/v1/updater/manifest", {204, ""});
    EXPECT_FALSE(make().check());
    // Unlike 204, a server error is reported and not taken as "nothing newer".
    service.set("/api/v1/updater/manifest", {500, "boom"});
    EXPECT_THROW(make().check(), std::runtime_error);
}

TEST_F(UpdaterTest, TheSignedVersionDecidesSoAnOlderSignedBuildIsNeverInstalled) {
    // The signature is genuine and fits the package; only its signed version is older than the
    // running 0.1.67.
    std::string old_signature = key.sign_release(package, "0.1.50");
    std::string forged = old_signature;
    // Both texts are 14 characters long, so only the version digits change. The trusted comment is
    // itself signed, so this edit breaks its signature while the one over the package still holds.
    forged.replace(forged.find("version:0.1.50"), 14, "version:0.1.99");
    struct Case {
        const char* what;
        std::string manifest_version;
        std::string signature;
        // Whether check returns an update. The forged comment is still offered, because an
        // unverified comment is ignored and the manifest's 0.1.99 counts; download then refuses
        // it.
        bool offered;
        std::string refusal;  // of the download; empty: it passes
    };
    const Case cases[] = {
        {"an older signed build announced as new", "0.1.99", old_signature, false, ""},
        {"the running version signed again", "0.1.68", key.sign_release(package, "0.1.67"), false, ""},
        {"the trusted comment changed to a newer version", "0.1.99", forged, true,
         "Gói cập nhật không qua kiểm tra chữ ký: chú thích tin cậy của chữ ký không hợp lệ"},
        {"a signature that names no version", "0.1.68", key.sign_file(package), true,
         "Gói cập nhật không ghi phiên bản trong chữ ký — không cài"},
        {"the signed version is shown, not the manifest's", "0.1.99", key.sign_release(package, "0.1.70"), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        offer(c.manifest_version, c.signature);
        auto updater = make();
        auto info = updater.check();
        ASSERT_EQ(info.has_value(), c.offered);
        // Without an offer there is no rid to download.
        if (!info) continue;
        EXPECT_EQ(download_refusal(updater, info->rid), c.refusal);
        // The one case that passes was announced as 0.1.99 but signed as 0.1.70, and the signed
        // version must be the one shown.
        if (c.refusal.empty())
            EXPECT_EQ(info->version, "0.1.70");
        else
            EXPECT_THROW(updater.install(info->rid), std::runtime_error);
    }
    // Holds for the passing case as well, since that one is downloaded but not installed.
    EXPECT_EQ(program(), "old program");
}

TEST_F(UpdaterTest, OnlyHttpsOrThisPcAndBoundedDownloads) {
    // A manifest over plain http elsewhere is not even asked for.
    auto s = settings();
    s.manifest_url = "http://updates.example.vn/api/v1/updater/manifest";
    Updater plain(s, std::make_shared<CurlFetcher>());
    try {
        plain.check();
        ADD_FAILURE() << "an http manifest was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "địa chỉ cập nhật phải dùng https: http://updates.example.vn/api/v1/updater/manifest");
    }
    // An empty list shows that the address was refused before any request went out.
    EXPECT_TRUE(service.requests().empty());

    // A package over plain http elsewhere.
    offer("0.1.68", key.sign_release(package, "0.1.68"), "http://updates.example.vn/pkg");
    try {
        make().check();
        ADD_FAILURE() << "an http package was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "địa chỉ gói cập nhật phải dùng https: http://updates.example.vn/pkg");
    }

    // A redirect from this PC's service to plain http is not followed.
    offer("0.1.68", key.sign_release(package, "0.1.68"));
    // The first address is allowed as plain http to this PC, but a redirect must lead to https
    // even when it stays on this PC.
    service.set("/pkg", {302, "", service.url("/elsewhere")});
    // The right package waits there, so following the redirect would make the download pass and
    // the test fail.
    service.set("/elsewhere", {200, package});
    {
        auto updater = make();
        auto info = updater.check();
        ASSERT_TRUE(info);
        // The text comes from curl, so the test asks only that there is one.
        EXPECT_NE(download_refusal(updater, info->rid), "");
        for (auto& r : service.requests()) EXPECT_NE(r, "/elsewhere");
    }

    // A package larger than the bound stops the download.
    offer("0.1.68", key.sign_release(package, "0.1.68"));
    auto small = settings();
    // Only the package bound shrinks, so the manifest still loads. The package is 100011 bytes,
    // and the bound of 1000 appears as 1 MiB in the message because it is rounded up.
    small.package_limits.max_bytes = 1000;
    Updater bounded(small, std::make_shared<CurlFetcher>());
    auto info = bounded.check();
    ASSERT_TRUE(info);
    EXPECT_EQ(download_refusal(bounded, info->rid), "tệp tải về lớn hơn giới hạn 1 MiB");
    EXPECT_EQ(program(), "old program");
}

TEST(UpdateAddresses, HttpsOrPlainHttpToThisPcOnly) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The refused http addresses include hosts that merely begin like a loopback address: a longer
    // name, a user name before an @, and a last part above 255.
    const Case cases[] = {
        {"https://updates.example.vn/m", true},
        {"HTTPS://updates.example.vn/m", true},
        {"http://127.0.0.1:8080/m", true},
        {"http://127.1.2.3/m", true},
        {"http://localhost:9/m", true},
        {"http://[::1]:9/m", true},
        {"http://updates.example.vn/m", false},
        {"http://127.0.0.1.example.vn/m", false},
        {"http://127.0.0.1@example.vn/m", false},
        {"http://127.0.0.256/m", false},
        {"ftp://updates.example.vn/m", false},
        {"file:///etc/passwd", false},
        {"https://", false},
    };
    for (auto& c : cases) EXPECT_EQ(is_allowed_update_url(c.url), c.allowed) << c.url;
}

TEST(UpdateVersions, NumericPartsCompare) {
    EXPECT_TRUE(is_newer_version("0.1.68", "0.1.67"));
    // The missing third part counts as 0, and the second part decides: 2 against 1.
    EXPECT_TRUE(is_newer_version("0.2", "0.1.67"));
    EXPECT_TRUE(is_newer_version("v0.1.100", "0.1.67"));
    EXPECT_FALSE(is_newer_version("0.1.67", "0.1.67"));
    // 7 is below 67 as a number, though it would sort after it as text.
    EXPECT_FALSE(is_newer_version("0.1.7", "0.1.67"));
    // "latest" has no leading digit, so it is an error and not simply an older version.
    EXPECT_THROW(is_newer_version("latest", "0.1.67"), std::runtime_error);
}

}  // namespace
}  // namespace mervane::desktop
