// The add-on module routes against an https package server on loopback: what
// an install leaves on disk and in app_config, every hostile package and
// failed download (refused, nothing recorded, the previous folder as it was),
// the source check, the module id check and the owner check.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/statvfs.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "ops/modules/module_manager.hpp"
#include "platform/core/app_error.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/fake_package_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/zip_builder.hpp"

namespace mervane::handlers::module_ops_api {
namespace {

namespace fs = std::filesystem;
using test::ZipItem;
using Kind = test::ZipItem::Kind;

fs::path module_test_home() {
    std::random_device rd;
    auto p = fs::temp_directory_path() / ("mervane-module-test-" + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : md) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Every file below `dir` with its contents, paths relative and sorted.
std::map<std::string, std::string> tree_of(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(fs::symlink_status(dir))) return out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), dir).string();
        if (it->is_symlink())
            out[rel] = "<link>";
        else if (it->is_directory())
            out[rel + "/"] = "";
        else {
            std::ifstream f(it->path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(f), {});
        }
    }
    return out;
}

std::string install_body(const std::string& id, const std::string& url, std::optional<std::string> checksum = {}) {
    std::string b = R"({"module_id":")" + id + R"(","download_url":")" + url + "\"";
    if (checksum) b += R"(,"checksum":")" + *checksum + "\"";
    return b + "}";
}

std::string upper_hex(std::string hex) {
    for (char& c : hex)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return hex;
}

std::string message_of(const http::Response& r) { return test::str(test::parse(r), "message"); }

// A WARN line of exactly `text`, or `text` followed by the transfer library's
// own words in brackets.
bool warned(const test::LogCapture& log, const std::string& text) {
    for (const auto& e : log.entries())
        if (e.level == spdlog::level::warn &&
            (e.text == text || (e.text.starts_with(text + " (") && e.text.ends_with(")"))))
            return true;
    return false;
}

struct ModuleShop {
    explicit ModuleShop(const std::string& db) : api(db), home(module_test_home()) {
        env_home.emplace("HOME", home.string());
        env_data.emplace("MERVANE_DATA_DIR", (home / "data-elsewhere").string());
        api.add_user("own", "chu", std::nullopt, "matkhau1", "owner");
        api.add_user("adm", "quanly", std::nullopt, "matkhau1", "admin");
        owner_token = api.token_for("own", "chu", "owner");
        admin_token = api.token_for("adm", "quanly", "admin");
        modules::set_package_limits(limits());
    }
    // The default limits, trusting only this shop's package server.
    modules::PackageLimits limits() const {
        modules::PackageLimits l;
        l.trusted_roots_pem = pki.ca_pem;
        return l;
    }
    // Serves the package at `path` and gives its digest.
    std::string offer(const std::string& path, const std::string& package) {
        packages.serve(path, {200, package});
        return sha256_hex(package);
    }
    ~ModuleShop() {
        modules::set_package_limits({});
        env_home.reset();
        env_data.reset();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    http::Response install(const std::string& body, const std::string& token = {}) {
        return api.with_bearer("POST", "/api/modules/install", token.empty() ? owner_token : token, body);
    }
    http::Response uninstall(const std::string& id, const std::string& token = {}) {
        return api.with_bearer("POST", "/api/modules/uninstall", token.empty() ? owner_token : token,
                               R"({"module_id":")" + id + "\"}");
    }
    fs::path modules() const { return home / ".mervane" / "modules"; }
    std::optional<std::pair<std::string, std::int64_t>> row(const std::string& key) {
        auto r = api.pool->acquire().query_opt("SELECT value, updated_at FROM app_config WHERE key = $1", key);
        if (!r) return std::nullopt;
        return std::pair{r->get<std::string>(0), r->get<std::int64_t>(1)};
    }
    test::ApiFixture api;
    fs::path home;
    std::optional<test::ScopedEnv> env_home, env_data;
    std::string owner_token, admin_token;
    test::TestPki pki = test::make_test_pki();
    test::FakePackageServer packages{pki};
};

const std::string kOldPackage = test::build_zip({{"old.txt", "old version"}, {"keep/", "", Kind::Dir}});
const std::map<std::string, std::string> kOldTree = {{"old.txt", "old version"}, {"keep/", ""}};

