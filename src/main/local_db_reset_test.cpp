#include "local_db_reset.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace mervane::desktop {
namespace {

namespace fs = std::filesystem;

class ResetLocalDb : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps tests running in parallel out of each other's
        // directories; a leftover from a reused id is cleared below.
        dir = fs::temp_directory_path() / ("mervane-reset-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "backups");
        touch(dir / "pg_password");
        touch(dir / "backups" / "a.zip");
    }
    void TearDown() override {
        std::error_code ec;
        // A test may have left this folder read-only, which would make remove_all fail; where the
        // folder doesn't exist, the error lands in `ec` and is ignored.
        fs::permissions(dir / "pgdata" / "base", fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
    void make_cluster() {
        fs::create_directories(dir / "pgdata" / "base" / "1");
        touch(dir / "pgdata" / "PG_VERSION");
        touch(dir / "pgdata" / "base" / "1" / "112");
        touch(dir / "pg_port");
    }
    std::optional<std::string> reset(ServerPhase phase) {
        return reset_local_db(dir, phase, [this](const fs::path& p) { stopped.push_back(p); });
    }

    fs::path dir;
    std::vector<fs::path> stopped;
};

TEST_F(ResetLocalDb, StopsTheClustersServerThenDeletesOnlyTheClusterAndPortFile) {
    make_cluster();
    EXPECT_EQ(reset(ServerPhase::failed), std::nullopt);
    EXPECT_EQ(stopped, std::vector<fs::path>{dir / "pgdata"});
    EXPECT_FALSE(fs::exists(dir / "pgdata"));
    EXPECT_FALSE(fs::exists(dir / "pg_port"));
    EXPECT_TRUE(fs::exists(dir / "pg_password"));
    EXPECT_TRUE(fs::exists(dir / "backups" / "a.zip"));
}

TEST_F(ResetLocalDb, WithoutAClusterStillDeletesThePortFile) {
    touch(dir / "pg_port");
    EXPECT_EQ(reset(ServerPhase::not_started), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "pg_port"));
    EXPECT_TRUE(stopped.empty());
    // A missing pg_port is no error, so the reset can be repeated.
    EXPECT_EQ(reset(ServerPhase::not_started), std::nullopt);  // nothing left to delete
}

TEST_F(ResetLocalDb, RefusedWhileThisProgramsServerUsesTheFiles) {
    make_cluster();
    for (auto phase : {ServerPhase::starting, ServerPhase::running}) {
        EXPECT_EQ(reset(phase), reset_refused_while_running);
        EXPECT_TRUE(fs::exists(dir / "pgdata" / "PG_VERSION"));
        EXPECT_TRUE(fs::exists(dir / "pg_port"));
        // The refusal must come before the stop callback, or a live server would be shut down.
        EXPECT_TRUE(stopped.empty());
    }
}

TEST_F(ResetLocalDb, AFailedDeletionIsTheAnswerAndKeepsThePortFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root deletes regardless of folder permissions";
    make_cluster();
    // Without write permission on `base`, its entry `1` can't be unlinked, so remove_all fails
    // partway; other cluster files may already be gone, hence only pg_port is checked below.
    fs::permissions(dir / "pgdata" / "base", fs::perms::owner_read | fs::perms::owner_exec);
    auto answer = reset(ServerPhase::failed);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("Permission denied"), std::string::npos) << *answer;
    EXPECT_TRUE(fs::exists(dir / "pg_port"));
}

}  // namespace
}  // namespace mervane::desktop
