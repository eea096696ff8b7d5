/*
 * Checks the automatic backup from the file work up to the hourly loop. The file tests hand a
 * small made-up dump to write_auto_backup_file and look at what stands in the backups folder after
 * the size guard, the read-back and the rename. The task tests run attempts through a pg_dump
 * program on a clock of their own, so that hours pass without waiting, and compare archives, log
 * lines and backup-config.json. The fixtures point MERVANE_DATA_DIR at a temporary folder, and
 * they must outlive the calls that resolve the data folder from it.
 */
#include "ops/backup/auto_backup.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tests/support/failure_text.hpp"
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>

#include "ops/backup/backup_archive.hpp"
#include "ops/backup/backup_config.hpp"
#include "ops/backup/backup_files.hpp"
#include "ops/backup/dump_filter.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"
#include "platform/pg/cluster.hpp"
#include "tests/support/backup_fixture.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::backup {
namespace {
namespace fs = std::filesystem;
namespace chr = std::chrono;
using test::TempDir;

// The local date at k1630Utc as well: the full-disk test places its files under names made from
// kDay, while the attempt takes its names from the clock.
constexpr chr::year_month_day kDay{chr::year(2026), chr::December, chr::day(14)};

// The content is no ZIP. That is enough for an earlier archive, because the size guard asks only
// for its length and never opens it.
void auto_backup_write(const fs::path& p, std::size_t size) {
    std::ofstream(p, std::ios::binary) << std::string(size, 'z');
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A set, so that comparisons do not depend on the order in which the folder is listed.
std::set<std::string> auto_backup_names(const fs::path& dir) {
    auto v = list_backup_file_names(dir);
    return {v.begin(), v.end()};
}

// The least that passes the restore checks here: the opening and closing marks of a pg_dump script
// with one CREATE TABLE for each name in kCoreTables between them. Taking the names from that list
// keeps the dump valid when a core table is added.
std::string small_dump() {
    std::string d = "--\n-- PostgreSQL database dump\n--\n\n";
    for (auto t : kCoreTables) d += "CREATE TABLE public." + std::string(t) + " (\n    id text\n);\n";
    return d + "--\n-- PostgreSQL database dump complete\n--\n\n";
}

struct BackupsFolder {
    // Must stay declared before env and backups, which are built from its path.
    TempDir data;
    test::ScopedEnv env{"MERVANE_DATA_DIR", data.path().string()};
    fs::path backups = data.path() / "backups";
    BackupsFolder() { fs::create_directories(backups); }

    AutoBackupJob job() const {
        auto name = auto_backup_file_name(kDay);
        return {backups, backups / (name + ".tmp"), backups / name, kDay};
    }
};

using test::failure_text;

// Expected sizes are built from a, the exact length of the archive for small_dump(). The guard
// refuses when new < previous / 2 in whole numbers. With a = 1000, an earlier 2001 bytes gives
// 2001 / 2 = 1000, which 1000 is not below, so the backup is stored; 2002 gives 1001 and is
// refused.
TEST(AutoBackupFile, SizeGuardComparesWithTheNewestEarlierArchive) {
    TempDir scratch;
    // The size of the archive the backup writes for this dump (streamed form).
    const fs::path sized = scratch.path() / "sized.zip";
    {
        BackupArchiveFile file(sized);
        file.write_dump(small_dump());
        // Without finish the archive is not complete and its length would be too small. The
        // scratch folder stands in for the data folder and holds no media, as in the cases below,
        // so both archives come out at the same length.
        file.finish(scratch.path());
    }
    const std::size_t a = fs::file_size(sized);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::size_t>> files;
        // Also selects the branch of checks below: without a value the backup must be stored and
        // readable.
        std::optional<std::string> refused_by;  // the file compared with, when refused
    } cases[] = {
        {"no earlier backup", {}, std::nullopt},
        {"exactly half is stored", {{"mervane-auto-2026-12-13.zip", 2 * a + 1}}, std::nullopt},
        {"below half is refused", {{"mervane-auto-2026-12-13.zip", 2 * a + 2}}, "mervane-auto-2026-12-13.zip"},
        {"the newest earlier day counts",
         {{"mervane-auto-2026-12-10.zip", 100 * a}, {"mervane-auto-2026-12-12.zip", a}},
         std::nullopt},
        {"size 0 is no guard", {{"mervane-auto-2026-12-13.zip", 0}}, std::nullopt},
        {"today's plain dump and a future archive are no candidates",
         {{"mervane-auto-2026-12-14.sql", 100 * a}, {"mervane-auto-2026-12-20.zip", 100 * a}},
         std::nullopt},
        // A plain dump is many times larger than an archive of the same data.
        {"an earlier plain dump is no candidate", {{"mervane-auto-2026-12-13.sql", 100 * a}}, std::nullopt},
        {"of one day the archive is compared, not the dump",
         {{"mervane-auto-2026-12-13.sql", 100 * a}, {"mervane-auto-2026-12-13.zip", 3 * a}},
         "mervane-auto-2026-12-13.zip"},
        {"other names do not count", {{"mervane_20261213_100000.zip", 100 * a}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so an archive stored by one case is never a candidate in the
        // next.
        BackupsFolder f;
        for (auto& [name, size] : c.files) auto_backup_write(f.backups / name, size);
        auto job = f.job();
        auto final_path = job.final_path;
        auto text = failure_text([&] { write_auto_backup_file(job, small_dump()); });
        if (!c.refused_by) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(read_archive_entry(read_file(final_path), "database.sql"), small_dump());
        } else {
            auto prev = f.backups / *c.refused_by;
            EXPECT_EQ(text, "Bỏ qua sao lưu tự động: bản mới (" + std::to_string(a) + " bytes) < 50% bản gần nhất " +
                                prev.string() + " (" + std::to_string(fs::file_size(prev)) +
                                " bytes) — có thể DB trắng. GIỮ các bản cũ.");
            EXPECT_FALSE(fs::exists(final_path));
            // The refusal is thrown before the rename and before retention, so the earlier files
            // must all remain.
            EXPECT_EQ(auto_backup_names(f.backups).size(), c.files.size()) << "nothing written, nothing deleted";
        }
    }
}

TEST(AutoBackupFile, NoIncompleteArchiveEverTakesTheFinalName) {
    {
        BackupsFolder f;
        auto job = f.job();
        // A folder cannot be opened as a file for writing, so the attempt fails before the dump
        // goes anywhere.
        fs::create_directories(job.tmp_path / "x");  // the temporary name cannot be written
        auto final_path = job.final_path;
        auto text = failure_text([&] { write_auto_backup_file(job, small_dump()); });
        EXPECT_TRUE(text.starts_with("Không ghi được file sao lưu: ")) << text;
        EXPECT_FALSE(fs::exists(final_path));
    }
    {
        BackupsFolder f;
        auto job = f.job();
        // Renaming a file onto a folder fails, and this is reached only after the size guard and
        // the read-back have passed.
        fs::create_directories(job.final_path / "x");  // the final name cannot be replaced
        auto text = failure_text([&] { write_auto_backup_file(job, small_dump()); });
        EXPECT_TRUE(text.starts_with("Không đổi tên được file sao lưu: ")) << text;
    }
    {
        // A dump cut short (no trailer) is packed fine but would never restore.
        BackupsFolder f;
        std::string cut = small_dump();
        // The closing mark is 44 bytes long; the 45th byte is the line end after the last table.
        // The tables themselves stay complete, so the missing mark is what gets the dump refused.
        cut.resize(cut.size() - 45);
        auto job = f.job();
        auto final_path = job.final_path, tmp_path = job.tmp_path;
        // The archive holds exactly the bytes it was given, so the digest comparison passes; the
        // refusal comes from the restore checks that follow it, wrapped in the read-back message.
        EXPECT_EQ(failure_text([&] { write_auto_backup_file(job, cut); }),
                  "File sao lưu vừa ghi không đọc lại được: " + std::string(kTruncatedBackupMessage));
        EXPECT_FALSE(fs::exists(final_path));
        EXPECT_FALSE(fs::exists(tmp_path));
    }
    {
        // A leftover temporary file of an interrupted attempt is simply rewritten.
        BackupsFolder f;
        auto job = f.job();
        auto_backup_write(job.tmp_path, 100000);
        auto final_path = job.final_path, tmp_path = job.tmp_path;
        EXPECT_EQ(failure_text([&] { write_auto_backup_file(job, small_dump()); }), "");
        EXPECT_TRUE(fs::exists(final_path));
        EXPECT_FALSE(fs::exists(tmp_path));
    }
}

// Local time runs 7 hours ahead of UTC, so local and UTC midnights differ.
class FakeClock : public BackupClock {
public:
    explicit FakeClock(std::int64_t now, int max_sleeps = 1000) : now_(now), max_sleeps_(max_sleeps) {}
    std::int64_t now_unix() override { return now_; }
    chr::year_month_day local_today() override {
        // Shifts the time by 7 hours before cutting it to a day: 16:30 UTC becomes 23:30 on the
        // 14th, and one hour later 17:30 becomes 00:30 on the 15th.
        return chr::year_month_day{chr::floor<chr::days>(chr::sys_seconds{chr::seconds(now_ + 7 * 3600)})};
    }
    // Moves the time on instead of waiting. The wait is recorded before the limit is tested, so
    // the last one is in sleeps too, but the time does not advance for it.
    void sleep_for(chr::seconds d) override {
        sleeps.push_back(d);
        if (static_cast<int>(sleeps.size()) >= max_sleeps_) throw StopLoop{};
        now_ += d.count();
    }
    // The way out of run_forever, which has no end of its own: sleep_for is called outside every
    // try block there, so this reaches the test.
    struct StopLoop {};
    std::vector<chr::seconds> sleeps;

private:
    std::int64_t now_;
    int max_sleeps_;
};

struct TaskFixture {
    TempDir data;
    test::ScopedEnv env{"MERVANE_DATA_DIR", data.path().string()};
    fs::path backups = data.path() / "backups";
    AutoBackupInputs inputs;
    explicit TaskFixture(const std::string& db) {
        auto s = test::owner_settings();
        // Values follow the field order of AutoBackupInputs. install_dir is the folder above bin,
        // and the empty last value leaves current_port unset, so port is used.
        inputs = {pg::pg_bin_dir().parent_path(), s.user, s.password, s.port, db, {}};
    }
};

constexpr std::int64_t k1630Utc = 1797265800;  // 2026-12-14 16:30 UTC = 23:30 local

TEST(AutoBackupTask, OneArchivePerLocalDayAndOnePurgePerUtcDay) {
    auto pool = test::fresh_database("bk_task");
    test::seed_backup_rows(*pool);
    TaskFixture f("bk_task");
    auto clock = std::make_shared<FakeClock>(k1630Utc, 9);
    int purges = 0;
    AutoBackupTask task(f.inputs, clock, [&] { ++purges; });
    test::LogCapture log(logging::logger("mervane_desktop::server::db"));
    EXPECT_THROW(task.run_forever(), FakeClock::StopLoop);

    // Pass 1 at 23:30 local writes the 14th, pass 2 after local midnight the
    // 15th; passes 3-8 skip; pass 9 is the first after UTC midnight: the purge.
    EXPECT_EQ(auto_backup_names(f.backups),
              (std::set<std::string>{"mervane-auto-2026-12-14.zip", "mervane-auto-2026-12-15.zip"}));
    // The constructor takes the current UTC day as already purged, so pass 1 does not purge.
    EXPECT_EQ(purges, 1);
    EXPECT_EQ(clock->sleeps, std::vector<chr::seconds>(9, chr::seconds(3600)));
    auto config = load_backup_config();
    // The time of pass 2, the last that wrote an archive; skipped passes leave the field alone.
    EXPECT_EQ(config.last_auto_at, k1630Utc + 3600);
    EXPECT_EQ(config.last_auto_error, std::nullopt);
    EXPECT_TRUE(log.has(spdlog::level::info,
                        "Đã sao lưu DB (tự động) → " + (f.backups / "mervane-auto-2026-12-15.zip").string()));
    auto dump = read_archive_entry(read_file(f.backups / "mervane-auto-2026-12-14.zip"), "database.sql");
    ASSERT_TRUE(dump);
    EXPECT_EQ(validate_backup_dump(*dump), std::nullopt);
    // Rows in the dump start on a new line with tabs between columns, so this looks for a row
    // whose first column is jwt_secret.
    EXPECT_EQ(dump->find("\njwt_secret\t"), std::string::npos);
}

// The first attempt runs as soon as the task starts, and the start does not
// wait for it: the first wait of the task comes after the day's archive.
TEST(AutoBackupTask, TheFirstAttemptRunsAtOnceBesideTheStart) {
    auto pool = test::fresh_database("bk_task_first");
    test::seed_backup_rows(*pool);
    TaskFixture f("bk_task_first");
    // Records each wait; the first one holds the task for good.
    class HeldClock final : public FakeClock {
    public:
        using FakeClock::FakeClock;
        void sleep_for(chr::seconds d) override {
            std::unique_lock lock(m);
            waits.push_back({d, auto_backup_names(dir)});
            changed.notify_all();
            // Waiting gives up the mutex, so the test can read waits while the task's thread stays
            // here. That thread shares ownership of the clock, which therefore outlives the test.
            changed.wait(lock, [] { return false; });
        }
        std::mutex m;
        std::condition_variable changed;
        fs::path dir;
        std::vector<std::pair<chr::seconds, std::set<std::string>>> waits;
    };
    auto clock = std::make_shared<HeldClock>(k1630Utc);
    // Set before the start, since the task's thread reads it without further agreement.
    clock->dir = f.backups;
    const auto t0 = chr::steady_clock::now();
    start_auto_backup(f.inputs, nullptr, clock);
    EXPECT_LT(chr::steady_clock::now() - t0, chr::seconds(1));
    std::unique_lock lock(clock->m);
    // The condition is tested first, so a wait recorded before the test got the lock is not
    // missed. The 120 seconds only bound a hang.
    ASSERT_TRUE(clock->changed.wait_for(lock, chr::seconds(120), [&] { return !clock->waits.empty(); }));
    EXPECT_EQ(clock->waits[0].first, kAutoBackupInterval);
    EXPECT_EQ(clock->waits[0].second, std::set<std::string>{"mervane-auto-2026-12-14.zip"});
}

TEST(AutoBackupTask, FailuresAreRecordedUntilASuccessClearsThem) {
    TaskFixture f("bk_task_fail");
    test::fresh_database("bk_task_fail");
    FakeClock clock(k1630Utc);
    test::LogCapture log(logging::logger("mervane_desktop::server::db"));

    auto wrong = f.inputs;
    wrong.password = "not-the-password";
    AutoBackupTask failing(wrong, std::make_shared<FakeClock>(k1630Utc), nullptr);
    auto outcome = failing.run_pass();
    ASSERT_EQ(outcome.kind, AutoBackupOutcome::Kind::failed);
    EXPECT_TRUE(outcome.message().starts_with("pg_dump lỗi (mã 1): ")) << outcome.message();
    EXPECT_TRUE(log.has(spdlog::level::warn, "Sao lưu tự động thất bại (bỏ qua): " + outcome.message()));
    auto config = load_backup_config();
    EXPECT_EQ(config.last_auto_error, outcome.full_text());
    EXPECT_EQ(config.last_auto_at, std::nullopt);

    auto written = run_and_record_auto_backup(f.inputs, clock);
    EXPECT_EQ(written.kind, AutoBackupOutcome::Kind::written);
    config = load_backup_config();
    EXPECT_EQ(config.last_auto_at, k1630Utc);
    EXPECT_EQ(config.last_auto_error, std::nullopt);

    // Today's archive exists: skipped, nothing recorded.
    auto before = read_file(f.data.path() / "backup-config.json");
    // The wrong password shows that the existing archive ends the attempt before pg_dump is run;
    // otherwise this would be a failure and would change the settings file.
    EXPECT_EQ(run_and_record_auto_backup(wrong, clock).kind, AutoBackupOutcome::Kind::skipped);
    EXPECT_EQ(read_file(f.data.path() / "backup-config.json"), before);
}

TEST(AutoBackupTask, MissingPgDumpSkipsWithAWarning) {
    TaskFixture f("bk_task_nodump");
    TempDir empty_install;
    f.inputs.install_dir = empty_install.path();
    FakeClock clock(k1630Utc);
    test::LogCapture log(logging::logger("mervane_desktop::server::db"));
    EXPECT_EQ(run_and_record_auto_backup(f.inputs, clock).kind, AutoBackupOutcome::Kind::skipped);
    EXPECT_TRUE(log.has(spdlog::level::warn,
                        "Không tìm thấy pg_dump trong " + empty_install.path().string() + " — bỏ qua sao lưu"));
    // A skipped attempt records nothing, so the settings file is not even created; the backups
    // folder is, because it is made before pg_dump is searched for.
    EXPECT_FALSE(fs::exists(f.data.path() / "backup-config.json"));
    EXPECT_TRUE(fs::is_directory(f.backups));
}

TEST(AutoBackupTask, AFailedArchiveWriteEndsPgDumpAndLeavesNoFile) {
    // A pg_dump that would write for ever, into an archive whose disk is full.
    TempDir install, data;
    test::ScopedEnv env{"MERVANE_DATA_DIR", data.path().string()};
    const fs::path pid_file = install.path() / "pid";
    const fs::path tool = install.path() / "bin" / "pg_dump";
    fs::create_directories(tool.parent_path());
    // exec keeps the shell's process number, so the number in the file is that of the endless od.
    // Random output cannot be compressed away, so bytes soon reach the archive file.
    std::ofstream(tool) << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nexec od -An -tx8 -v /dev/urandom\n";
    fs::permissions(tool, fs::perms::owner_all);
    const fs::path backups = data.path() / "backups";
    fs::create_directories(backups);
    const fs::path final_path = backups / auto_backup_file_name(kDay);
    const fs::path tmp_path = backups / (auto_backup_file_name(kDay) + ".tmp");
    // Opening the temporary name follows the link to a device that refuses each write with "No
    // space left on device".
    fs::create_symlink("/dev/full", tmp_path);

    FakeClock clock(k1630Utc);
    auto outcome = auto_backup_attempt({install.path(), "u", "p", 1, "mervane", {}}, clock);
    ASSERT_EQ(outcome.kind, AutoBackupOutcome::Kind::failed);
    EXPECT_EQ(outcome.full_text(),
              "Không ghi được file sao lưu: không ghi được mục database.sql: No space left on device");
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    // Process number 0 would make kill address the test's own process group and succeed.
    ASSERT_GT(pid, 0);
    // Signal 0 only asks whether the process exists. An ended child that nobody has waited for
    // still counts as existing, so ESRCH shows it was also reaped.
    EXPECT_EQ(::kill(pid, 0), -1) << "pg_dump still runs";
    EXPECT_EQ(errno, ESRCH);
    std::error_code ec;
    // symlink_status looks at the link itself, not at the device behind it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_path, ec)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(final_path, ec)));
}

}  // namespace
}  // namespace mervane::backup
