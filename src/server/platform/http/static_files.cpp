#include "platform/http/static_files.hpp"

#include <algorithm>
#include <string>

namespace mervane::http {
namespace {

struct TypeRow {
    std::string_view ext;  // lower case
    std::string_view type;
};

// First type of the usual extension registry, without a charset. html, js,
// css, svg, woff and woff2 cover everything the interface build emits; the
// rest is there for files someone drops into the build folder by hand.
constexpr TypeRow kTypes[] = {
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"eot", "application/vnd.ms-fontobject"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"map", "text/plain"},
    {"mjs", "application/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "application/font-woff"},
    {"woff2", "font/woff2"},
    {"xml", "text/xml"},
    {"zip", "application/zip"},
};

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kAssetsPrefix = "assets/";
// Files under assets/ carry a content hash in their names, so a browser may
// keep them for a year; everything else (index.html above all) must be
// revalidated or a new release would never reach the browser.
constexpr std::string_view kImmutableCache = "public, max-age=31536000, immutable";
constexpr std::string_view kNoCache = "no-cache";
constexpr std::string_view kApiNotFoundJson = R"({"error":"Không tìm thấy API","message":"Không tìm thấy API"})";
constexpr std::string_view kPlainNotFound = "404 Not Found";

// "" when the last component has no extension: no dot, only a leading dot
// (".htaccess"), or the component "..".
std::string_view extension_of(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (path == "..") return {};
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return path.substr(dot + 1);
}

// The path part of a request target. An absolute-form target
// ("http://host/x?y") keeps only its path; the query never counts.
std::string_view path_of_target(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    if (!path.empty() && path.front() != '/') {
        auto sep = path.find("://");
        bool scheme = sep != std::string_view::npos && sep > 0 &&
                      std::all_of(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(sep), [](unsigned char c) {
                          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '+' || c == '-' || c == '.';
                      });
        if (scheme) {
            std::string_view rest = path.substr(sep + 3);
            auto slash = rest.find('/');
            path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        }
    }
    return path.empty() ? std::string_view("/") : path;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    std::string_view ext = extension_of(path);
    if (ext.empty()) return kOctetStream;
    for (const TypeRow& row : kTypes)
        if (iequals(row.ext, ext)) return row.type;
    return kOctetStream;
}

std::optional<Response> serve_embedded_asset(std::string_view rel_path) {
    return serve_embedded_asset(rel_path, embedded_files());
}

std::optional<Response> serve_embedded_asset(std::string_view rel_path, const std::vector<EmbeddedFile>& table) {
    // Exact byte match only: no case folding, no percent-decoding, no "."/".."
    // resolution. A look-up can therefore never leave the table.
    std::string normalised;
    std::string_view key = rel_path;
    if (rel_path.find('\\') != std::string_view::npos) {
        normalised.assign(rel_path);
        std::replace(normalised.begin(), normalised.end(), '\\', '/');
        key = normalised;
    }
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const EmbeddedFile& f, std::string_view k) { return f.path < k; });
    if (it == table.end() || it->path != key) return std::nullopt;

    Response r;
    r.status = 200;
    std::string_view type = content_type_for(rel_path);
    r.headers.push_back({"content-type", std::string(type)});
    r.headers.push_back(
        {"cache-control", std::string(rel_path.starts_with(kAssetsPrefix) ? kImmutableCache : kNoCache)});
    // Sent as a header, not as a meta tag: frame-ancestors is ignored in a meta
    // tag, and the header also covers a page that something else injected.
    if (type == "text/html") r.headers.push_back({"content-security-policy", std::string(kContentSecurityPolicy)});
    r.static_body = it->content;
    return r;
}

Response static_fallback(std::string_view target) { return static_fallback(target, embedded_files()); }

Response static_fallback(std::string_view target, const std::vector<EmbeddedFile>& table) {
    std::string_view path = path_of_target(target);
    // "/apis" and "/API" are page routes, not API paths.
    if (path == "/api" || path.starts_with("/api/")) return json_text_response(404, std::string(kApiNotFoundJson));

    std::string_view rel = path.substr(std::min(path.find_first_not_of('/'), path.size()));
    if (!rel.empty())
        if (auto file = serve_embedded_asset(rel, table)) return std::move(*file);
    // Unknown files and page routes (/sales, /reports/pnl) get the interface,
    // which then routes on the client.
    if (auto index = serve_embedded_asset("index.html", table)) return std::move(*index);

    Response r;
    r.status = 404;
    r.static_body = kPlainNotFound;
    return r;
}

}  // namespace mervane::http
