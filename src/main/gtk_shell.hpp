#pragma once
// The desktop shell on GTK 3 and WebKitGTK: one window with the interface
// served from the compiled-in table through app://, the page bridge
// (window.__MERVANE__.invoke(name, args) -> Promise), events to the page, GTK
// file dialogs, printing and the update hand-over on close.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser_opener.hpp"
#include "platform/http/embedded_files.hpp"
#include "shell_config.hpp"

// GTK's and WebKit's own names for their types, declared without their headers.
typedef struct _GtkWidget GtkWidget;          // NOLINT(bugprone-reserved-identifier)
typedef struct _WebKitWebView WebKitWebView;  // NOLINT(bugprone-reserved-identifier)

namespace mervane::desktop {

class Updater;
class UpdateHandover;

// The parts of the program the shell calls; tests supply their own.
struct ShellParts {
    std::function<std::string()> boot_progress_json;
    std::function<std::optional<std::string>()> reset_local_db;
    std::shared_ptr<ProcessLauncher> launcher;
    std::shared_ptr<Updater> updater;  // none: no update address
    std::function<void(int code)> exit_process;
    std::function<void()> restart_process;
};

// The script injected into the window's top frame: the bridge, which also
// tells the page the server's port and the update service's origin. Only the
// program's own pages get it; each message carries `frame_key`, which only
// this script knows, so that a frame posting to the handler itself is refused.
std::string bridge_script(const ShellConfig& config, const std::string& frame_key);

class GtkShell {
public:
    // gtk_init must have run. `assets` outlives the shell.
    GtkShell(ShellConfig config, const std::vector<http::EmbeddedFile>& assets, ShellParts parts);
    ~GtkShell();
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Creates and shows the main window on `page` of the table (main thread).
    void open_main_window(const std::string& page = "index.html");
    // Shows, restores and focuses the main window; any thread.
    void raise_main_window();
    // Runs the event loop until the main window is gone.
    void run();

    GtkWidget* window() const;
    WebKitWebView* web_view() const;
    UpdateHandover& handover();
    // Delivers an event to the page's listeners; false when no page can get it.
    bool emit(const std::string& event, const std::string& payload_json);

    struct Impl;

private:
    // Shared with command threads still answering when the shell goes.
    std::shared_ptr<Impl> impl_;
};

}  // namespace mervane::desktop