TEST(ModuleRoutes, InstallUnpacksFollowsRedirectsAndRecordsOneInstant) {
    ModuleShop s("module_install");
    test::LogCapture log(logging::logger("mervane_desktop::server::module_manager"));
    const auto v1 = test::build_zip({{"a.txt", "A1"}, {"sub/", "", Kind::Dir}, {"sub/b.txt", "B1"}});
    s.packages.serve("/v1.mrvmod", {200, v1});
    s.packages.serve("/latest", {302, "", "/v1.mrvmod"});
    auto r = s.install(install_body("crm", s.packages.url("/latest"), sha256_hex(v1)));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"message":"Module 'crm' installed successfully"})");
    EXPECT_EQ(tree_of(s.modules()), (std::map<std::string, std::string>{
                                        {"crm/", ""}, {"crm/a.txt", "A1"}, {"crm/sub/", ""}, {"crm/sub/b.txt", "B1"}}));
    EXPECT_FALSE(fs::exists(s.home / "data-elsewhere"));
    auto flag = s.row("module_installed_crm");
    auto at = s.row("module_installed_at_crm");
    ASSERT_TRUE(flag && at);
    EXPECT_EQ(flag->first, "true");
    EXPECT_EQ(at->first, std::to_string(at->second));
    EXPECT_EQ(flag->second, at->second);
    EXPECT_TRUE(log.has(spdlog::level::info, "Installing module 'crm' from " + s.packages.url("/latest")));
    EXPECT_TRUE(log.has(spdlog::level::info, "Module 'crm' package extracted"));
    EXPECT_TRUE(log.has(spdlog::level::info, "Module 'crm' installed successfully"));

    // A new version replaces the folder whole: what it lacks is gone. The
    // digest counts in either letter case, with blanks around it.
    const auto v2 = s.offer("/v2.mrvmod", test::build_zip({{"a.txt", "A2"}}));
    r = s.install(install_body("crm", s.packages.url("/v2.mrvmod"), "  " + upper_hex(v2) + " "));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(tree_of(s.modules()), (std::map<std::string, std::string>{{"crm/", ""}, {"crm/a.txt", "A2"}}));

    // Uninstall removes the folder, keeps the install time.
    EXPECT_EQ(s.uninstall("crm").body, R"({"message":"Module 'crm' uninstalled"})");
    EXPECT_TRUE(tree_of(s.modules()).empty());
    EXPECT_EQ(s.row("module_installed_crm")->first, "false");
    EXPECT_TRUE(s.row("module_installed_at_crm"));
}

TEST(ModuleRoutes, HostilePackagesAreRefusedAndLeaveThePreviousFolderAsItWas) {
    ModuleShop s("module_hostile");
    auto limits = s.limits();
    limits.max_entries = 4;
    limits.max_unpacked_bytes = 1024 * 1024;
    modules::set_package_limits(limits);
    const auto old = s.offer("/old", kOldPackage);
    ASSERT_EQ(s.install(install_body("m", s.packages.url("/old"), old)).status, 200);
    ASSERT_EQ(tree_of(s.modules() / "m"), kOldTree);
    fs::create_directories(s.home / "outside");
    // The record of the earlier install, marked to show it is not rewritten.
    s.api.pool->acquire().exec("UPDATE app_config SET updated_at = 1 WHERE key LIKE 'module_installed%'");

    struct Case {
        std::string name;
        std::vector<ZipItem> items;
        std::string failure;  // the failure text after the step
    };
    const std::vector<Case> cases = {
        {"escape", {{"../escape.txt", "evil"}}, "Unsafe entry name in package: ../escape.txt"},
        {"parent", {{"fine.txt", "x"}, {"../x", "evil"}}, "Unsafe entry name in package: ../x"},
        {"absolute", {{"/abs", "evil"}}, "Unsafe entry name in package: /abs"},
        // The archive reader turns backslashes in names into slashes.
        {"drive", {{"C:\\x", "evil"}}, "Unsafe entry name in package: C:/x"},
        {"backslash parent", {{"a\\..\\..\\x", "evil"}}, "Unsafe entry name in package: a/../../x"},
        {"link to parent", {{"up", "", Kind::Symlink, ".."}}, "Link entry in package: up"},
        {"through a link",
         {{"link", "", Kind::Symlink, "../../outside"}, {"link/x", "evil"}},
         "Link entry in package: link"},
        {"zip bomb", {{"zeros.bin", std::string(4 * 1024 * 1024, '\0')}}, "Package unpacks to more than 1048576 bytes"},
        {"too many entries",
         {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}},
         "Package holds more than 4 entries"},
    };
    for (const auto& c : cases) {
        test::LogCapture log(logging::logger("mervane_desktop::server::module_manager"));
        const auto digest = s.offer("/hostile", test::build_zip(c.items));
        auto r = s.install(install_body("m", s.packages.url("/hostile"), digest));
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(message_of(r), "Không cài được module 'm' (lỗi khi giải nén): " + c.failure) << c.name;
        EXPECT_TRUE(log.has(spdlog::level::warn, "Không cài được module 'm' (lỗi khi giải nén): " + c.failure))
            << c.name;
        EXPECT_FALSE(log.mentions("installed successfully")) << c.name;
        EXPECT_EQ(tree_of(s.modules() / "m"), kOldTree) << c.name;
        EXPECT_TRUE(tree_of(s.home / "outside").empty()) << c.name;
        EXPECT_FALSE(fs::exists(s.home / ".mervane" / "x")) << c.name;
        EXPECT_FALSE(fs::exists(s.home / ".mervane" / "escape.txt")) << c.name;
        // No staging folder left behind.
        for (const auto& e : fs::directory_iterator(s.modules()))
            EXPECT_TRUE(e.path().filename() == "m" || e.path().filename() == "m.mrvmod.tmp") << c.name << e.path();
        EXPECT_EQ(s.row("module_installed_m"), std::pair(std::string("true"), std::int64_t{1})) << c.name;
        EXPECT_EQ(s.row("module_installed_at_m")->second, 1) << c.name;
    }
}

