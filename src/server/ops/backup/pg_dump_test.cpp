/*
 * Checks the pg_dump runner mostly against small shell scripts that stand in for the tool, each
 * written into a temporary folder to fail, hang, echo its arguments or print a prepared dump. That
 * makes exit codes, time limits, filtering and stopping testable without a server. The folder
 * lookup is tested on made-up installation trees, and the last test dumps a real seeded database.
 */
#include "ops/backup/pg_dump.hpp"

#include <gtest/gtest.h>

#include "tests/support/failure_text.hpp"
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "ops/backup/dump_filter.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/backup_fixture.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::backup {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// The temporary stream closes at the end of its statement, so the script is complete on disk
// before anything runs it. The lookup tests need just the file's existence, hence the trivial
// default script.
void make_tool(const fs::path& p, const std::string& script = "#!/bin/sh\nexit 0\n") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << script;
    fs::permissions(p, fs::perms::owner_all);
}

TEST(FindPgBinDir, PrefersRootBinThenTheNewestVersionFolder) {
    {
        TempDir root;
        make_tool(root.path() / "bin" / "pg_dump");
        // Even a much higher version loses to root/bin, which is taken without comparing.
        make_tool(root.path() / "99.0" / "bin" / "pg_dump");
        EXPECT_EQ(find_pg_bin_dir(root.path(), "pg_dump"), root.path() / "bin" / "pg_dump");
    }
    // `winner` is the expected folder, nullopt when nothing should be found. Directory listing
    // order is unspecified, so no case has two folders of equal version. Several cases would fail
    // if names were compared as text: "9.6" sorts after "10.2", and "15.2" after "15.10".
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::optional<std::string> winner;
    } cases[] = {
        {"18.6.0 over 17.2.0", {"17.2.0", "18.6.0"}, "18.6.0"},
        {"10.2 over 9.6", {"9.6", "10.2"}, "10.2"},
        {"a version over none", {"postgresql-18", "9"}, "9"},
        {"minor and patch count", {"15.2", "15.10", "15.10.1"}, "15.10.1"},
        {"a leading plus parses", {"+16", "15.9"}, "+16"},
        {"only unversioned", {"postgresql-18"}, "postgresql-18"},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        for (auto& f : c.folders) make_tool(root.path() / f / "bin" / "pg_dump");
        fs::create_directories(root.path() / "99" / "lib");  // no bin/pg_dump: not a candidate
        auto found = find_pg_bin_dir(root.path(), "pg_dump");
        if (c.winner)
            EXPECT_EQ(found, root.path() / *c.winner / "bin" / "pg_dump");
        else
            EXPECT_EQ(found, std::nullopt);
    }
    // A root that does not exist must give nullopt, not an exception.
    EXPECT_EQ(find_pg_bin_dir("/nonexistent/mervane", "pg_dump"), std::nullopt);
}

using test::failure_text;

TEST(RunPgDump, FailuresCarryTheirMessages) {
    TempDir dir;
    std::string long_err(2500, 'e');
    make_tool(dir.path() / "fails", "#!/bin/sh\necho partial\nprintf 'lỗi: %s' " + long_err + " >&2\nexit 3\n");
    // "lỗi: " is 5 characters but 7 bytes, so this length holds only if the 2,000 limit counts
    // characters. The "partial" on stdout must not show up in the message.
    std::string expected = "pg_dump lỗi (mã 3): lỗi: " + std::string(2000 - 5, 'e');
    EXPECT_EQ(failure_text([&] { run_pg_dump(dir.path() / "fails", "1", "u", "p", "d"); }), expected);

    // Just the prefix is compared, because the system's own error text follows it.
    auto missing = failure_text([&] { run_pg_dump(dir.path() / "missing", "1", "u", "p", "d"); });
    EXPECT_TRUE(missing.starts_with("Không chạy được pg_dump: ")) << missing;

    // The password travels in the environment only, never on the command line.
    make_tool(dir.path() / "echoes", "#!/bin/sh\necho \"$PGPASSWORD|$*\"\n");
    // The script prints its password and then its arguments in order, which also pins the extra
    // options to the end.
    EXPECT_EQ(run_pg_dump(dir.path() / "echoes", "5433", "postgres", "s3cret", "mervane", {"--schema-only"}),
              "s3cret|-h 127.0.0.1 -p 5433 -U postgres -d mervane -F p --no-owner --no-privileges --schema-only\n");
}

