/*
 * Runs the data directory choice and the instance lock against real folders, real environment
 * variables and a second real process. The lock tests first make a holder, in this process or as a
 * spawned command, then ask for the same app.lock and check both the refusal and the grant that
 * follows once the holder is gone. Failures are checked by their full text and by how many causes
 * hang under them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/core/failure.hpp"
#include "platform/pg/child_process.hpp"
#include "platform/pg/data_dir.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::pg {
namespace {

namespace fs = std::filesystem;
// Must match the text thrown in acquire_instance_lock byte for byte: the tests also use it to tell
// a refusal from a failure to open the file.
const char* kSecondInstance =
    "Một phiên bản Mervane khác đang chạy trên máy này. Đóng cửa sổ cũ rồi thử lại — không mở hai bản cùng lúc "
    "để tránh hỏng dữ liệu.";

TEST(ResolveDataDir, UsesTheSettingElseDotMervaneInHome) {
    test::TempDir tmp;
    // Keeps the fallback inside the temporary folder, so the cases without a usable setting never
    // touch the real home.
    test::ScopedEnv home("HOME", tmp.path().string());
    struct Case {
        const char* what;
        std::optional<std::string> setting;
        fs::path expected;
    };
    // The spaced name stays untrimmed because only a value that is blank throughout is rejected.
    // In the last case 0xFF fits no UTF-8 lead byte, so the length comes out as 0 and the setting
    // counts as unset.
    Case cases[] = {
        {"set to a missing folder", (tmp.path() / "a/b/data").string(), tmp.path() / "a/b/data"},
        {"kept exactly as set", (tmp.path() / " spaced ").string(), tmp.path() / " spaced "},
        {"unset", std::nullopt, tmp.path() / ".mervane"},
        {"blank", "  \t", tmp.path() / ".mervane"},
        {"not Unicode", std::string("/tmp/\xff\xfe"), tmp.path() / ".mervane"},
    };
    for (auto& c : cases) {
        test::ScopedEnv setting("MERVANE_DATA_DIR", c.setting);
        EXPECT_EQ(resolve_data_dir(), c.expected) << c.what;
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.what;
    }
}

TEST(ResolveDataDir, AFolderThatCannotBeMadeIsTheFileSystemError) {
    test::TempDir tmp;
    // A plain file as the parent stops the folder from being made even for root, which permission
    // bits would not.
    std::ofstream(tmp.path() / "file") << "x";
    test::ScopedEnv setting("MERVANE_DATA_DIR", (tmp.path() / "file/data").string());
    EXPECT_THROW(resolve_data_dir(), fs::filesystem_error);
}

TEST(InstanceLock, ASecondHolderIsRefusedAtOnceUntilTheFirstLetsGo) {
    test::TempDir tmp;
    auto first = acquire_instance_lock(tmp.path());
    try {
        acquire_instance_lock(tmp.path());
        FAIL() << "second lock granted";
    } catch (const core::Failure& e) {
        EXPECT_STREQ(e.what(), kSecondInstance);
        EXPECT_EQ(core::failure_chain(std::current_exception()).size(), 1u);  // no cause attached
    }
    // Move-assigning an empty lock closes the held descriptor, and that close is what frees the
    // lock.
    first = InstanceLock();
    EXPECT_TRUE(acquire_instance_lock(tmp.path()).held());
}

TEST(InstanceLock, AKilledHolderLeavesTheFileButNotTheLock) {
    test::TempDir tmp;
    ChildCommand holder;
    holder.program = "/usr/bin/flock";
    // -o: only flock itself holds the lock, not the sleep it runs, so ending
    // the process that was reaped is what frees it.
    holder.args = {"-o", (tmp.path() / "app.lock").string(), "/bin/sleep", "60"};
    holder.env = {"PATH=/usr/bin:/bin"};
    pid_t pid = spawn_child(holder);
    bool refused = false;
    for (int i = 0; i < 3000 && !refused; ++i) {  // until the other process holds it (30 s on a loaded machine)
        try {
            // A lock granted here is a temporary that ends with this statement, before the sleep,
            // so the probe leaves the holder room to take it.
            acquire_instance_lock(tmp.path());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } catch (const core::Failure& e) {
            refused = std::string(e.what()) == kSecondInstance;
        }
    }
    ASSERT_TRUE(refused);
    end_process_group(pid, SIGKILL, std::chrono::seconds(5));
    EXPECT_TRUE(fs::exists(tmp.path() / "app.lock"));
    // The leader is reaped; flock's forked child, killed too, may still be
    // exiting with a copy of the descriptor it was about to close. The lock
    // is free once it is gone (30 s on a loaded machine).
    bool held = false;
    for (int i = 0; i < 3000 && !held; ++i) {
        try {
            held = acquire_instance_lock(tmp.path()).held();
        } catch (const core::Failure& e) {
            EXPECT_STREQ(e.what(), kSecondInstance);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(held);
}

TEST(InstanceLock, AFileThatCannotBeOpenedNamesItsPathAndCause) {
    test::TempDir tmp;
    // O_CREAT makes a missing file but not its missing folder, so the open fails with ENOENT.
    auto missing = tmp.path() / "gone";
    try {
        acquire_instance_lock(missing);
        FAIL() << "locked a file in a missing folder";
    } catch (...) {
        auto chain = core::failure_chain(std::current_exception());
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0], "Không mở được file khoá " + (missing / "app.lock").string());
        EXPECT_EQ(chain[1], (missing / "app.lock").string() + ": No such file or directory");
    }
}

}  // namespace
}  // namespace mervane::pg
