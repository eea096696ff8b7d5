#pragma once
// One window per data directory: the first copy holds <data>/window.lock and
// listens on <data>/window.sock; a later copy finds the lock taken, asks the
// first over the socket to raise its window ("raise\n", answered "ok\n") and
// ends. The server's own instance lock (app.lock) is a second, independent guard.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace mervane::desktop {

class SingleInstance {
public:
    // Nothing when another copy holds the lock. `on_raise` runs on the
    // listener's thread for each raise request.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& data_dir, std::function<void()> on_raise);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    SingleInstance() = default;
    void serve();

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::filesystem::path socket_path_;
    std::function<void()> on_raise_;
    std::thread thread_;
};

// Asks the copy holding the lock to raise its window, once; true when it
// answered within `patience`. Connecting is tried again meanwhile: the first
// copy may be between the lock and the listen. The patience is long because a
// busy machine may keep the first copy's listener waiting for seconds.
bool ask_running_copy_to_raise(const std::filesystem::path& data_dir,
                               std::chrono::milliseconds patience = std::chrono::seconds(30));

}  // namespace mervane::desktop
