#pragma once
// The interface files as the window's app:// scheme answers them: the same
// compiled-in table the HTTP server serves, with the single page answering
// every interface route.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/http/embedded_files.hpp"

namespace mervane::desktop {

struct WindowAsset {
    std::string_view content;  // borrowed from the table
    std::string_view content_type;
};

// Looks `path` up (a leading "/" is ignored) unchanged, then with ".html",
// then with "/index.html", and finally answers "index.html"; nothing only when
// the table has no index.html either.
std::optional<WindowAsset> resolve_window_asset(std::string_view path, const std::vector<http::EmbeddedFile>& table);

}  // namespace mervane::desktop
