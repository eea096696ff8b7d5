#pragma once
// Closing the window while a downloaded update waits: the first close is held
// back while the interface installs the update; at most one hand-over per
// process, however many windows or close requests there are.
#include <atomic>

namespace mervane::desktop {

enum class CloseAction {
    close,      // let the window close as usual
    hand_over,  // cancel the close, emit the exit event, destroy after 30 s
};

class UpdateHandover {
public:
    void set_pending(bool pending) { pending_.store(pending); }
    bool pending() const { return pending_.load(); }
    bool started() const { return exit_started_.load(); }
    // Called for each close request of any window.
    CloseAction on_close_request() {
        if (!pending_.load()) return CloseAction::close;
        if (exit_started_.exchange(true)) return CloseAction::close;
        return CloseAction::hand_over;
    }

private:
    std::atomic<bool> pending_{false};
    std::atomic<bool> exit_started_{false};
};

inline constexpr const char* install_update_on_exit_event = "mervane://install-update-on-exit";
inline constexpr int delayed_close_seconds = 30;

}  // namespace mervane::desktop