TEST(ModuleRoutes, AFailedDownloadOrChecksumIsRefusedNamingTheStep) {
    ModuleShop s("module_downloads");
    auto limits = s.limits();
    limits.max_download_bytes = 1024 * 1024;
    limits.low_speed_window = std::chrono::milliseconds(1000);
    modules::set_package_limits(limits);
    const auto old = s.offer("/old", kOldPackage);
    ASSERT_EQ(s.install(install_body("m", s.packages.url("/old"), old)).status, 200);
    s.api.pool->acquire().exec("UPDATE app_config SET updated_at = 1 WHERE key LIKE 'module_installed%'");

    const std::string good = test::build_zip({{"new.txt", "new"}});
    const std::string other = sha256_hex("another package");
    s.packages.serve("/good", {200, good});
    s.packages.serve("/text", {200, "this is not an archive"});
    s.packages.serve("/big", {200, std::string(2 * 1024 * 1024, 'z')});
    s.packages.serve("/slow", {200, std::string(4096, 'z'), "", true});
    s.packages.serve("/trickle", {200, std::string(4096, 'z'), "", false, true});
    s.packages.serve("/gone", {410, "gone"});
    s.packages.serve("/odd", {599, "odd"});
    s.packages.serve("/loop", {302, "", "/loop"});
    // A server whose certificate no trusted authority signed.
    test::FakePackageServer stranger(test::make_test_pki("Stranger authority"));
    stranger.serve("/good", {200, good});
    // A redirect away from https is not followed.
    test::FakePackageServer plain;
    plain.serve("/good", {200, good});
    s.packages.serve("/to-plain", {302, "", plain.url("/good")});
    struct Case {
        std::string url;
        std::string checksum;
        std::string failure;  // the whole text after "module 'm' ", or "…unpack" for any unpack failure
        bool package_file_stays = false;
    };
    // Each failure before an HTTP status names its cause in the answer; the
    // log line adds what the transfer library said.
    const std::string slow = "(lỗi khi tải về): Tải về quá chậm: dưới 1024 byte/giây trong 1 giây";
    const Case cases[] = {
        {s.packages.url("/missing"), other, "(lỗi khi tải về): Tải về thất bại: HTTP 404 Not Found"},
        {s.packages.url("/gone"), other, "(lỗi khi tải về): Tải về thất bại: HTTP 410 Gone"},
        {s.packages.url("/odd"), other, "(lỗi khi tải về): Tải về thất bại: HTTP 599 <unknown status code>"},
        {s.packages.url("/big"), other, "(lỗi khi tải về): Gói lớn hơn 1048576 byte"},
        {s.packages.url("/slow"), other, slow},
        {s.packages.url("/trickle"), other, slow},
        {s.packages.url("/loop"), other, "(lỗi khi tải về): Máy chủ gói chuyển hướng quá nhiều lần (quá 10 lần)"},
        {s.packages.url("/to-plain"), sha256_hex(good),
         "(lỗi khi tải về): Máy chủ gói chuyển hướng sang địa chỉ không phải https"},
        {stranger.url("/good"), sha256_hex(good),
         "(lỗi khi tải về): Chứng chỉ bảo mật của máy chủ gói không hợp lệ hoặc không được tin cậy"},
        {"https://127.0.0.1:1/nothing-listens", other, "(lỗi khi tải về): Không kết nối được tới máy chủ gói"},
        {"https://khong-co-may-nay.invalid/p.mrvmod", other,
         "(lỗi khi tải về): Không tìm thấy máy chủ gói: tên miền không phân giải được"},
        // A cause without a text of its own: the shop reads its number, the
        // log adds what the transfer library said.
        {"https://[khong-hop-le/p.mrvmod", other, "(lỗi khi tải về): Không tải được module (mã lỗi truyền tải 3)"},
        {s.packages.url("/good"), upper_hex(other),
         "(lỗi khi kiểm tra mã băm): Mã băm không khớp: cần " + other + ", nhận được " + sha256_hex(good)},
        {s.packages.url("/text"), sha256_hex("this is not an archive"), "…unpack", true},
    };
    for (const auto& c : cases) {
        test::LogCapture log(logging::logger("mervane_desktop::server::module_manager"));
        auto r = s.install(install_body("m", c.url, c.checksum));
        EXPECT_EQ(r.status, 400) << c.url;
        const std::string message = message_of(r);
        if (c.failure == "…unpack") {
            EXPECT_EQ(message.rfind("Không cài được module 'm' (lỗi khi giải nén): ", 0), 0u) << c.url << message;
        } else {
            EXPECT_EQ(message, "Không cài được module 'm' " + c.failure) << c.url;
            EXPECT_TRUE(warned(log, "Không cài được module 'm' " + c.failure)) << c.url;
        }
        EXPECT_FALSE(log.mentions("package extracted")) << c.url;
        EXPECT_EQ(tree_of(s.modules() / "m"), kOldTree) << c.url;
        EXPECT_EQ(fs::exists(s.modules() / "m.mrvmod.tmp"), c.package_file_stays) << c.url;
        EXPECT_EQ(s.row("module_installed_m"), std::pair(std::string("true"), std::int64_t{1})) << c.url;
        EXPECT_EQ(s.row("module_installed_at_m")->second, 1) << c.url;
    }
    EXPECT_EQ(stranger.requests(), 0);
    EXPECT_EQ(plain.requests(), 0);

    // A module never installed stays unrecorded and without a folder.
    auto r = s.install(install_body("fresh", s.packages.url("/missing"), other));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body,
              test::error_body("Không cài được module 'fresh' (lỗi khi tải về): Tải về thất bại: HTTP 404 Not Found"));
    EXPECT_EQ(s.api.count("SELECT count(*) FROM app_config WHERE key LIKE 'module_installed%fresh'"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.modules() / "fresh")));
}

