#pragma once
// A byte stream handed to a slow consumer (the archive's compression) on a
// thread of its own, so that whoever produces it (the reader of pg_dump's
// pipe) goes on while the consumer works. What waits in between is bounded:
// the producer waits only once `max_waiting_bytes` are queued.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace mervane::backup {

class BackgroundWriter {
public:
    using Write = std::function<void(std::string_view)>;
    // `write` gets the bytes in order, in pieces of any size, on the thread
    // this starts. Its first failure stops the thread: nothing more is written.
    BackgroundWriter(Write write, std::size_t max_waiting_bytes);
    // Stops the thread; bytes still queued are dropped.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues a copy of `bytes`, waiting while the queue is full. Throws the
    // writer's failure, as it was thrown, once it has failed.
    void push(std::string_view bytes);
    // Returns when everything pushed has been written; throws the writer's failure.
    void finish();

private:
    void run();

    Write write_;
    std::size_t max_waiting_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::size_t waiting_ = 0;  // bytes queued or being written
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace mervane::backup
