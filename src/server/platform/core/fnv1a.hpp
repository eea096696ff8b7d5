#pragma once
// 64-bit FNV-1a: a hash that is the same in every build, run and process of
// the program, so two processes that hash the same text queue on the same
// advisory lock key.
#include <cstdint>
#include <string_view>

namespace mervane::core {

class Fnv1a {
public:
    Fnv1a& add(std::string_view bytes) noexcept {
        for (unsigned char c : bytes) {
            h_ ^= c;
            h_ *= 1099511628211ull;
        }
        return *this;
    }
    std::int64_t value() const noexcept { return static_cast<std::int64_t>(h_); }

private:
    std::uint64_t h_ = 14695981039346656037ull;
};

}  // namespace mervane::core