// A package server that keeps sending, but too slowly to matter, ends the
// install by the minimum rate long before its body would be through; one
// fast enough for the rate but never done ends by the whole install's bound.
TEST(ModuleRoutes, ATricklingDownloadEndsByItsRateOrTheInstallsBound) {
    ModuleShop s("module_trickle");
    auto limits = s.limits();
    limits.low_speed_window = std::chrono::milliseconds(2000);
    modules::set_package_limits(limits);
    // Two bytes a second: ten minutes for the whole body.
    const std::string slow_body(1200, 'z');
    s.packages.serve("/trickle", {200, slow_body, "", false, true});
    const auto body = install_body("m", s.packages.url("/trickle"), sha256_hex(slow_body));
    const auto by_rate = s.install(body);
    EXPECT_EQ(by_rate.status, 400);
    EXPECT_EQ(message_of(by_rate),
              "Không cài được module 'm' (lỗi khi tải về): Tải về quá chậm: dưới 1024 byte/giây trong 2 giây");

    limits.low_speed_bytes = 1;
    limits.total_timeout = std::chrono::milliseconds(3000);
    modules::set_package_limits(limits);
    const auto bounded = s.install(body);
    EXPECT_EQ(bounded.status, 400);
    EXPECT_EQ(message_of(bounded), "Không cài được module 'm' (lỗi khi tải về): Quá thời gian tải về");
    EXPECT_FALSE(fs::exists(s.modules() / "m"));
    EXPECT_FALSE(fs::exists(s.modules() / "m.mrvmod.tmp"));
    EXPECT_FALSE(s.row("module_installed_m"));
}

// The bytes below `dir`, counted as the files are now.
std::uint64_t bytes_below(const fs::path& dir) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && !it->path().string().ends_with(".mrvmod.tmp")) total += it->file_size(ec);
    return total;
}

