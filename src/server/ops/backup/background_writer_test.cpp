#include "ops/backup/background_writer.hpp"

#include <gtest/gtest.h>

#include "tests/support/failure_text.hpp"

#include <algorithm>
#include <string>
#include <vector>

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
    int calls = 0;
    BackgroundWriter writer(
        [&](std::string_view) {
            ++calls;
            throw core::Failure("đĩa đầy");
        },
        64);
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

}  // namespace
}  // namespace mervane::backup
