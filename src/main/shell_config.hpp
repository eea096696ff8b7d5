#pragma once
// What the desktop shell is built with: the application's identity, the one
// window, the updater's settings. Nothing of it is read from disk at run time;
// only the update address comes from the installation's environment.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::desktop {

struct WindowConfig {
    std::string label = "main";
    std::string page = "index.html";
    std::string title = "Mervane";
    int width = 1280, height = 800;
    int min_width = 1024, min_height = 600;
};

struct UpdaterConfig {
    // The manifest address with {{target}}, {{arch}} and {{current_version}}
    // placeholders; empty: the program never looks for updates.
    std::string endpoint;
    // The minisign public-key file (two lines), as standard base64 text.
    std::string pubkey_base64;
};

struct ShellConfig {
    std::string product_name = "Mervane";
    std::string version;
    std::string description = "Mervane Desktop - Self-hosted Business Management";
    std::string package_name = "mervane-desktop";
    std::string identifier = "vn.mervane.app";
    WindowConfig window;
    std::vector<std::string> icons;
    UpdaterConfig updater;
};

inline constexpr std::string_view platform_target = "linux";
inline constexpr std::string_view platform_arch = "x86_64";
// The platform id the interface sends to the update service.
std::string platform_id();

// The configuration of this build; the update endpoint from `update_url`
// (MERVANE_UPDATE_URL), none when it is unset or blank.
ShellConfig make_shell_config(const char* update_url);

// Replaces the three placeholders literally; nothing else in the address changes.
std::string manifest_url(std::string_view endpoint, std::string_view current_version);

}  // namespace mervane::desktop