// Archives whose headers claim a few bytes and whose entries unpack to far
// more: two at once never hold more than one unpack limit on disk, and each
// is stopped and cleaned.
TEST(ModuleRoutes, TwoLyingBombsAtOnceUnpackOneAfterTheOther) {
    ModuleShop s("module_bombs");
    auto limits = s.limits();
    limits.max_unpacked_bytes = 24 * 1024 * 1024;
    modules::set_package_limits(limits);
    const auto bomb = test::build_zip({{"zeros.bin", std::string(64 * 1024 * 1024, '\0')}});
    const auto lying = test::zip_with_lying_sizes(bomb);
    const auto digest = s.offer("/bomb", lying);
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> peak{0};
    std::thread watcher([&] {
        while (!done) {
            peak = std::max<std::uint64_t>(peak, bytes_below(s.modules()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    http::Response a, b;
    std::thread ta([&] { a = s.install(install_body("bom1", s.packages.url("/bomb"), digest)); });
    std::thread tb([&] { b = s.install(install_body("bom2", s.packages.url("/bomb"), digest)); });
    ta.join();
    tb.join();
    done = true;
    watcher.join();
    for (const auto& [id, r] : {std::pair{"bom1", &a}, std::pair{"bom2", &b}}) {
        EXPECT_EQ(r->status, 400) << id;
        EXPECT_EQ(message_of(*r), "Không cài được module '" + std::string(id) +
                                      "' (lỗi khi giải nén): Package unpacks to more than 25165824 bytes")
            << id;
    }
    EXPECT_LE(peak.load(), limits.max_unpacked_bytes + 1024 * 1024);
    // Only the package files stay (the next install overwrites them).
    for (const auto& e : fs::directory_iterator(s.modules()))
        EXPECT_TRUE(e.path().string().ends_with(".mrvmod.tmp")) << e.path();
}

// An unpack that would leave the disk with less than its margin stops.
TEST(ModuleRoutes, AnUnpackThatWouldFillTheDiskStops) {
    ModuleShop s("module_disk");
    const auto old = s.offer("/old", kOldPackage);
    ASSERT_EQ(s.install(install_body("m", s.packages.url("/old"), old)).status, 200);
    struct statvfs v {};
    ASSERT_EQ(::statvfs(s.modules().c_str(), &v), 0);
    const std::uint64_t free = static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
    const std::string text = "Không cài được module 'm' (lỗi khi giải nén): Ổ đĩa không đủ chỗ trống: giải nén gói "
                             "sẽ để lại dưới ";
    // The sizes the headers claim, then what comes out whatever they claim.
    // Far more than the room left, so that other programs freeing space on
    // the disk meanwhile cannot make it fit.
    const auto honest = test::build_zip({{"zeros.bin", std::string(64 * 1024 * 1024, '\0')}});
    const std::pair<std::string, std::string> packages[] = {{"honest", honest},
                                                            {"lying", test::zip_with_lying_sizes(honest)}};
    for (const auto& [name, package] : packages) {
        auto limits = s.limits();
        // Room for a few MiB more than now: the claimed 100 bytes fit, the
        // real 64 MiB do not.
        limits.min_free_bytes = free > 6u * 1024 * 1024 ? free - 6u * 1024 * 1024 : 0;
        modules::set_package_limits(limits);
        const auto r = s.install(install_body("m", s.packages.url("/" + name), s.offer("/" + name, package)));
        EXPECT_EQ(r.status, 400) << name;
        EXPECT_EQ(message_of(r), text + std::to_string(limits.min_free_bytes / (1024 * 1024)) + " MB trống, đã dừng")
            << name;
        EXPECT_EQ(tree_of(s.modules() / "m"), kOldTree) << name;
        for (const auto& e : fs::directory_iterator(s.modules()))
            EXPECT_TRUE(e.path().filename() == "m" || e.path().filename() == "m.mrvmod.tmp") << name << e.path();
    }
}

// Only an https address and the package's digest are accepted, checked
// before anything is fetched.
TEST(ModuleRoutes, APackageNeedsAnHttpsAddressAndItsChecksum) {
    ModuleShop s("module_source");
    test::FakePackageServer plain;
    const std::string good = test::build_zip({{"new.txt", "new"}});
    plain.serve("/good", {200, good});
    const auto digest = s.offer("/good", good);
    const std::string url = s.packages.url("/good");
    const std::string need_https = "Địa chỉ tải gói module phải là địa chỉ https";
    const std::string need_sum = "Cần có mã băm SHA-256 của gói module: 64 chữ số thập lục phân";
    const std::string bad_sum = "Mã băm phải là mã SHA-256 của gói module: đúng 64 chữ số thập lục phân";
    struct Case {
        std::string body;
        std::string text;
    };
    const auto with = [](const std::string& u, const std::string& checksum_member) {
        return R"({"module_id":"m","download_url":")" + u + "\"" + checksum_member + "}";
    };
    const Case cases[] = {
        {with(plain.url("/good"), R"(,"checksum":")" + digest + "\""), need_https},
        {with("file:///etc/passwd", R"(,"checksum":")" + digest + "\""), need_https},
        {with("not a url", R"(,"checksum":")" + digest + "\""), need_https},
        {with("ftp://127.0.0.1/good", R"(,"checksum":")" + digest + "\""), need_https},
        {with(url, ""), need_sum},
        {with(url, R"(,"checksum":null)"), need_sum},
        {with(url, R"(,"checksum":"")"), need_sum},
        {with(url, R"(,"checksum":"   ")"), need_sum},
        {with(url, R"(,"checksum":")" + digest.substr(1) + "\""), bad_sum},
        {with(url, R"(,"checksum":")" + digest + "0\""), bad_sum},
        {with(url, R"(,"checksum":")" + std::string(64, 'g') + "\""), bad_sum},
        {with(url, R"(,"checksum":")" + digest.substr(0, 32) + " " + digest.substr(33) + "\""), bad_sum},
    };
    for (const auto& c : cases) {
        auto r = s.install(c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.body, test::error_body(c.text)) << c.body;
    }
    EXPECT_EQ(plain.requests(), 0);
    EXPECT_EQ(s.packages.requests(), 0);
    EXPECT_EQ(s.api.count("SELECT count(*) FROM app_config WHERE key LIKE 'module_%'"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.modules() / "m")));
    // The scheme in capitals is the same address.
    auto r = s.install(with("HTTPS" + url.substr(5), R"(,"checksum":")" + digest + "\""));
    EXPECT_EQ(r.status, 200) << r.body;
}

