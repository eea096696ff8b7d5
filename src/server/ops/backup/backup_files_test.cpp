/*
 * Checks the naming, listing, retention and clean-up of backup files, the folder tests on real
 * temporary folders. The name tests run tables of names and expected results through the date
 * parser and the unfinished-name check. The folder tests create one-byte files with touch, run a
 * rotation or clean-up, then read the folder back through names_in. As names_in goes through the
 * listing under test, those checks see only what that listing returns.
 */
#include "ops/backup/backup_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "tests/support/pg_fixture.hpp"

namespace mervane::backup {
namespace {
namespace fs = std::filesystem;
namespace chr = std::chrono;
using test::TempDir;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// A set drops the listing order, so results compare equal however the file system orders its
// entries.
std::set<std::string> names_in(const fs::path& dir) {
    auto v = list_backup_file_names(dir);
    return {v.begin(), v.end()};
}

TEST(BackupNames, AutoBackupNameAndItsDate) {
    constexpr chr::year_month_day march7{chr::year(2025), chr::March, chr::day(7)};
    EXPECT_EQ(auto_backup_file_name(march7), "mervane-auto-2025-03-07.zip");
    // The day must exist: 30 February is refused, while 29 February of the leap year 2024 is
    // taken. The whole name must match as well, so an upper-case ending, a trailing .tmp or a
    // letter after the day gives no date.
    struct Case {
        const char* name;
        std::optional<chr::year_month_day> date;
    } cases[] = {
        {"mervane-auto-2025-03-07.zip", march7},
        {"mervane-auto-2025-03-07.sql", march7},
        {"mervane-auto-2025-02-30.zip", std::nullopt},
        {"mervane-auto-2025-03-07.ZIP", std::nullopt},
        {"mervane-auto-.zip", std::nullopt},
        {"mervane_20250307_143005.zip", std::nullopt},
        {"mervane-auto-2025-03-07.zip.tmp", std::nullopt},
        {"mervane-auto-2025-03-07x.zip", std::nullopt},
        {"mervane-auto-2024-02-29.zip", chr::year_month_day{chr::year(2024), chr::February, chr::day(29)}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_auto_backup_date(c.name), c.date) << c.name;
}

// 23:30 UTC plus seven hours is 06:30 on the next day, so the first value also checks that the
// date rolls over.
TEST(BackupNames, TimestampIsVietnamTimeWhateverTheZone) {
    // 2025-03-07 23:30:00 UTC
    EXPECT_EQ(backup_timestamp(1741390200), "20250308_063000");
    EXPECT_EQ(backup_timestamp(0), "19700101_070000");
}

TEST(BackupRetention, KeepsTheNewestFourteenAutomaticBackups) {
    // Sixteen files lose two. In the last case 15 zips and one .sql also make 16: day 1 goes
    // first, then the .sql of day 2, which ranks below the .zip of that day.
    struct Case {
        const char* name;
        int zip_days;       // .zip files for days 1..n of January 2026
        bool sql_on_day_2;  // plus a .sql of day 2
        std::set<std::string> deleted;
    } cases[] = {
        {"fourteen", 14, false, {}},
        {"sixteen", 16, false, {"mervane-auto-2026-01-01.zip", "mervane-auto-2026-01-02.zip"}},
        {"zip and sql of one day count as two; the sql goes first",
         15,
         true,
         {"mervane-auto-2026-01-01.zip", "mervane-auto-2026-01-02.sql"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (int d = 1; d <= c.zip_days; ++d) {
            char name[64];
            std::snprintf(name, sizeof name, "mervane-auto-2026-01-%02d.zip", d);
            touch(dir.path() / name);
        }
        if (c.sql_on_day_2) touch(dir.path() / "mervane-auto-2026-01-02.sql");
        // Twenty names without the automatic prefix; if they counted, even the case with fourteen
        // zips would delete something.
        for (int i = 0; i < 20; ++i) touch(dir.path() / ("mervane_2025010" + std::to_string(i) + "_000000.zip"));
        // Dated before all the others, so it would be the first to go if a .tmp name counted as an
        // automatic backup.
        touch(dir.path() / "mervane-auto-2025-01-01.zip.tmp");
        auto before = names_in(dir.path());

        auto deleted = rotate_auto_backups(dir.path());
        EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()), c.deleted);
        auto after = names_in(dir.path());
        // Catches a listed file that was deleted without being reported.
        EXPECT_EQ(after.size(), before.size() - c.deleted.size());
        for (auto& n : c.deleted) EXPECT_FALSE(after.count(n));
    }
}

TEST(BackupRetention, StartUpRemovesOnlyRawDumps) {
    TempDir data;
    fs::create_directories(data.path() / "backups" / "export-tmp");
    // dump_.sql matches with nothing between prefix and ending; dump_1.sql.gz stays because .sql
    // is not its end.
    for (auto n : {"mervane-auto.sql.tmp", "dump_1.sql", "dump_.sql", "keep.sql", "dump_1.sql.gz",
                   "mervane-auto-2026-01-01.sql"})
        touch(data.path() / "backups" / n);
    touch(data.path() / "backups" / "export-tmp" / "dump_x.sql");
    touch(data.path() / "dump_top.sql");  // not a backup folder
    cleanup_raw_dumps(data.path());
    EXPECT_EQ(names_in(data.path() / "backups"),
              (std::set<std::string>{"keep.sql", "dump_1.sql.gz", "mervane-auto-2026-01-01.sql"}));
    EXPECT_TRUE(names_in(data.path() / "backups" / "export-tmp").empty());
    EXPECT_TRUE(fs::exists(data.path() / "dump_top.sql"));
    cleanup_raw_dumps(data.path() / "missing");  // nothing to do, no failure
}

TEST(BackupNames, UnfinishedBackupNames) {
    // At most one part may stand between the ending and .tmp, so .zip.a.b.tmp is refused. The
    // start of the name counts too, which rules out photo.zip.tmp.
    struct Case {
        const char* name;
        bool unfinished;
    } cases[] = {
        {"mervane_20250307_143005.zip.01JQ8Z3M5K7T9V2X4B6N8P0R1S.tmp", true},
        {"mervane-auto-2025-03-07.zip.tmp", true},
        {"auto_before_restore_20250307_143005.sql.01JQ8Z3M5K7T9V2X4B6N8P0R1S.tmp", true},
        {"mervane-auto.sql.tmp", true},
        {"mervane_20250307_143005.zip", false},
        {"auto_before_restore_20250307_143005.sql", false},
        {"mervane_20250307_143005.zip.bak", false},
        {"mervane_20250307_143005.tar.tmp", false},
        {"mervane_x.zip.a.b.tmp", false},
        {"photo.zip.tmp", false},
        {"notes.tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_unfinished_backup_name(c.name), c.unfinished) << c.name;
}

// A backup cut short by a kill lies under its temporary name: never listed
// as a backup, never counted by the keep-three or keep-fourteen rules, and
// gone after the next start, which leaves every finished backup alone.
TEST(BackupRetention, StartUpRemovesBackupsCutShortAndOnlyThose) {
    TempDir data;
    const fs::path backups = data.path() / "backups";
    fs::create_directories(backups / "restore-tmp");
    // Exactly three safety dumps, the number kept. photo.zip.tmp belongs here because its name is
    // not one of ours, so the clean-up must leave it.
    const std::set<std::string> finished = {"auto_before_restore_20250101_000000.sql",
                                            "auto_before_restore_20250102_000000.sql",
                                            "auto_before_restore_20250103_000000.sql",
                                            "mervane_20250103_000000.zip",
                                            "mervane-auto-2025-01-03.zip",
                                            "photo.zip.tmp"};
    const std::set<std::string> cut_short = {"auto_before_restore_20250104_000000.sql.01JQ8Z3M5K7T9V2X4B6N8P0R1S.tmp",
                                             "mervane_20250104_000000.zip.01JQ8Z3M5K7T9V2X4B6N8P0R1S.tmp",
                                             "mervane-auto-2025-01-04.zip.tmp"};
    for (const auto& n : finished) touch(backups / n);
    for (const auto& n : cut_short) touch(backups / n);
    // Must run before the clean-up, while the fourth, newer dump still lies there under its
    // temporary name. If that one counted, the dump of 1 January would be deleted and returned.
    EXPECT_TRUE(prune_safety_dumps(backups).empty());

    cleanup_unfinished_backups(data.path());
    EXPECT_EQ(names_in(backups), finished);
    cleanup_unfinished_backups(data.path() / "missing");  // nothing to do, no failure
}

}  // namespace
}  // namespace mervane::backup
