/*
 * Checks how a leftover PostgreSQL server of one data folder is told apart from other processes.
 * Two tables of cases drive the pure decisions: is_cluster_process gets hand-built PostgresProcess
 * values, and stale_server_pid reads a postmaster.pid written into a temporary folder. The last
 * test runs cleanup_orphan_postgres as a whole and judges it by its log lines and by what is left
 * on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/pg/orphan_cleanup.hpp"
#include "platform/pg/pg_log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::pg {
namespace {

namespace fs = std::filesystem;

TEST(IsClusterProcess, MatchesOurFolderOnlyAndOnlyPostgres) {
    const fs::path pgdata = "/srv/shop/pgdata";
    const std::string bin = "/usr/lib/postgresql/15/bin/postgres";
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> args;
        fs::path cwd;
        bool ours;
    };
    // The folder has to match as a whole path: "/srv/shop/pgdata2" merely starts with ours and
    // "/home/x/srv/shop/pgdata" merely ends with it, so both are false. A child such as the
    // checkpointer carries no -D, which leaves its working folder as the only evidence.
    Case cases[] = {
        {"postmaster with -D", "postgres", {bin, "-D", "/srv/shop/pgdata", "-p", "5"}, "/", true},
        {"trailing slash", "postgres", {bin, "-D", "/srv/shop/pgdata/"}, "", true},
        {"-D glued to the path", "postgres", {bin, "-D/srv/shop/pgdata"}, "", true},
        {"quoted", "postgres", {bin, "-D", "\"/srv/shop/pgdata\""}, "", true},
        {"data_directory setting", "postgres", {bin, "-c", "data_directory=/srv/shop/pgdata"}, "", true},
        {"config file inside", "postgres", {bin, "-c", "config_file=/srv/shop/pgdata/postgresql.conf"}, "", true},
        {"child by its working folder", "postgres", {"postgres: checkpointer "}, "/srv/shop/pgdata", true},
        {"a longer name", "postgres", {bin, "-D", "/srv/shop/pgdata2"}, "/srv/shop/pgdata2", false},
        {"moved aside", "postgres", {bin, "-D", "/srv/shop/pgdata.legacy.bak.1"}, "", false},
        {"same tail, other folder",
         "postgres",
         {bin, "-D", "/home/x/srv/shop/pgdata"},
         "/home/x/srv/shop/pgdata",
         false},
        {"another cluster's child", "postgres", {"postgres: walwriter "}, "/var/lib/postgresql/15/main", false},
        {"not postgres", "vim", {"vim", "/srv/shop/pgdata/postgresql.conf"}, "/srv/shop/pgdata", false},
        {"nothing readable", "postgres", {}, "", false},
    };
    for (auto& c : cases) {
        PostgresProcess p;
        p.pid = 42;
        p.name = c.name;
        p.args = c.args;
        p.cwd = c.cwd;
        EXPECT_EQ(is_cluster_process(p, pgdata), c.ours) << c.what;
    }
}

TEST(StaleServerPid, ReadsTheFirstLineAsAProcessId) {
    test::TempDir tmp;
    struct Case {
        const char* content;
        std::optional<pid_t> pid;
    };
    // Blanks and a plus sign around the number are accepted. An empty first line gives nothing
    // even though 12 follows on the second, and 99999999999 does not fit a 32-bit pid_t.
    Case cases[] = {{"1234\n/srv/pgdata\n", 1234},
                    {" +77 \n", 77},
                    {"abc\n", std::nullopt},
                    {"\n12\n", std::nullopt},
                    {"99999999999\n", std::nullopt}};
    for (auto& c : cases) {
        // The unnamed stream truncates the previous case's file and is closed at the end of this
        // statement, so the content is on disk before it is read.
        std::ofstream(tmp.path() / "postmaster.pid") << c.content;
        EXPECT_EQ(stale_server_pid(tmp.path()), c.pid) << c.content;
    }
    fs::remove(tmp.path() / "postmaster.pid");
    EXPECT_EQ(stale_server_pid(tmp.path()), std::nullopt);
}

TEST(CleanupOrphanPostgres, AStalePidOfAStrangerIsLoggedAndItsFileRemoved) {
    test::TempDir tmp;
    // The test's own PID is certain to be alive and not to be postgres; a cleanup that went by the
    // number alone would kill the test run.
    std::ofstream(tmp.path() / "postmaster.pid") << getpid() << "\n" << tmp.path().string() << "\n";
    test::LogCapture log(pg::logger());
    cleanup_orphan_postgres(tmp.path());
    EXPECT_TRUE(log.has(spdlog::level::info, "postmaster.pid cũ trỏ PID " + std::to_string(getpid()) +
                                                 " — không phải postgres của mình, bỏ qua"));
    EXPECT_FALSE(fs::exists(tmp.path() / "postmaster.pid"));
    EXPECT_FALSE(log.mentions("Killing orphan"));
}

}  // namespace
}  // namespace mervane::pg