TEST(ModuleRoutes, UnusableModuleIdsAreRefusedAndTouchNothing) {
    ModuleShop s("module_ids");
    fs::create_directories(s.modules());
    std::ofstream(s.home / ".mervane" / "keep.txt") << "keep";
    s.packages.serve("/p", {200, kOldPackage});
    struct Case {
        const char* id;  // as written in the JSON body
        int status;
        std::string body;
        // Ids only a new install refuses: an older release may have
        // installed them, and their uninstall must go through.
        bool look_alike = false;
    };
    const std::string refused = test::error_body("Mã module không hợp lệ");
    // A NUL would cut the path the system sees ("..\0x" names the parent of
    // the modules folder): the body reader refuses it before the route runs.
    const std::string nul = "Failed to deserialize the JSON body into the target type: module_id: invalid value: ";
    const Case cases[] = {
        {"", 400, refused},
        {".", 400, refused},
        {"..", 400, refused},
        {"a/b", 400, refused},
        {"a\\b", 400, refused},
        {"c:d", 400, refused},
        {"a\\u0001b", 400, refused},
        {"a\\nb", 400, refused},
        {"a\\u007fb", 400, refused},
        {"..\\u0000x", 422, nul},
        {"x\\u0000", 422, nul},
        // Ids nobody could tell from another in a list of modules.
        {" ", 400, refused, true},
        {"   ", 400, refused, true},
        {"okmod ", 400, refused, true},
        {" okmod", 400, refused, true},
        {"\\u00a0", 400, refused, true},
        {"ok\\u00a0mod", 400, refused, true},
        {"\\u200b", 400, refused, true},
        {"ok\\u200bmod", 400, refused, true},
        {"okmod\\u200d", 400, refused, true},
        {"\\ufeffokmod", 400, refused, true},
        {"ok\\u202emod", 400, refused, true},
        {"ok\\u3000", 400, refused, true},
        {"ok\\u0085", 400, refused, true},
        {"\\u3164", 400, refused, true},
    };
    for (const auto& c : cases) {
        auto r = s.install(install_body(c.id, s.packages.url("/p")));
        EXPECT_EQ(r.status, c.status) << c.id;
        EXPECT_EQ(r.body.substr(0, c.body.size()), c.body) << c.id;
        r = s.uninstall(c.id);
        EXPECT_EQ(r.status, c.look_alike ? 200 : c.status) << c.id;
        if (!c.look_alike) {
            EXPECT_EQ(r.body.substr(0, c.body.size()), c.body) << c.id;
        }
    }
    EXPECT_EQ(s.packages.requests(), 0);
    EXPECT_TRUE(fs::exists(s.home / ".mervane" / "keep.txt"));
    EXPECT_TRUE(fs::exists(s.modules()));
    // Only the uninstalls of look-alike ids wrote, and only their "false" rows.
    EXPECT_EQ(s.api.count("SELECT count(*) FROM app_config WHERE key LIKE 'module_%' AND value <> 'false'"), 0);
    EXPECT_EQ(s.api.count("SELECT count(*) FROM app_config WHERE key LIKE 'module_installed_at_%'"), 0);
}

