#pragma once
// The data directory (cluster, password and port files, backups, pictures) and
// the lock that keeps two running copies of the program off one cluster.
#include <filesystem>

namespace mervane::pg {

// MERVANE_DATA_DIR when set and not blank, else ~/.mervane; created (with its
// parents) when missing. Reads the environment afresh at each call.
std::filesystem::path resolve_data_dir();

// An exclusive lock on <data>/app.lock, held while this object lives. The
// operating system drops it when the process ends, however it ends.
class InstanceLock {
public:
    InstanceLock() = default;
    explicit InstanceLock(int fd) noexcept : fd_(fd) {}
    InstanceLock(InstanceLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&& o) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    bool held() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Fails at once (never waits) with the second-instance message when another
// process holds the lock, or with "Không mở được file khoá <path>" (cause: the
// open error) when the file cannot be opened.
InstanceLock acquire_instance_lock(const std::filesystem::path& data_dir);

// Keeps the lock until the process ends: a start-up that failed after taking it
// still keeps other copies away while this one's window shows the failure.
void hold_for_process_life(InstanceLock lock);

}  // namespace mervane::pg
