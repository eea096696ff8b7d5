/*
 * Keeps a percentage and its message as one pair behind a mutex; readers copy the pair and format
 * the JSON after the lock is released. The free functions work on one process-wide instance.
 */
#include "app/boot_progress.hpp"

#include <mutex>

#include "platform/core/json_text.hpp"
#include "platform/logging/log.hpp"

namespace mervane::app {
void BootProgress::set(uint8_t percent, std::string_view message) {
    // A percent above 100 is stored as 100, so 130 reads back as 100.
    std::lock_guard lock(mutex_);
    status_.percent = percent > 100 ? 100 : percent;
    status_.message.assign(message);
}

BootStatus BootProgress::get() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string BootProgress::json() const {
    // One copy keeps percent and message from the same set().
    auto st = get();
    std::string out = "[" + std::to_string(st.percent) + ",";
    core::append_json_string(out, st.message);
    out += "]";
    return out;
}

BootProgress& process_boot_progress() {
    static BootProgress p;
    return p;
}

void set_boot_progress(uint8_t percent, std::string_view message) {
    process_boot_progress().set(percent, message);
    static auto log = logging::logger("mervane_desktop::server");
    log->info("boot {}%: {}", percent, message);
}

BootStatus boot_progress() { return process_boot_progress().get(); }

std::string boot_progress_json() { return process_boot_progress().json(); }

}  // namespace mervane::app