// A module an older release installed under an id a new install now refuses
// (a trailing blank, a zero-width space): its folder and its rows as that
// release left them, and the owner removes it like any other.
TEST(ModuleRoutes, AModuleInstalledUnderAnOlderLaxerIdIsStillUninstalled) {
    ModuleShop s("module_old_ids");
    for (const std::string id : {"abc ", "ok\u200bmod"}) {
        SCOPED_TRACE(id);
        fs::create_directories(s.modules() / id / "keep");
        std::ofstream(s.modules() / id / "old.txt") << "old version";
        s.api.pool->acquire().exec(
            "INSERT INTO app_config (key, value, updated_at) VALUES ($1, 'true', 7), ($2, '7', 7)",
            "module_installed_" + id, "module_installed_at_" + id);
        const auto r =
            s.api.with_bearer("POST", "/api/modules/uninstall", s.owner_token, R"({"module_id":")" + id + "\"}");
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, R"({"message":"Module ')" + id + R"(' uninstalled"})");
        EXPECT_FALSE(fs::exists(fs::symlink_status(s.modules() / id)));
        EXPECT_EQ(s.row("module_installed_" + id)->first, "false");
        EXPECT_EQ(s.row("module_installed_at_" + id), std::pair(std::string("7"), std::int64_t{7}));
    }
    EXPECT_EQ(tree_of(s.modules()), (std::map<std::string, std::string>{}));
}

// The check itself, behind the body reader: a NUL or any other control
// character is refused like a path separator.
TEST(ModuleLog, PackageAddressLosesItsSecretsBeforeTheLog) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://pkg.example/m/crm.zip", "https://pkg.example/m/crm.zip"},
        {"https://user:secret@pkg.example/m/crm.zip", "https://pkg.example/m/crm.zip"},
        {"https://pkg.example/m/crm.zip?token=abc&x=1", "https://pkg.example/m/crm.zip?…"},
        {"https://u:p@pkg.example:8443?sig=1#frag", "https://pkg.example:8443?…"},
        {"https://pkg.example/a@b/crm.zip", "https://pkg.example/a@b/crm.zip"},
        {"not a url", "not a url"},
    };
    for (const auto& [given, logged] : cases) EXPECT_EQ(modules::url_for_log(given), logged) << given;
}

TEST(ModuleIdCheck, RefusesWhatCouldLeaveTheModulesFolder) {
    struct Case {
        std::string id;
        bool unsafe;  // refused by both checks; else only a new install's
    };
    const Case refused[] = {{"", true},
                            {".", true},
                            {"..", true},
                            {"a/b", true},
                            {"a\\b", true},
                            {"c:", true},
                            {std::string("..\0x", 4), true},
                            {std::string("x\0", 2), true},
                            {"\t", true},
                            {"a\x1f", true},
                            {"a\x7f", true},
                            {"okmod ", false},
                            {"\u00a0", false},
                            {"ok\u200bmod", false},
                            {"ok\u2060", false},
                            {"\U000E0041ok", false},
                            {"ok\xff", false},           // not UTF-8
                            {"ok\xc0\xafmod", false},    // an overlong slash
                            {"ok\xed\xa0\x80", false}};  // a surrogate
    const auto refuses = [](void (*check)(std::string_view), const std::string& id) {
        try {
            check(id);
            return false;
        } catch (const mervane::core::AppError& e) {
            EXPECT_EQ(e.message(), "Mã module không hợp lệ");
            return true;
        }
    };
    for (const auto& c : refused) {
        EXPECT_TRUE(refuses(modules::check_new_module_id, c.id)) << c.id;
        EXPECT_EQ(refuses(modules::check_module_id, c.id), c.unsafe) << c.id;
    }
    for (const std::string id : {"crm", "...", "a..b", ".hidden", "Hóa-đơn_2", "ok mod", "模块", "emoji😀"}) {
        EXPECT_FALSE(refuses(modules::check_new_module_id, id)) << id;
        EXPECT_FALSE(refuses(modules::check_module_id, id)) << id;
    }
}

