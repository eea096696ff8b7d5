#include "shell_config.hpp"

namespace mervane::desktop {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool blank(const char* s) {
    if (!s) return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

}  // namespace

std::string platform_id() { return std::string(platform_target) + "-" + std::string(platform_arch); }

ShellConfig make_shell_config(const char* update_url) {
    ShellConfig c;
    c.version = MERVANE_APP_VERSION;
    c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
    if (!blank(update_url)) c.updater.endpoint = update_url;
    c.updater.pubkey_base64 = MERVANE_UPDATE_PUBKEY;
    return c;
}

std::string manifest_url(std::string_view endpoint, std::string_view current_version) {
    std::string url(endpoint);
    replace_all(url, "{{target}}", platform_target);
    replace_all(url, "{{arch}}", platform_arch);
    replace_all(url, "{{current_version}}", current_version);
    return url;
}

}  // namespace mervane::desktop
