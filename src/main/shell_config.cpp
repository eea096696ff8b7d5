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

std::string update_service_origin(std::string_view endpoint) {
    size_t scheme_end = endpoint.find("://");
    if (scheme_end == std::string_view::npos) return {};
    std::string scheme(endpoint.substr(0, scheme_end));
    for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (scheme != "http" && scheme != "https") return {};
    std::string_view rest = endpoint.substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // A user name or password in the address is never handed to the page.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty() || authority.front() == ':') return {};
    for (char c : authority)
        if (c == ' ' || c == '\\' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ';' || c == ',') return {};
    return scheme + "://" + std::string(authority);
}

bool window_fits(Size inner, Size work_area) {
    return inner.width + window_frame_allowance.width <= work_area.width &&
           inner.height + window_frame_allowance.height <= work_area.height;
}

}  // namespace mervane::desktop
