#include "platform/http/static_files.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace mervane::http {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";
constexpr std::string_view kApi404 = R"({"error":"Không tìm thấy API","message":"Không tìm thấy API"})";

EmbeddedFile file(std::string_view path, std::string_view content) {
    EmbeddedFile f;
    f.path = path;
    f.content = content;
    return f;
}

// Byte order: upper case sorts before lower case, so "README.txt" comes first
// and "assets/Logo" before "assets/index"; a look-up that compared any other
// way would miss them.
const std::vector<EmbeddedFile>& fake_table() {
    static const std::vector<EmbeddedFile> t = {
        file("README.txt", "readme"),
        file("assets/Logo-AB12.svg", "<svg/>"),
        file("assets/index-D8NpuIQw.css", "body{}"),
        file("assets/index-Q1w2.js", "run()"),
        file("favicon.svg", "<svg>icon</svg>"),
        file("index.html", "<html>app</html>"),
        file("sub dir/t\xE1\xBB\x87p.txt", "viet"),
    };
    return t;
}

const EmbeddedFile& in_table(const std::vector<EmbeddedFile>& t, std::string_view path) {
    for (auto& f : t)
        if (f.path == path) return f;
    throw std::logic_error("no such fixture file");
}

Headers headers_of(const Response& r) {
    Headers h;
    for (auto& x : r.headers) h.emplace_back(x.name, x.value);
    return h;
}

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self' http://127.0.0.1:*; object-src 'none'; base-uri 'self'; form-action 'self'; "
    "frame-ancestors 'none'";

// The answer is `path`'s bytes, borrowed from the table, with exactly these
// headers; a page (and only a page) also carries the content policy.
void expect_file(const Response& r, const std::vector<EmbeddedFile>& t, std::string_view path, std::string_view type,
                 std::string_view cache) {
    const EmbeddedFile& f = in_table(t, path);
    EXPECT_EQ(r.status, 200);
    Headers want{{"content-type", std::string(type)}, {"cache-control", std::string(cache)}};
    if (type == "text/html") want.emplace_back("content-security-policy", kPolicy);
    EXPECT_EQ(headers_of(r), want);
    ASSERT_TRUE(r.static_body.has_value());
    EXPECT_EQ(r.static_body->data(), f.content.data()) << "body must borrow the embedded bytes";
    EXPECT_EQ(r.body_view(), f.content);
    EXPECT_TRUE(r.body.empty());
}

TEST(StaticFiles, FakeTableIsInByteOrder) {
    auto& t = fake_table();
    for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1].path, t[i].path);
}

