#include "page_policy.hpp"

#include <random>

#include "browser_opener.hpp"

namespace mervane::desktop {

bool is_own_page(std::string_view uri) {
    constexpr std::string_view own = "app://localhost";
    if (!has_prefix_ci(uri, own)) return false;
    // "app://localhost.evil" or "app://localhost:80@x" is another host.
    return uri.size() == own.size() || uri[own.size()] == '/' || uri[own.size()] == '?' || uri[own.size()] == '#';
}

Navigation decide_navigation(std::string_view uri) {
    if (is_own_page(uri) || uri == "about:blank" || uri == "about:srcdoc") return Navigation::follow;
    if (has_prefix_ci(uri, "http://") || has_prefix_ci(uri, "https://"))
        return check_browser_url(uri) ? Navigation::refuse : Navigation::to_browser;
    return Navigation::refuse;
}

bool command_from_own_page(std::string_view view_uri, std::string_view sent_key, std::string_view frame_key) {
    if (frame_key.empty() || sent_key.size() != frame_key.size() || !is_own_page(view_uri)) return false;
    // Compared in full whatever differs first: the time tells nothing of the key.
    unsigned char diff = 0;
    for (size_t i = 0; i < frame_key.size(); ++i) diff |= static_cast<unsigned char>(sent_key[i] ^ frame_key[i]);
    return diff == 0;
}

std::string new_frame_key() {
    std::random_device rd;
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 8; ++i) {
        auto v = rd();
        for (int j = 0; j < 8; ++j, v >>= 4) key += digits[v & 15];
    }
    return key;
}

}  // namespace mervane::desktop
