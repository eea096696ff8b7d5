#pragma once
// A byte stream handed to a slow consumer (the archive's compression) on a
// thread of its own, so that whoever produces it (the reader of pg_dump's
// pipe) goes on while the consumer works. What waits in memory is bounded
// by `max_waiting_bytes`; beyond it the bytes wait in a spill file when a
// folder for one is given (see SpillFile), else the producer waits.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ops/backup/spill_file.hpp"

namespace mervane::backup {

class BackgroundWriter {
public:
    using Write = std::function<void(std::string_view)>;
    // `write` gets the bytes in order, in pieces of any size, on the thread
    // this starts. Its first failure stops the thread: nothing more is written.
    // `spill_dir`, when given, is where bytes beyond the bound wait.
    BackgroundWriter(Write write, std::size_t max_waiting_bytes,
                     const std::optional<std::filesystem::path>& spill_dir = std::nullopt);
    // Stops the thread; bytes still queued are dropped.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues a copy of `bytes`, waiting while the queue is full and the spill
    // file (if any) takes no more. Throws the writer's failure, as it was
    // thrown, once it has failed.
    void push(std::string_view bytes);
    // Returns when everything pushed has been written; throws the writer's failure.
    void finish();

private:
    void run();
    std::uint64_t spilled() const { return spill_ ? spill_->pending() : 0; }

    Write write_;
    std::size_t max_waiting_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::size_t waiting_ = 0;  // bytes queued or being written
    // Bytes that found the queue full; all of them come after the queue's.
    std::optional<SpillFile> spill_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace mervane::backup