TEST(StaticFiles, ContentTypeByExtension) {
    struct Case {
        std::string_view path, type;
    };
    const Case cases[] = {
        {"index.html", "text/html"},
        {"page.htm", "text/html"},
        {"assets/a.js", "text/javascript"},
        {"assets/a.mjs", "application/javascript"},
        {"assets/a.css", "text/css"},
        {"a.json", "application/json"},
        {"assets/a.js.map", "text/plain"},
        {"robots.txt", "text/plain"},
        {"favicon.svg", "image/svg+xml"},
        {"favicon.ico", "image/x-icon"},
        {"a.png", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"assets/f.woff", "application/font-woff"},
        {"assets/f.woff2", "font/woff2"},
        {"assets/f.ttf", "font/ttf"},
        {"a.wasm", "application/wasm"},
        {"site.webmanifest", "application/manifest+json"},
        {"INDEX.HTML", "text/html"},  // letter case of the extension is ignored
        {"assets/A.Css", "text/css"},
        {"LICENSE", "application/octet-stream"},    // no dot
        {".htaccess", "application/octet-stream"},  // only a leading dot
        {"assets/.hidden", "application/octet-stream"},
        {"..", "application/octet-stream"},
        {"assets/..", "application/octet-stream"},
        {"..css", "text/css"},                       // not only a leading dot
        {"name.", "application/octet-stream"},       // empty extension
        {"a.css/file", "application/octet-stream"},  // a dot in a folder name does not count
        {"a.unknownext", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(StaticFiles, AssetLookUpIsExactBytes) {
    auto& t = fake_table();
    expect_file(*serve_embedded_asset("index.html", t), t, "index.html", "text/html", "no-cache");
    expect_file(*serve_embedded_asset("README.txt", t), t, "README.txt", "text/plain", "no-cache");
    expect_file(*serve_embedded_asset("assets/Logo-AB12.svg", t), t, "assets/Logo-AB12.svg", "image/svg+xml",
                kImmutable);
    // "\" becomes "/" for the look-up only; the caching rule reads the path as given.
    expect_file(*serve_embedded_asset("assets\\index-D8NpuIQw.css", t), t, "assets/index-D8NpuIQw.css", "text/css",
                "no-cache");
    for (std::string_view miss : {"", "/index.html", "Index.html", "index.html ", "readme.txt", "assets/",
                                  "assets/./index-Q1w2.js", "sub%20dir/t%E1%BB%87p.txt", "zzz"})
        EXPECT_FALSE(serve_embedded_asset(miss, t).has_value()) << miss;
}

TEST(StaticFiles, FallbackAnswers) {
    auto& t = fake_table();
    struct Case {
        std::string_view target;
        std::string_view file;  // "" = the JSON 404 for API paths
        std::string_view type;
        std::string_view cache;
    };
    const Case cases[] = {
        {"/", "index.html", "text/html", "no-cache"},
        {"//", "index.html", "text/html", "no-cache"},
        {"", "index.html", "text/html", "no-cache"},
        {"/?next=/sales", "index.html", "text/html", "no-cache"},
        {"/index.html", "index.html", "text/html", "no-cache"},
        {"/assets/index-D8NpuIQw.css", "assets/index-D8NpuIQw.css", "text/css", kImmutable},
        {"/assets/index-Q1w2.js?v=3", "assets/index-Q1w2.js", "text/javascript", kImmutable},
        {"/assets/Logo-AB12.svg", "assets/Logo-AB12.svg", "image/svg+xml", kImmutable},
        {"/favicon.svg", "favicon.svg", "image/svg+xml", "no-cache"},
        {"///favicon.svg", "favicon.svg", "image/svg+xml", "no-cache"},
        {"/README.txt", "README.txt", "text/plain", "no-cache"},
        {"/sub dir/t\xE1\xBB\x87p.txt", "sub dir/t\xE1\xBB\x87p.txt", "text/plain", "no-cache"},
        // Page routes and anything not in the table get the interface.
        {"/sales/123", "index.html", "text/html", "no-cache"},
        {"/reports/pnl?from=2024-01-01", "index.html", "text/html", "no-cache"},
        {"/assets/missing.js", "index.html", "text/html", "no-cache"},
        {"/readme.txt", "index.html", "text/html", "no-cache"},
        {"/ASSETS/INDEX-D8NPUIQW.CSS", "index.html", "text/html", "no-cache"},
        {"/assets/index-D8NpuIQw%2Ecss", "index.html", "text/html", "no-cache"},
        {"/sub%20dir/t%E1%BB%87p.txt", "index.html", "text/html", "no-cache"},
        {"/assets/../favicon.svg", "index.html", "text/html", "no-cache"},
        {"/./favicon.svg", "index.html", "text/html", "no-cache"},
        {"/apix", "index.html", "text/html", "no-cache"},
        {"/apis/x", "index.html", "text/html", "no-cache"},
        {"/API", "index.html", "text/html", "no-cache"},
        {"/API/health", "index.html", "text/html", "no-cache"},
        {"//api/x", "index.html", "text/html", "no-cache"},
        // Absolute-form targets are judged by their path.
        {"http://192.168.1.5:44000/favicon.svg", "favicon.svg", "image/svg+xml", "no-cache"},
        {"http://192.168.1.5:44000", "index.html", "text/html", "no-cache"},
        {"http://192.168.1.5:44000/api/x", "", "", ""},
        {"/api", "", "", ""},
        {"/api/", "", "", ""},
        {"/api/unknown-route", "", "", ""},
        {"/api/health/", "", "", ""},
        {"/api?x=1", "", "", ""},
        {"/api/?", "", "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.target));
        Response r = static_fallback(c.target, t);
        if (c.file.empty()) {
            EXPECT_EQ(r.status, 404);
            EXPECT_EQ(headers_of(r), (Headers{{"content-type", "application/json"}}));
            EXPECT_EQ(r.body_view(), kApi404);
        } else {
            expect_file(r, t, c.file, c.type, c.cache);
        }
    }
}

TEST(StaticFiles, WithoutIndexHtmlThePlainNotFound) {
    const std::vector<EmbeddedFile> t = {file("assets/a.css", "x"), file("favicon.svg", "icon")};
    for (std::string_view target : {"/", "/sales", "/assets/missing.css"}) {
        Response r = static_fallback(target, t);
        EXPECT_EQ(r.status, 404) << target;
        EXPECT_TRUE(r.headers.empty()) << target;
        EXPECT_EQ(r.body_view(), "404 Not Found") << target;
        EXPECT_EQ(r.body_view().size(), 13u);
    }
    expect_file(static_fallback("/favicon.svg", t), t, "favicon.svg", "image/svg+xml", "no-cache");
    EXPECT_EQ(static_fallback("/api/x", t).body_view(), kApi404);
    EXPECT_EQ(static_fallback("/", {}).status, 404);
}

// The table built from the interface folder: index.html answers page routes,
// and every file in it is reachable under its own path with a type a browser
// will run (an octet-stream script or style sheet is refused by browsers).
TEST(StaticFiles, RealEmbeddedTable) {
    auto& t = embedded_files();
    const EmbeddedFile& index = in_table(t, "index.html");
    for (std::string_view target : {"/", "/sales/123"}) {
        Response r = static_fallback(target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), "text/html");
        EXPECT_EQ(r.header("cache-control"), "no-cache");
        EXPECT_EQ(r.header("content-security-policy"), kPolicy);
        EXPECT_EQ(r.body_view().data(), index.content.data());
    }
    for (auto& f : t) {
        SCOPED_TRACE(std::string(f.path));
        Response r = static_fallback("/" + std::string(f.path));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body_view().data(), f.content.data());
        EXPECT_NE(r.header("content-type"), "application/octet-stream");
        EXPECT_EQ(r.header("cache-control"), f.path.starts_with("assets/") ? kImmutable : "no-cache");
    }
}

// The built page must load under its own policy: every script is a file
// (the policy refuses inline code, inline handlers and inline style sheets),
// and nothing is loaded from another origin.
TEST(StaticFiles, BuiltPageHasNothingThePolicyRefuses) {
    std::string page(in_table(embedded_files(), "index.html").content);
    for (char& c : page) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t scripts = 0;
    for (size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
        ++scripts;
        std::string tag = page.substr(at, page.find('>', at) - at);
        EXPECT_NE(tag.find(" src=\"/"), std::string::npos) << "inline or foreign script: " << tag;
        EXPECT_EQ(page.compare(page.find('>', at) + 1, 9, "</script>"), 0) << "script with a body: " << tag;
    }
    EXPECT_GE(scripts, 1u);
    for (std::string_view refused : {"<style", " style=", " onload=", " onerror=", " onclick=", "javascript:",
                                     "src=\"http", "href=\"http", "src=\"//", "href=\"//"})
        EXPECT_EQ(page.find(refused), std::string::npos) << refused;
}

// The window's scheme sends no headers, so the page repeats the policy in a
// meta tag; it must be the header's policy (less frame-ancestors, which a meta
// tag cannot carry), or the window and the browser would run under different rules.
TEST(StaticFiles, PagePolicyMatchesTheHeader) {
    std::string_view page = in_table(embedded_files(), "index.html").content;
    auto meta = page.find("http-equiv=\"Content-Security-Policy\"");
    ASSERT_NE(meta, std::string_view::npos);
    auto start = page.find("content=\"", meta) + 9;
    std::string_view in_page = page.substr(start, page.find('"', start) - start);
    EXPECT_EQ(std::string(in_page) + "; frame-ancestors 'none'", kPolicy);
}

}  // namespace
}  // namespace mervane::http
