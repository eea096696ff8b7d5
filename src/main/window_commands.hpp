#pragma once
// The window commands the interface invokes through the page bridge: names,
// arguments and answers, with every platform part behind DesktopHost so that
// tests drive the dispatch with fakes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::desktop {

class FileGrants;
class UpdateHandover;
class Updater;

// A command's answer: JSON text on success, the rejection text otherwise.
struct CommandResult {
    bool ok = true;
    std::string value = "null";
    std::string error;

    static CommandResult json(std::string v) { return {true, std::move(v), {}}; }
    static CommandResult reject(std::string e) { return {false, "null", std::move(e)}; }
};

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogRequest {
    std::string title;
    std::optional<std::string> default_path;
    std::vector<DialogFilter> filters;
    bool multiple = false;
    bool directory = false;
};

// What only the platform can do; each call may block the calling thread until done.
class DesktopHost {
public:
    virtual ~DesktopHost() = default;
    virtual std::string boot_progress_json() = 0;
    virtual std::optional<std::string> open_browser(const std::string& url) = 0;
    virtual std::optional<std::string> print_page() = 0;
    virtual std::optional<std::string> reset_local_db() = 0;
    // The chosen paths; empty when the user cancelled.
    virtual std::vector<std::filesystem::path> open_dialog(const DialogRequest& request) = 0;
    virtual std::optional<std::filesystem::path> save_dialog(const DialogRequest& request) = 0;
    virtual void message_dialog(const std::string& title, const std::string& message, const std::string& kind) = 0;
    virtual void exit_process(int code) = 0;
    virtual void restart_process() = 0;
    // Delivers an event to every listener of the page; false when it cannot.
    virtual bool emit(const std::string& event, const std::string& payload_json) = 0;
};

struct CommandContext {
    DesktopHost& host;
    UpdateHandover& handover;
    FileGrants& grants;
    Updater* updater = nullptr;  // none: no update address configured
    std::string version;
    std::string platform_id;
};

// Runs the command `name` with its JSON-object arguments (text). Unknown
// names, bad JSON and missing or ill-typed arguments are rejected with the
// shell's texts before any command body runs.
CommandResult dispatch_command(CommandContext& ctx, std::string_view name, std::string_view args_json);

}  // namespace mervane::desktop
