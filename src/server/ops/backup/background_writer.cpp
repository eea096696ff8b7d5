#include "ops/backup/background_writer.hpp"

#include <algorithm>
#include <utility>

namespace mervane::backup {
namespace {

// Small pieces (a pipe read) are gathered up to this size before the writer
// takes them: one hand-over between the threads per piece, not per read.
constexpr std::size_t kPieceBytes = 256 * 1024;

}  // namespace

BackgroundWriter::BackgroundWriter(Write write, std::size_t max_waiting_bytes)
    : write_(std::move(write)), max_waiting_(max_waiting_bytes), thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundWriter::push(std::string_view bytes) {
    std::unique_lock lock(mutex_);
    // An empty queue takes a piece of any size: a piece larger than the bound
    // must not wait for ever.
    changed_.wait(lock, [&] { return failure_ || waiting_ == 0 || waiting_ + bytes.size() <= max_waiting_; });
    if (failure_) std::rethrow_exception(failure_);
    if (bytes.empty()) return;
    // Every queued piece is still untaken (the writer removes a piece before
    // writing it), so the last one may grow.
    if (!queue_.empty() && queue_.back().size() < kPieceBytes) {
        queue_.back().append(bytes);
    } else {
        std::string piece;
        piece.reserve(std::max(kPieceBytes, bytes.size()));
        piece.append(bytes);
        queue_.push_back(std::move(piece));
    }
    waiting_ += bytes.size();
    lock.unlock();
    changed_.notify_all();
}

void BackgroundWriter::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || waiting_ == 0; });
    if (failure_) std::rethrow_exception(failure_);
}

void BackgroundWriter::run() {
    for (;;) {
        std::string piece;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            piece = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            write_(piece);
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
                queue_.clear();
                waiting_ = 0;
            }
            changed_.notify_all();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            waiting_ -= piece.size();
        }
        changed_.notify_all();
    }
}

}  // namespace mervane::backup
