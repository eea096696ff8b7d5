#include "platform/core/ulid.hpp"

#include <openssl/rand.h>

#include <random>

namespace mervane::core {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr uint64_t kMaxTime = (uint64_t{1} << 48) - 1;

// One generator per worker thread: no lock on the id path. Its whole state is
// seeded from the operating system's generator, so two threads (or two runs)
// never draw the same sequence.
std::mt19937_64& thread_generator() {
    thread_local std::mt19937_64 generator = [] {
        std::array<std::uint32_t, std::mt19937_64::state_size * 2> seed{};
        if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), static_cast<int>(sizeof seed)) != 1) {
            std::random_device device;
            for (auto& word : seed) word = device();
        }
        std::seed_seq sequence(seed.begin(), seed.end());
        return std::mt19937_64(sequence);
    }();
    return generator;
}

}  // namespace

uint64_t ulid_time_ms(std::chrono::system_clock::time_point t) {
    auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

std::string ulid_from(uint64_t ms, const std::array<uint8_t, 10>& random) {
    if (ms > kMaxTime) ms = kMaxTime;
    // 128 bits as two halves: 48 time bits + 16 random bits, then 64 random bits.
    uint64_t hi = ms << 16 | uint64_t{random[0]} << 8 | random[1];
    uint64_t lo = 0;
    for (std::size_t i = 2; i < 10; ++i) lo = lo << 8 | random[i];

    // 26 characters carry 130 bits: the first one holds only the top 3 bits.
    std::string out(26, '0');
    for (int i = 25; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kAlphabet[lo & 0x1F];
        lo = lo >> 5 | hi << 59;
        hi >>= 5;
    }
    return out;
}

std::string new_ulid() {
    // Ids one thread makes within one millisecond follow each other: the
    // random part of the last one plus one. Lines a save inserts in one
    // statement then read back in the order they were made.
    thread_local uint64_t last_ms = 0;
    thread_local std::array<uint8_t, 10> last_random{};
    uint64_t ms = ulid_time_ms(std::chrono::system_clock::now());
    if (ms <= last_ms && last_ms != 0) {
        std::size_t i = last_random.size();
        while (i > 0 && ++last_random[i - 1] == 0) --i;
        if (i > 0) return ulid_from(last_ms, last_random);
        ms = last_ms + 1;  // the random part ran over: the next millisecond
    }
    auto& generator = thread_generator();
    uint64_t a = generator(), b = generator();
    std::array<uint8_t, 10> random{};
    for (std::size_t i = 0; i < 8; ++i) random[i] = static_cast<uint8_t>(a >> (8 * i));
    random[8] = static_cast<uint8_t>(b);
    random[9] = static_cast<uint8_t>(b >> 8);
    last_ms = ms;
    last_random = random;
    return ulid_from(ms, random);
}

}  // namespace mervane::core
