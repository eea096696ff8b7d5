// Who may open what the program keeps: the data folder and what it writes are
// its user's alone; as root, the postgres user alone is let through.
#include <gtest/gtest.h>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "ops/backup/backup_archive.hpp"
#include "platform/pg/child_process.hpp"
#include "platform/pg/cluster.hpp"
#include "platform/pg/data_dir.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/pg/folder_access.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::backup {
namespace {

using namespace mervane::pg;

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

std::optional<RunAs> user_named(const char* name) {
    auto* pw = ::getpwnam(name);
    if (!pw) return std::nullopt;
    return RunAs{pw->pw_uid, pw->pw_gid};
}

// Runs `body` in a child process as `who`; its exit status (0: all held).
int as_user(const RunAs& who, const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(who.gid) != 0 || ::setuid(who.uid) != 0) _exit(90);
        _exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// What the program leaves after it starts its folder and writes a backup:
// folders 0700 and files 0600, whatever the creating code asked for.
void write_like_the_program(const fs::path& data_dir) {
    restrict_new_files();
    test::ScopedEnv env("MERVANE_DATA_DIR", data_dir.string());
    auto dir = resolve_data_dir();
    auto lock = acquire_instance_lock(dir);
    make_private_dir(dir / "backups");
    backup::BackupArchiveFile archive(dir / "backups" / "mervane-auto-2026-01-02.zip");
    archive.write_dump("SELECT 1;\n");
    archive.finish(dir);
    // Any other writer (settings copy, picture) asking for the usual 0644/0755.
    std::ofstream(dir / "settings-backup-mervane.json") << "{}";
    fs::create_directories(dir / "product_images" / "p1");
    std::ofstream(dir / "product_images" / "p1" / "a.png") << "png";
}

struct Expected {
    const char* path;
    unsigned mode;
};
const Expected kWritten[] = {
    {"", 0700},
    {"app.lock", 0600},
    {"backups", 0700},
    {"backups/mervane-auto-2026-01-02.zip", 0600},
    {"settings-backup-mervane.json", 0600},
    {"product_images", 0700},
    {"product_images/p1/a.png", 0600},
};

TEST(FileModes, AnOrdinaryUsersFolderAndBackupAreItsOwnAlone) {
    test::TempDir tmp;
    auto nobody = user_named("nobody");
    if (::geteuid() != 0 || !nobody) {
        // Already an ordinary user: write here, in a child so the mask stays ours.
        pid_t pid = ::fork();
        if (pid == 0) {
            write_like_the_program(tmp.path() / "data");
            _exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        fs::permissions(tmp.path(), fs::perms::all);
        ASSERT_EQ(as_user(*nobody,
                          [&] {
                              write_like_the_program(tmp.path() / "data");
                              return 0;
                          }),
                  0);
    }
    for (auto& e : kWritten) EXPECT_EQ(mode_of(tmp.path() / "data" / e.path), e.mode) << e.path;
}

TEST(FileModes, ARootStartLetsOnlyThePostgresUserThrough) {
    auto postgres = postgres_run_as();
    auto nobody = user_named("nobody");
    if (!postgres || !nobody) GTEST_SKIP() << "needs root and the postgres and nobody users";
    test::TempDir tmp;
    const fs::path data = tmp.path() / "data";
    {
        StartOptions o;
        o.hold_lock_after_failure = false;
        o.tool_timeout = std::chrono::seconds(60);
        auto db = start_embedded_database(
            data, [](int, const std::string&) {}, o);
        db.stop();
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        write_like_the_program(data);
        _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (auto& e : kWritten) {
        // Where an access list was added, the group bits show its mask (--x).
        unsigned mode = mode_of(data / e.path);
        EXPECT_EQ(mode & ~0010u, e.mode) << e.path;
    }
    EXPECT_EQ(mode_of(data / "pg_port"), 0600u);
    EXPECT_EQ(mode_of(data / "pg_password"), 0600u);
    // The folders on the way to the cluster: postgres passes by name, others not at all.
    for (const fs::path& dir : {data, tmp.path()}) {
        SCOPED_TRACE(dir.string());
        EXPECT_TRUE(acl_lets_user_pass(dir, postgres->uid));
        EXPECT_EQ(mode_of(dir) & 07, 0u);
    }
    auto reaches = [&](const fs::path& p) { return [p] { return ::access(p.c_str(), F_OK) == 0 ? 0 : 1; }; };
    EXPECT_EQ(as_user(*postgres, reaches(data / "pgdata")), 0);
    EXPECT_EQ(as_user(*postgres, reaches(data / "backups" / "mervane-auto-2026-01-02.zip")), 1);
    EXPECT_EQ(as_user(*nobody, reaches(data / "pgdata")), 1);
    EXPECT_EQ(as_user(*nobody, reaches(data / "backups" / "mervane-auto-2026-01-02.zip")), 1);
    // Passing is not listing.
    EXPECT_EQ(as_user(*postgres, [&] { return ::opendir(data.c_str()) ? 0 : 1; }), 1);
}

TEST(FolderAccess, GrantingPassageKeepsOtherEntriesAndIsDoneOnce) {
    auto postgres = user_named("postgres");
    auto nobody = user_named("nobody");
    if (::geteuid() != 0 || !postgres || !nobody) GTEST_SKIP() << "needs root and the postgres and nobody users";
    test::TempDir tmp;
    const fs::path dir = tmp.path() / "private";
    make_private_dir(dir);
    ASSERT_EQ(pg::grant_passage(dir, nobody->uid, nobody->gid), Passage::granted);
    ASSERT_EQ(grant_passage(dir, postgres->uid, postgres->gid), Passage::granted);
    EXPECT_EQ(grant_passage(dir, postgres->uid, postgres->gid), Passage::already);
    EXPECT_TRUE(acl_lets_user_pass(dir, nobody->uid));
    EXPECT_TRUE(acl_lets_user_pass(dir, postgres->uid));
    EXPECT_EQ(mode_of(dir), 0710u);
}

}  // namespace
}  // namespace mervane::backup