TEST(ModuleRoutes, OnlyTheStoredOwnerManagesModules) {
    ModuleShop s("module_owner");
    const auto digest = s.offer("/p", kOldPackage);
    ASSERT_EQ(s.install(install_body("m", s.packages.url("/p"), digest)).status, 200);
    s.api.add_user("sal", "banhang", std::nullopt, "matkhau1", "sales");
    // Signed in but not the owner: refused, not unauthenticated, so the
    // interface keeps the session.
    const std::string refused = test::error_body("Only owner can manage modules");
    // An admin, an admin whose token claims owner, a sales clerk, and an owner
    // handed down to admin whose older token still says owner.
    const std::vector<std::string> tokens = {s.admin_token, s.api.token_for("adm", "quanly", "owner"),
                                             s.api.token_for("sal", "banhang", "sales"),
                                             s.api.token_for("sal", "banhang", "owner")};
    for (const auto& token : tokens) {
        auto r = s.install(install_body("m", s.packages.url("/p"), digest), token);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, refused);
        r = s.uninstall("m", token);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, refused);
    }
    s.api.pool->acquire().exec("UPDATE local_users SET role = 'admin' WHERE id = 'own'");
    for (const auto& r : {s.uninstall("m"), s.install(install_body("m", s.packages.url("/p"), digest))}) {
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, refused);
    }
    EXPECT_EQ(tree_of(s.modules() / "m"), kOldTree);
    EXPECT_EQ(s.row("module_installed_m")->first, "true");
    EXPECT_EQ(s.packages.requests(), 1);
}

// Two owners' devices installing one module at the same moment: each
// install unpacks and swaps in its own package whole, one after the other.
TEST(ModuleRoutes, TwoInstallsOfOneIdNeverMixTheirPackages) {
    ModuleShop s("module_concurrent");
    std::vector<ZipItem> a, b;
    for (int i = 0; i < 150; ++i) {
        a.emplace_back("f" + std::to_string(i), "A");
        b.emplace_back("f" + std::to_string(i), "B");
    }
    const std::map<std::string, std::string> digests = {{"/a", s.offer("/a", test::build_zip(a))},
                                                        {"/b", s.offer("/b", test::build_zip(b))}};
    test::LogCapture log(logging::logger("mervane_desktop::server::module_manager"));
    auto run = [&](const std::string& path) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(s.install(install_body("m", s.packages.url(path), digests.at(path))).status, 200);
    };
    std::thread ta(run, "/a"), tb(run, "/b");
    ta.join();
    tb.join();
    EXPECT_FALSE(log.mentions("Không cài được"));
    const auto tree = tree_of(s.modules() / "m");
    ASSERT_EQ(tree.size(), 150u);
    const std::string first = tree.begin()->second;
    for (const auto& [name, content] : tree) EXPECT_EQ(content, first) << name;
    for (const auto& e : fs::directory_iterator(s.modules())) EXPECT_EQ(e.path().filename(), "m");
}

// Removal removes links as links: what they point at stays.
TEST(ModuleRoutes, UninstallNeverFollowsLinks) {
    ModuleShop s("module_links");
    const auto outside = s.home / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "precious.txt") << "keep";
    fs::create_directories(s.modules() / "inner");
    fs::create_directory_symlink(outside, s.modules() / "inner" / "escape");
    fs::create_directory_symlink(outside, s.modules() / "whole");
    for (const char* id : {"inner", "whole"}) {
        EXPECT_EQ(s.uninstall(id).status, 200) << id;
        EXPECT_FALSE(fs::exists(fs::symlink_status(s.modules() / id))) << id;
    }
    EXPECT_EQ(tree_of(outside), (std::map<std::string, std::string>{{"precious.txt", "keep"}}));
}

TEST(ModuleRoutes, UninstallingANeverInstalledModuleRecordsIt) {
    ModuleShop s("module_never");
    auto r = s.uninstall("ghost");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"message":"Module 'ghost' uninstalled"})");
    EXPECT_EQ(s.row("module_installed_ghost")->first, "false");
    EXPECT_FALSE(s.row("module_installed_at_ghost"));
    EXPECT_TRUE(fs::exists(s.modules()));
}

}  // namespace
}  // namespace mervane::handlers::module_ops_api
