// A stop waits for the backups under way and removes the temporary file of
// one that does not end in time.
#include "ops/backup/backups_under_way.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace mervane::backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Takes one backup that ends during the wait and one that outlasts it. The registry is shared by
// the whole process, so the zero-limit wait first checks that it starts empty.
TEST(BackupsUnderWay, AStopWaitsForABackupAndRemovesTheFileOfOneThatDoesNotEnd) {
    const fs::path dir = fs::temp_directory_path() / ("mervane-under-way-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path finishing = dir / "a.zip.tmp", stuck = dir / "b.zip.tmp";
    std::ofstream(finishing) << "a";
    std::ofstream(stuck) << "b";
    EXPECT_TRUE(wait_for_backups(0ms));

    {
        // The optional lets the other thread end the guard early through reset, while this thread
        // is waiting.
        std::optional<BackupUnderWay> first(std::in_place, finishing);
        std::thread ends([&] {
            std::this_thread::sleep_for(200ms);
            first.reset();
        });
        EXPECT_TRUE(wait_for_backups(30s));
        ends.join();
    }
    EXPECT_TRUE(fs::exists(finishing)) << "a backup that ended keeps its file";

    {
        BackupUnderWay second(stuck);
        EXPECT_FALSE(wait_for_backups(100ms));
        // The guard is still alive here: removing the file does not unregister it. Only the end of
        // this block empties the list, which the last wait confirms.
        EXPECT_EQ(remove_unfinished_backups(), 1u);
        EXPECT_FALSE(fs::exists(stuck));
    }
    EXPECT_TRUE(wait_for_backups(0ms));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mervane::backup