TEST(RunPgDump, EndsAHungDumpAtItsTimeLimit) {
    TempDir dir;
    // The shell starts sleep as a process of its own that holds the same pipes, so ending the
    // shell alone would not close them.
    make_tool(dir.path() / "hangs", "#!/bin/sh\necho 'COPY public.x (a) FROM stdin;'\nsleep 60\n");
    auto text = failure_text(
        [&] { run_pg_dump(dir.path() / "hangs", "1", "u", "p", "d", {}, std::chrono::milliseconds(300)); });
    EXPECT_EQ(text, "pg_dump chạy quá 0,3 giây nên đã bị dừng");
    // Output closed but still running: the limit still holds.
    make_tool(dir.path() / "closes", "#!/bin/sh\nexec >/dev/null 2>&1\nsleep 60\n");
    // Here collect succeeds at once because both pipes end, and it is the wait for the exit that
    // runs out of time.
    EXPECT_EQ(failure_text(
                  [&] { run_pg_dump(dir.path() / "closes", "1", "u", "p", "d", {}, std::chrono::milliseconds(300)); }),
              "pg_dump chạy quá 0,3 giây nên đã bị dừng");
}

TEST(RunPgDump, StreamsTheFilteredDumpAndStopsWhenTheSinkFails) {
    TempDir dir;
    // The jwt_secret row must vanish while its neighbour stays. "tail" has no newline, so it also
    // exercises the final flush of the filter.
    make_tool(dir.path() / "talks",
              "#!/bin/sh\necho 'COPY public.app_config (key, value) FROM stdin;'\necho 'jwt_secret\tk'\n"
              "echo 'a\tb'\necho '\\.'\nprintf 'tail'\n");
    std::string streamed;
    auto dump = run_pg_dump_streaming(dir.path() / "talks", "1", "u", "p", "d",
                                      [&](std::string_view piece) { streamed.append(piece); });
    EXPECT_EQ(dump.view(), "COPY public.app_config (key, value) FROM stdin;\na\tb\n\\.\ntail");
    EXPECT_EQ(streamed, dump.view());

    // A sink that cannot take more (the disk filled up) ends pg_dump at once
    // and its own failure is what the caller sees.
    make_tool(dir.path() / "endless", "#!/bin/sh\nwhile :; do echo 'INSERT INTO t VALUES (1);'; done\n");
    // The script never ends by itself, so the call returns quickly only if the sink's exception
    // stops it. The exact comparison below shows that no "Không chạy được pg_dump" is put in
    // front.
    auto text = failure_text([&] {
        run_pg_dump_streaming(dir.path() / "endless", "1", "u", "p", "d",
                              [](std::string_view) { throw core::Failure("đĩa đầy"); });
    });
    EXPECT_EQ(text, "đĩa đầy");
}

TEST(RunPgDump, StreamsWithoutKeepingAndStopsWhenAsked) {
    TempDir dir;
    // The session row s1 is dropped, but the COPY header and its terminator stay, so the block
    // remains well formed.
    make_tool(dir.path() / "talks",
              "#!/bin/sh\necho 'COPY public.local_sessions (id) FROM stdin;'\necho 's1'\necho '\\.'\n"
              "echo 'a'\nprintf 'tail'\n");
    std::string streamed;
    const auto size = stream_pg_dump(dir.path() / "talks", "1", "u", "p", "d",
                                     [&](std::string_view piece) { streamed.append(piece); });
    EXPECT_EQ(streamed, "COPY public.local_sessions (id) FROM stdin;\n\\.\na\ntail");
    // The count covers the bytes after filtering, without the dropped row.
    EXPECT_EQ(size, streamed.size());

    // Asked to stop, a dump ends even while pg_dump writes nothing (it waits
    // on a lock), and says why; without the stop it would run a minute and succeed.
    make_tool(dir.path() / "waits", "#!/bin/sh\necho 'SET x = 1;'\nsleep 60\n");
    std::atomic<bool> stop{false};
    // Raised from a second thread because the dump call blocks this one. The flag is looked at
    // before every wait, so it is seen at most about 200 ms later.
    std::thread raise([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    EXPECT_EQ(failure_text([&] { stream_pg_dump(dir.path() / "waits", "1", "u", "p", "d", {}, &stop); }),
              kPgDumpStoppedMessage);
    // Joined before `stop` goes out of scope; destroying a thread that is still joinable would
    // terminate the program.
    raise.join();
}

TEST(RunPgDump, DumpsTheDatabaseWithoutKeyAndSessions) {
    auto pool = test::fresh_database("bk_dump");
    test::seed_backup_rows(*pool);
    std::string dump = test::dump_test_database("bk_dump");
    EXPECT_EQ(validate_backup_dump(dump), std::nullopt);
    // The leading newline limits the match to the key column. The next check wants the same word
    // kept where it is the value of another key, so a filter that dropped every line mentioning it
    // would fail.
    EXPECT_EQ(dump.find("\njwt_secret\t"), std::string::npos);
    EXPECT_NE(dump.find("shop_note\tjwt_secret\t"), std::string::npos);
    EXPECT_EQ(dump.find("\th1\t"), std::string::npos);
    EXPECT_NE(dump.find("COPY public.local_sessions "), std::string::npos);
}

}  // namespace
}  // namespace mervane::backup
