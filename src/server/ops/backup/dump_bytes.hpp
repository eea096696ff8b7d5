#pragma once
// The bytes of a dump held in memory while it is checked and archived. A
// dump grows to tens of megabytes in small pieces; a std::string doubling its
// buffer copies everything each time and holds old and new buffers at once
// (three times the dump at the peak). Growing one malloc block with realloc
// lets the C library move the pages instead of copying them.
#include <cstddef>
#include <string_view>

namespace mervane::backup {

class DumpBytes {
public:
    DumpBytes() = default;
    ~DumpBytes();
    DumpBytes(DumpBytes&& other) noexcept;
    DumpBytes& operator=(DumpBytes&& other) noexcept;
    DumpBytes(const DumpBytes&) = delete;
    DumpBytes& operator=(const DumpBytes&) = delete;

    // Throws std::bad_alloc when memory runs out.
    void append(std::string_view bytes);
    std::string_view view() const noexcept { return {data_, size_}; }
    std::size_t size() const noexcept { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace mervane::backup
