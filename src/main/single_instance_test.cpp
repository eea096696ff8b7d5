/*
 * Exercises claiming and raising with a real lock, socket and listener thread inside a temporary
 * directory, with one process playing both copies. Each test claims the directory, sends requests
 * over the socket and reads their effect from a counter that the callback increments. The counter
 * is atomic because that callback runs on the listener's thread. The holder is reset before its
 * directory is removed, so the listener has ended by then.
 */
#include "single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace mervane::desktop {
namespace {

namespace fs = std::filesystem;

// The process id keeps parallel runs apart, and the removal clears what an earlier run with the
// same id left behind.
fs::path fresh_dir(const char* name) {
    auto dir = fs::temp_directory_path() / ("mervane-single-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// What a client that is not our program sends gets no raise.
std::string send_line(const fs::path& socket, const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "no connect";
    (void)!::write(fd, line.data(), line.size());
    char buf[16] = {0};
    // Blocks until the listener answers or closes; a close without an answer gives 0 and so an
    // empty string.
    auto n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    return n > 0 ? std::string(buf, n) : "";
}

TEST(SingleInstance, ASecondCopyFindsTheFirstAndAsksItToRaise) {
    auto dir = fresh_dir("raise");
    std::atomic<int> raised{0};
    auto first = SingleInstance::claim(dir, [&] { ++raised; });
    ASSERT_TRUE(first);
    EXPECT_FALSE(SingleInstance::claim(dir, [] {}));
    EXPECT_TRUE(ask_running_copy_to_raise(dir));
    EXPECT_EQ(raised.load(), 1);
    EXPECT_EQ(send_line(dir / "window.sock", "shutdown\n"), "?\n");
    EXPECT_EQ(raised.load(), 1);
    first.reset();
    // Nobody listens any more, so zero patience spares the test the default 30 second wait.
    EXPECT_FALSE(ask_running_copy_to_raise(dir, std::chrono::milliseconds(0)));
    fs::remove_all(dir);
}

// A busy first copy that answers only after a few seconds is asked once and
// raises its window once; the late answer ends neither copy.
TEST(SingleInstance, ASlowAnswerIsWaitedForAndTheWindowRaisedOnce) {
    auto dir = fresh_dir("slow");
    std::atomic<int> raised{0};
    auto first = SingleInstance::claim(dir, [&] {
        ++raised;
        // The sleep holds up the listener's own thread, so the answer comes about 2.5 seconds
        // late, well within the default patience.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    });
    ASSERT_TRUE(first);
    EXPECT_TRUE(ask_running_copy_to_raise(dir));
    EXPECT_EQ(raised.load(), 1);
    first.reset();
    EXPECT_EQ(raised.load(), 1);
    fs::remove_all(dir);
}

TEST(SingleInstance, ASocketFileLeftByACrashedCopyDoesNotBlockTheNextStart) {
    auto dir = fresh_dir("stale");
    // An ordinary empty file is enough here: binding a Unix socket fails on any path that already
    // exists.
    std::ofstream(dir / "window.sock") << "";
    std::atomic<int> raised{0};
    auto copy = SingleInstance::claim(dir, [&] { ++raised; });
    ASSERT_TRUE(copy);
    EXPECT_TRUE(ask_running_copy_to_raise(dir));
    EXPECT_EQ(raised.load(), 1);
    copy.reset();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mervane::desktop
