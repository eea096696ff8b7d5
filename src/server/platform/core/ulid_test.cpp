#include "platform/core/ulid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace mervane::core {
namespace {

using namespace std::chrono_literals;

TEST(Ulid, EncodesTimeThenRandomInCrockfordBase32) {
    struct Case {
        uint64_t ms;
        std::array<uint8_t, 10> random;
        const char* want;
    };
    const Case cases[] = {
        {0, {}, "00000000000000000000000000"},
        {1469918176385, {}, "01ARYZ6S410000000000000000"},
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "0000000000041061050R3GG28A"},
        {1700000000000, {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 0x7f, 0x80}, "01HF7YAT00VTPVXVR004106ZW0"},
        {(uint64_t{1} << 48) - 1, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"},
        // Beyond 48 bits the time is held at its largest value, keeping the sort order.
        {UINT64_MAX, {}, "7ZZZZZZZZZ0000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(ulid_from(c.ms, c.random), c.want) << c.ms;
}

TEST(Ulid, LaterMillisecondSortsAfter) {
    std::array<uint8_t, 10> high;
    high.fill(255);
    for (uint64_t ms : {uint64_t{0}, uint64_t{31}, uint64_t{1700000000000}})
        EXPECT_LT(ulid_from(ms, high), ulid_from(ms + 1, {})) << ms;
}

TEST(Ulid, TimeBeforeEpochIsZero) {
    const std::chrono::system_clock::time_point epoch{};
    EXPECT_EQ(ulid_time_ms(epoch - 5s), 0u);
    EXPECT_EQ(ulid_time_ms(epoch - 1us), 0u);
    EXPECT_EQ(ulid_time_ms(epoch + 1999us), 1u);
}

TEST(Ulid, NewIdCarriesCurrentTimeAndRandomBits) {
    auto before = ulid_from(ulid_time_ms(std::chrono::system_clock::now()), {});
    std::set<std::string> ids;
    for (int i = 0; i < 100; ++i) ids.insert(new_ulid());
    std::array<uint8_t, 10> high;
    high.fill(255);
    auto after = ulid_from(ulid_time_ms(std::chrono::system_clock::now()), high);

    EXPECT_EQ(ids.size(), 100u);  // 80 random bits: no two alike
    for (const auto& id : ids) {
        ASSERT_EQ(id.size(), 26u);
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos) << id;
        EXPECT_LE(before, id);
        EXPECT_LE(id, after);
    }
}

// Lines inserted in one statement read back in id order as they were made,
// though most of them share one millisecond.
TEST(Ulid, IdsOfOneThreadSortInTheOrderTheyWereMade) {
    std::vector<std::string> ids;
    for (int i = 0; i < 2000; ++i) ids.push_back(new_ulid());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

}  // namespace
}  // namespace mervane::core
