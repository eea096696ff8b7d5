#include "ops/backup/spill_file.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace mervane::backup {
namespace {

// The free space is looked at again after this much more has been spilled:
// often enough that a filling disk is noticed long before it is full.
constexpr std::uint64_t kRoomCheckBytes = 64ull << 20;

// The part already read goes back to the disk in steps of this size, so the
// file holds about what is still pending, never the whole dump.
constexpr std::uint64_t kReleaseBytes = 16ull << 20;

bool write_all_at(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

SpillFile::SpillFile(std::filesystem::path dir) : dir_(std::move(dir)) {}

SpillFile::~SpillFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool SpillFile::has_room_for(std::uint64_t more) {
    if (end_ + more <= next_room_check_) return true;
    struct statvfs disk {};
    if (::fstatvfs(fd_, &disk) != 0) return false;
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    const std::uint64_t tenth = static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize / 10;
    next_room_check_ = end_ + more + kRoomCheckBytes;
    // Room for this piece and for the next step until the next look.
    return free_bytes >= std::max(kSpillFreeFloorBytes, tenth) + kRoomCheckBytes + more;
}

bool SpillFile::append(std::string_view bytes) {
    if (refused_) return false;
    if (fd_ < 0) {
        // Nameless: nothing is left in the folder whatever becomes of the process.
        fd_ = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            refused_ = true;
            return false;
        }
    }
    if (!has_room_for(bytes.size()) || !write_all_at(fd_, bytes, end_)) {
        // A part written before the failure is no part of the stream.
        (void)::ftruncate(fd_, static_cast<off_t>(end_));
        refused_ = true;
        return false;
    }
    end_ += bytes.size();
    return true;
}

void SpillFile::read_front(char* into, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd_, into + done, size - done, static_cast<off_t>(begin_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw std::system_error(n < 0 ? errno : EIO, std::generic_category(),
                                    "không đọc lại được phần dump chờ nén");
        done += static_cast<std::size_t>(n);
    }
}

void SpillFile::consumed(std::size_t n) {
    begin_ += n;
    if (begin_ == end_) {
        // Caught up: the file starts again empty, and what it held, written
        // to the disk or not, is dropped.
        (void)::ftruncate(fd_, 0);
        begin_ = end_ = released_ = next_room_check_ = 0;
        return;
    }
    if (begin_ - released_ >= kReleaseBytes) {
        (void)::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(released_),
                          static_cast<off_t>(begin_ - released_));
        released_ = begin_;
    }
}

}  // namespace mervane::backup
