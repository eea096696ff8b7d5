#pragma once
// Record ids: ULID texts, 26 characters of Crockford's base 32 (upper case)
// holding a 48-bit creation time in milliseconds, then 80 random bits. Because
// the time comes first, ids made in a later millisecond sort after earlier ones,
// as text and byte by byte.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace mervane::core {

// A new id for the current time, with random bits from this thread's generator;
// within one millisecond each id of a thread sorts after the one before it.
std::string new_ulid();

// The id for a given time and random part. Times beyond 48 bits are held at
// the largest 48-bit time so that the sort order by time still holds.
std::string ulid_from(uint64_t ms, const std::array<uint8_t, 10>& random);

// Milliseconds since the Unix epoch as an id stores them: 0 for a clock before 1970.
uint64_t ulid_time_ms(std::chrono::system_clock::time_point t);

}  // namespace mervane::core
