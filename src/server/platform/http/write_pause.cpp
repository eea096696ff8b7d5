/*
 * Counts running writes and open pauses under one mutex shared by the whole process. A write
 * enters only while no pause is open, and its token lowers the count when the last copy goes.
 * Construct a WritePause before calling drain, so that the count it waits on can only fall.
 */
#include "platform/http/write_pause.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace mervane::http {
namespace {

struct WriteGateState {
    std::mutex mutex;
    std::condition_variable left;  // a write ended
    std::size_t running = 0;
    std::size_t pauses = 0;
};

WriteGateState& write_gate() {
    static WriteGateState gate;
    return gate;
}

}  // namespace

std::shared_ptr<void> enter_write() {
    auto& g = write_gate();
    {
        std::lock_guard lk(g.mutex);
        // Checked and counted under one lock, so a write is either refused or already visible to
        // drain once the pause is open.
        if (g.pauses > 0) return nullptr;
        ++g.running;
    }
    // The deleter gives the place back; the pointer itself means nothing.
    return std::shared_ptr<void>(&g, [](WriteGateState* gate) {
        {
            std::lock_guard lk(gate->mutex);
            --gate->running;
        }
        gate->left.notify_all();
    });
}

std::size_t writes_under_way() {
    auto& g = write_gate();
    std::lock_guard lk(g.mutex);
    return g.running;
}

WritePause::WritePause() {
    auto& g = write_gate();
    std::lock_guard lk(g.mutex);
    ++g.pauses;
}

WritePause::~WritePause() {
    auto& g = write_gate();
    std::lock_guard lk(g.mutex);
    --g.pauses;
}

bool WritePause::drain(std::chrono::milliseconds wait) {
    auto& g = write_gate();
    std::unique_lock lk(g.mutex);
    return g.left.wait_for(lk, wait, [&] { return g.running == 0; });
}

}  // namespace mervane::http
