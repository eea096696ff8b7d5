#pragma once
// What the desktop shell is built with: the application's identity, the one
// window, the updater's settings. Nothing of it is read from disk at run time;
// only the update address comes from the installation's environment.
#include <cstdint>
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
    // The port the program's own server listens on; the page in the window
    // reaches the API there (it is handed to the page through the bridge).
    uint16_t http_port = 44000;
    // This run's secret between the window and its own server: the window's
    // requests carry it, so the server tells them from any other program on
    // this PC (which shares the window's address, never its memory).
    std::string window_key;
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

// The scheme, host and port of the update address ("https://host:8443"), which
// also answers the interface's critical-update question; empty when the
// address is not an http or https address with a host.
std::string update_service_origin(std::string_view endpoint);

// Whether a window of `inner` size plus its title bar and frame fits in the
// screen's work area; when it does not the window opens maximised instead.
struct Size {
    int width = 0, height = 0;
};
bool window_fits(Size inner, Size work_area);
inline constexpr Size window_frame_allowance{16, 48};

}  // namespace mervane::desktop
