/*
 * Owns one malloc block that moves hand over whole, leaving the source empty but still usable, so
 * each block is freed once. append adds at the end and at least doubles the block when it is full,
 * starting from 1 MiB.
 */
#include "ops/backup/dump_bytes.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace mervane::backup {

DumpBytes::~DumpBytes() { std::free(data_); }

DumpBytes::DumpBytes(DumpBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

DumpBytes& DumpBytes::operator=(DumpBytes&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void DumpBytes::append(std::string_view bytes) {
    if (bytes.empty()) return;
    if (bytes.size() > capacity_ - size_) {
        std::size_t want = capacity_ < (1u << 20) ? (1u << 20) : capacity_;
        // With 1 MiB stored in a full 1 MiB block, appending 3 MiB takes want to 2 and then 4 MiB.
        while (want - size_ < bytes.size()) {
            if (want > SIZE_MAX / 2) throw std::bad_alloc();
            want *= 2;
        }
        void* grown = std::realloc(data_, want);
        // A failed realloc leaves the old block alone, so data_ still owns the bytes.
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = want;
    }
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

}  // namespace mervane::backup
