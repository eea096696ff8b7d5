/*
 * Answers a window path from the embedded table by trying up to four keys in order, so that a
 * route without a file of its own ends at the single page.
 */
#include "window_assets.hpp"

#include <algorithm>
#include <string>

#include "platform/http/static_files.hpp"

namespace mervane::desktop {
namespace {

// Needs `table` sorted by path. The search stops at the first entry not below `path`, so equality
// is still checked.
const http::EmbeddedFile* find(const std::vector<http::EmbeddedFile>& table, std::string_view path) {
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const http::EmbeddedFile& f, std::string_view p) { return f.path < p; });
    if (it != table.end() && it->path == path) return &*it;
    return nullptr;
}

}  // namespace

std::optional<WindowAsset> resolve_window_asset(std::string_view path, const std::vector<http::EmbeddedFile>& table) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string p(path);
    // "docs" tries docs, docs.html, docs/index.html, then index.html.
    const std::string candidates[] = {p, p + ".html", p.empty() ? std::string("index.html") : p + "/index.html",
                                      "index.html"};
    for (const auto& c : candidates) {
        if (const auto* f = find(table, c)) return WindowAsset{f->content, http::content_type_for(f->path)};
    }
    return std::nullopt;
}

}  // namespace mervane::desktop
