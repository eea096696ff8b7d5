#pragma once
// Bytes that a slow consumer has not taken yet, kept in a nameless file on the
// disk instead of memory: pg_dump goes on at its own speed while the archive's
// compression is behind, so its snapshot (which keeps every row version the
// shop's saves replace meanwhile) is released as early as pg_dump can be.
//
// One producer appends, one consumer reads from the front; the caller
// serialises append() and consumed() (its own lock) while read() of bytes
// already appended needs none. The file has no name (it is gone with the
// process), the part already read is handed back to the disk as the consumer
// goes, and the file is emptied whenever the consumer catches up.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace mervane::backup {

class SpillFile {
public:
    // Nothing is created until the first append.
    explicit SpillFile(std::filesystem::path dir);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Keeps all of `bytes` after those appended before; false, keeping none
    // of them, when the file cannot be made or written, or the disk is short
    // of room (see kSpillFreeFloorBytes). After a false every later append
    // is refused too: the caller waits for its consumer as it would without.
    bool append(std::string_view bytes);
    // Bytes appended and not yet consumed.
    std::uint64_t pending() const { return end_ - begin_; }
    // Copies the first `size` pending bytes into `into` (the consumer's own
    // call: `size` at most pending() as last seen under the lock). Throws
    // std::system_error when the disk fails.
    void read_front(char* into, std::size_t size) const;
    // The first `n` pending bytes have been used.
    void consumed(std::size_t n);

private:
    bool has_room_for(std::uint64_t more);

    std::filesystem::path dir_;
    int fd_ = -1;
    bool refused_ = false;
    std::uint64_t begin_ = 0, end_ = 0;  // the pending bytes' offsets in the file
    std::uint64_t released_ = 0;         // the front already handed back to the disk
    std::uint64_t next_room_check_ = 0;  // the free space is looked at again past this end_
};

// The spill never takes the disk below this much free space (nor below a
// tenth of the disk): the archive itself and the shop's database need it more.
inline constexpr std::uint64_t kSpillFreeFloorBytes = 1ull << 30;

}  // namespace mervane::backup
