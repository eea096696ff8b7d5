/*
 * Checks the fallback order of the window's asset lookup against a small table, from exact files
 * down to the single page, and the content type that goes with each answer.
 */
#include "window_assets.hpp"

#include <gtest/gtest.h>

namespace mervane::desktop {
namespace {

TEST(WindowAssets, EveryInterfaceRouteLoadsTheSinglePage) {
    // Sorted by path, like the generated table.
    const std::vector<http::EmbeddedFile> table = {
        {"assets/index-1.js", {}, {}, {}, "js"}, {"docs/index.html", {}, {}, {}, "docs"},
        {"favicon.svg", {}, {}, {}, "svg"},      {"help.html", {}, {}, {}, "help"},
        {"index.html", {}, {}, {}, "page"},
    };
    struct Case {
        const char* path;
        const char* content;
        const char* type;
    };
    // "/docs" misses as docs and docs.html before docs/index.html matches. A missing asset gets
    // the page as well, not an empty answer.
    const Case cases[] = {
        {"/", "page", "text/html"},
        {"/index.html", "page", "text/html"},
        {"/assets/index-1.js", "js", "text/javascript"},
        {"/favicon.svg", "svg", "image/svg+xml"},
        {"/help", "help", "text/html"},
        {"/docs", "docs", "text/html"},
        {"/reports/pnl", "page", "text/html"},
        {"/assets/missing-2.js", "page", "text/html"},
        {"/customers/", "page", "text/html"},
    };
    for (const auto& c : cases) {
        auto asset = resolve_window_asset(c.path, table);
        ASSERT_TRUE(asset) << c.path;
        EXPECT_EQ(asset->content, c.content) << c.path;
        // Only the start is compared, so a type may carry a suffix such as a charset.
        EXPECT_EQ(asset->content_type.substr(0, std::string_view(c.type).size()), c.type) << c.path;
    }
    // Without index.html even the last candidate misses.
    EXPECT_FALSE(resolve_window_asset("/x", std::vector<http::EmbeddedFile>{}));
}

}  // namespace
}  // namespace mervane::desktop
