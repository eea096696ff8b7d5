#pragma once
// How far start-up has got, for the window's start screen. One process-wide
// value: written by the server start and the database start-up, read by the
// window command that the splash polls.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace mervane::app {

struct BootStatus {
    uint8_t percent = 0;
    std::string message;
};

// The status behind a lock; the program has one (below), tests make their own.
class BootProgress {
public:
    void set(uint8_t percent, std::string_view message);
    BootStatus get() const;
    std::string json() const;

private:
    mutable std::mutex mutex_;
    BootStatus status_{0, "Đang chuẩn bị…"};
};

// The process-wide value.
BootProgress& process_boot_progress();

// Stores the stage in the process-wide value and logs "boot {}%: {}"; never fails.
void set_boot_progress(uint8_t percent, std::string_view message);
// [percent, message]; before any stage: 0 and "Đang chuẩn bị…".
BootStatus boot_progress();
// The status as the window command answers it: [45,"Khởi động Postgres…"].
std::string boot_progress_json();

}  // namespace mervane::app
