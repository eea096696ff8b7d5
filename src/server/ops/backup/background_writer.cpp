#include "ops/backup/background_writer.hpp"

#include <algorithm>
#include <utility>

namespace mervane::backup {
namespace {

// Small pieces (a pipe read) are gathered up to this size before the writer
// takes them: one hand-over between the threads per piece, not per read.
constexpr std::size_t kPieceBytes = 256 * 1024;

}  // namespace

BackgroundWriter::BackgroundWriter(Write write, std::size_t max_waiting_bytes,
                                   const std::optional<std::filesystem::path>& spill_dir)
    : write_(std::move(write)), max_waiting_(max_waiting_bytes), thread_([this] { run(); }) {
    if (spill_dir) {
        std::lock_guard lock(mutex_);
        spill_.emplace(*spill_dir);
    }
}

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
    // must not wait for ever. Nothing goes into the queue while older bytes
    // wait in the spill file.
    auto queue_takes = [&] { return spilled() == 0 && (waiting_ == 0 || waiting_ + bytes.size() <= max_waiting_); };
    if (failure_) std::rethrow_exception(failure_);
    if (bytes.empty()) return;
    if (!queue_takes() && spill_ && spill_->append(bytes)) {
        lock.unlock();
        changed_.notify_all();
        return;
    }
    changed_.wait(lock, [&] { return failure_ || queue_takes(); });
    if (failure_) std::rethrow_exception(failure_);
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
    changed_.wait(lock, [&] { return failure_ || (waiting_ == 0 && spilled() == 0); });
    if (failure_) std::rethrow_exception(failure_);
}

void BackgroundWriter::run() {
    for (;;) {
        std::string piece;
        bool from_spill = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty() || spilled() > 0; });
            if (stopping_) return;
            if (!queue_.empty()) {
                piece = std::move(queue_.front());
                queue_.pop_front();
            } else {
                // Only this thread takes from the file: its front stays put
                // while it is read with the lock let go.
                from_spill = true;
                piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(spilled(), kPieceBytes)));
            }
        }
        try {
            if (from_spill) spill_->read_front(piece.data(), piece.size());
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
            if (from_spill)
                spill_->consumed(piece.size());
            else
                waiting_ -= piece.size();
        }
        changed_.notify_all();
    }
}

}  // namespace mervane::backup
