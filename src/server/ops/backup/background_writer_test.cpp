#include "ops/backup/background_writer.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "tests/support/failure_text.hpp"
#include "tests/support/pg_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ops/backup/spill_file.hpp"
#include "platform/core/failure.hpp"

namespace mervane::backup {
namespace {

using test::failure_text;

TEST(BackgroundWriter, WritesEveryByteInOrderAndHoldsNoMoreThanItsBound) {
    // Pieces of every size a pipe read gives, the empty one and one larger
    // than the bound among them.
    std::string expected;
    std::vector<std::string> pushes;
    for (int i = 0; i < 3000; ++i) {
        std::size_t size = i == 1500 ? 5000 : static_cast<std::size_t>((i * 37) % 700);
        std::string piece(size, '\0');
        for (std::size_t k = 0; k < size; ++k) piece[k] = static_cast<char>('a' + (i + k) % 26);
        expected += piece;
        pushes.push_back(std::move(piece));
    }
    std::string written;
    std::size_t largest = 0;
    {
        BackgroundWriter writer(
            [&](std::string_view piece) {
                written.append(piece);
                largest = std::max(largest, piece.size());
            },
            1000);
        for (auto& p : pushes) writer.push(p);
        writer.finish();
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
    }
    // Pieces are gathered, but never beyond the bound, except the one push
    // that alone was larger.
    EXPECT_EQ(largest, 5000u);
    written.clear();
    largest = 0;
    {
        BackgroundWriter writer(
            [&](std::string_view piece) {
                written.append(piece);
                largest = std::max(largest, piece.size());
            },
            1000);
        for (int i = 0; i < 3000; ++i) writer.push(std::string(300, 'x'));
        writer.finish();
    }
    EXPECT_EQ(written, std::string(900000, 'x'));
    EXPECT_LE(largest, 1000u);
}

TEST(BackgroundWriter, TheWritersFailureReachesTheProducerAndStopsTheWriting) {
    test::TempDir spill_dir;
    for (const auto& spill : {std::optional<std::filesystem::path>(), std::optional(spill_dir.path())}) {
        SCOPED_TRACE(spill ? "with a spill file" : "queue only");
        int calls = 0;
        BackgroundWriter writer(
            [&](std::string_view) {
                ++calls;
                throw core::Failure("đĩa đầy");
            },
            64, spill);
        // The producer goes on until it learns of the failure, even while it
        // waits for room in the queue.
        std::string text = failure_text([&] {
            for (int i = 0; i < 1'000'000; ++i) writer.push(std::string(40, 'x'));
        });
        EXPECT_EQ(text, "đĩa đầy");
        EXPECT_EQ(failure_text([&] { writer.push("more"); }), "đĩa đầy");
        EXPECT_EQ(failure_text([&] { writer.finish(); }), "đĩa đầy");
        EXPECT_EQ(calls, 1);
    }
}

// Pieces of every size a pipe read gives; `seed` varies the bytes.
std::vector<std::string> pipe_reads(int count, int seed) {
    std::vector<std::string> pushes;
    for (int i = 0; i < count; ++i) {
        std::size_t size = static_cast<std::size_t>((i * 37 + seed) % 9000);
        std::string piece(size, '\0');
        for (std::size_t k = 0; k < size; ++k) piece[k] = static_cast<char>('a' + (i + k + seed) % 26);
        pushes.push_back(std::move(piece));
    }
    return pushes;
}

// A consumer that writes nothing until let go: the producer's pushes show
// whether they wait for it.
struct HeldConsumer {
    std::promise<void> go;
    std::shared_future<void> gone = go.get_future().share();
    std::string written;
    BackgroundWriter::Write write() {
        return [this](std::string_view piece) {
            gone.wait();
            written.append(piece);
        };
    }
};

std::future<void> push_all(BackgroundWriter& writer, const std::vector<std::string>& pushes) {
    return std::async(std::launch::async, [&writer, &pushes] {
        for (auto& p : pushes) writer.push(p);
    });
}

// The spill file leaves the disk its floor: on a disk with less room than
// that the producer rightly waits, and the case below cannot be shown.
bool room_to_spill(const std::filesystem::path& dir) {
    struct statvfs disk {};
    if (::statvfs(dir.c_str(), &disk) != 0) return false;
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    const std::uint64_t tenth = static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize / 10;
    return free_bytes >= std::max(kSpillFreeFloorBytes, tenth) + (256ull << 20);
}

TEST(BackgroundWriter, BeyondItsBoundTheProducerGoesOnIntoTheSpillFileAndNothingIsLost) {
    test::TempDir spill_dir;
    if (!room_to_spill(spill_dir.path())) GTEST_SKIP() << "the disk is short of the spill file's floor";
    const auto first = pipe_reads(5000, 0), second = pipe_reads(500, 7);
    std::string expected;
    for (auto* batch : {&first, &second})
        for (auto& p : *batch) expected += p;
    HeldConsumer consumer;
    {
        BackgroundWriter writer(consumer.write(), 1000, spill_dir.path());
        // Some 22 MB while the consumer takes nothing, against a queue of 1,000 bytes.
        auto producer = push_all(writer, first);
        const bool went_on = producer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        consumer.go.set_value();
        producer.wait();
        EXPECT_TRUE(went_on);
        // More pushes, made once the consumer is let go and the first ones
        // have all returned: the bytes below must hold them whole and in
        // order after the spilled bytes.
        push_all(writer, second).get();
        writer.finish();
    }
    EXPECT_EQ(consumer.written.size(), expected.size());
    EXPECT_TRUE(consumer.written == expected);
    // The spill file has no name: nothing is left in its folder.
    EXPECT_TRUE(std::filesystem::is_empty(spill_dir.path()));
}

TEST(BackgroundWriter, WhereNoSpillFileCanBeMadeTheProducerWaitsAtTheBound) {
    test::TempDir dir;
    const auto pushes = pipe_reads(3000, 3);
    std::string expected;
    for (auto& p : pushes) expected += p;
    HeldConsumer consumer;
    {
        BackgroundWriter writer(consumer.write(), 1000, dir.path() / "missing");
        auto producer = push_all(writer, pushes);
        const bool waited = producer.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
        consumer.go.set_value();
        producer.get();
        writer.finish();
        EXPECT_TRUE(waited);
    }
    EXPECT_TRUE(consumer.written == expected);
}

}  // namespace
}  // namespace mervane::backup
