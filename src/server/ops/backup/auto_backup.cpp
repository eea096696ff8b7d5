#include "ops/backup/auto_backup.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "ops/backup/background_writer.hpp"
#include "ops/backup/backup_archive.hpp"
#include "ops/backup/backup_config.hpp"
#include "ops/backup/backup_files.hpp"
#include "ops/backup/backups_under_way.hpp"
#include "ops/backup/dump_filter.hpp"
#include "ops/backup/pg_dump.hpp"
#include "platform/core/failure.hpp"
#include "platform/logging/log.hpp"
#include "platform/pg/data_dir.hpp"
#include "platform/pg/folder_access.hpp"

namespace mervane::backup {
namespace fs = std::filesystem;
namespace chr = std::chrono;
namespace {

// Dump bytes waiting for the archive's thread: enough to ride out a
// moment in which compression falls behind pg_dump, small beside the dump.
constexpr std::size_t kArchiveQueueBytes = 4u << 20;

std::shared_ptr<spdlog::logger> task_logger() {
    static const auto instance = logging::logger("mervane_desktop::server::db");
    return instance;
}

class SystemClock : public BackupClock {
public:
    std::int64_t now_unix() override {
        return chr::duration_cast<chr::seconds>(chr::system_clock::now().time_since_epoch()).count();
    }
    chr::year_month_day local_today() override {
        std::time_t t = static_cast<std::time_t>(now_unix());
        std::tm tm{};
        localtime_r(&t, &tm);
        return chr::year_month_day{chr::year(tm.tm_year + 1900), chr::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                   chr::day(static_cast<unsigned>(tm.tm_mday))};
    }
    void sleep_for(chr::seconds d) override { std::this_thread::sleep_for(d); }
};

// The newest earlier automatic archive (.zip only). A plain .sql dump of an
// older release is several times larger than a compressed archive of the same
// data; comparing with it would refuse every healthy archive.
std::optional<std::string> previous_archive(const fs::path& backups, chr::year_month_day today) {
    std::optional<std::pair<chr::year_month_day, std::string>> best;
    for (auto& name : list_backup_file_names(backups)) {
        if (!name.ends_with(".zip")) continue;
        auto date = parse_auto_backup_date(name);
        if (!date || *date >= today) continue;
        if (!best || *date > best->first || (*date == best->first && name >= best->second)) best.emplace(*date, name);
    }
    if (!best) return std::nullopt;
    return best->second;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The archive being written under its temporary name; removed again unless
// the attempt got as far as renaming it into place.
struct TmpArchive {
    explicit TmpArchive(fs::path p) : path(std::move(p)) {
        try {
            file.emplace(path);
        } catch (...) {
            remove_quietly(path);
            core::rethrow_with_context("Không ghi được file sao lưu");
        }
    }
    ~TmpArchive() {
        file.reset();
        if (!kept) remove_quietly(path);
    }
    void write(std::string_view piece) {
        try {
            file->write_dump(piece);
        } catch (...) {
            core::rethrow_with_context("Không ghi được file sao lưu");
        }
    }
    fs::path path;
    std::optional<BackupArchiveFile> file;
    bool kept = false;
};

// What the checks after the archive need to know of the dump, gathered as it
// goes into the archive, so that the dump itself is kept nowhere: its length
// and SHA-256 for the read-back, and the restore checks' verdict.
struct DumpSeen {
    DumpHasher digest;
    DumpValidator restore_checks;
    void add(std::string_view piece) {
        digest.add(piece);
        restore_checks.feed(piece);
    }
};

// Everything after the dump has gone into the archive: close it, the size
// guard, the read-back check, the rename, retention and the extra copy.
fs::path finish_auto_backup(TmpArchive& tmp, const AutoBackupJob& job, const DumpSeen& dump) {
    try {
        tmp.file->finish(pg::resolve_data_dir());
    } catch (...) {
        core::rethrow_with_context("Không ghi được file sao lưu");
    }
    tmp.file.reset();

    if (auto previous = previous_archive(job.backups_dir, job.today)) {
        fs::path prev_path = job.backups_dir / *previous;
        std::error_code ec;
        auto size = fs::file_size(prev_path, ec);
        std::uintmax_t prev_size = ec ? 0 : size;
        auto new_size = fs::file_size(tmp.path, ec);
        if (ec) new_size = 0;
        if (prev_size > 0 && new_size < prev_size / 2)
            throw core::Failure("Bỏ qua sao lưu tự động: bản mới (" + std::to_string(new_size) +
                                " bytes) < 50% bản gần nhất " + prev_path.string() + " (" + std::to_string(prev_size) +
                                " bytes) — có thể DB trắng. GIỮ các bản cũ.");
    }

    // What a restore will need from the file on disk: it opens as a ZIP, holds
    // database.sql with the whole dump, and that dump passes the restore checks.
    try {
        check_archive_dump(tmp.path, dump.digest.digest());
        if (auto refusal = dump.restore_checks.refusal()) throw core::Failure(*refusal);
    } catch (...) {
        core::rethrow_with_context("File sao lưu vừa ghi không đọc lại được");
    }
    try {
        fs::rename(tmp.path, job.final_path);
    } catch (...) {
        core::rethrow_with_context("Không đổi tên được file sao lưu");
    }
    tmp.kept = true;
    sync_folder(job.backups_dir);
    rotate_auto_backups(job.backups_dir);
    copy_backup_to_extra_dir(job.final_path);
    return job.final_path;
}

}  // namespace

chr::year_month_day BackupClock::utc_today() {
    return chr::year_month_day{chr::floor<chr::days>(chr::sys_seconds{chr::seconds(now_unix())})};
}

std::shared_ptr<BackupClock> system_backup_clock() { return std::make_shared<SystemClock>(); }

std::string AutoBackupOutcome::message() const {
    if (!error) return {};
    auto chain = core::failure_chain(error);
    return chain.empty() ? std::string() : chain.front();
}

std::string AutoBackupOutcome::full_text() const { return error ? core::chain_text(error) : std::string(); }

fs::path write_auto_backup_file(const AutoBackupJob& job, std::string_view dump) {
    TmpArchive tmp(job.tmp_path);
    DumpSeen seen;
    seen.add(dump);
    tmp.write(dump);
    return finish_auto_backup(tmp, job, seen);
}

AutoBackupOutcome auto_backup_attempt(const AutoBackupInputs& inputs, BackupClock& clock) {
    AutoBackupOutcome outcome;
    try {
        fs::path backups = pg::resolve_data_dir() / "backups";
        pg::make_private_dir(backups);
        auto today = clock.local_today();
        std::string name = auto_backup_file_name(today);
        fs::path final_path = backups / name;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(final_path, ec))) return outcome;  // skipped

        auto pg_dump = find_pg_bin_dir(inputs.install_dir, "pg_dump");
        if (!pg_dump) {
            task_logger()->warn("Không tìm thấy pg_dump trong {} — bỏ qua sao lưu", inputs.install_dir.string());
            return outcome;
        }
        AutoBackupJob job{backups, backups / (name + ".tmp"), final_path, today};
        try {
            // Compressed into the file on a thread of its own while pg_dump
            // still writes: reading its pipe waits for the compression only
            // when it is a whole queue behind, and of the dump only its
            // digest stays in memory. A failed write ends pg_dump through the
            // sink; the writer stops before the temporary file is removed.
            // A stop of the program waits for the attempt (declared first: it
            // ends after the temporary file is gone).
            BackupUnderWay under_way(job.tmp_path);
            TmpArchive tmp(job.tmp_path);
            DumpSeen seen;
            {
                BackgroundWriter writer([&](std::string_view piece) { tmp.write(piece); }, kArchiveQueueBytes);
                stream_pg_dump(*pg_dump, std::to_string(inputs.current_port ? inputs.current_port() : inputs.port),
                               inputs.user, inputs.password, inputs.database, [&](std::string_view piece) {
                                   seen.add(piece);
                                   writer.push(piece);
                               });
                writer.finish();
            }
            outcome.path = finish_auto_backup(tmp, job, seen);
        } catch (const core::Failure&) {
            throw;
        } catch (const std::system_error&) {
            throw;
        } catch (...) {
            core::rethrow_with_context("Tác vụ sao lưu bị huỷ");
        }
        task_logger()->info("Đã sao lưu DB (tự động) → {}", outcome.path.string());
        outcome.kind = AutoBackupOutcome::Kind::written;
    } catch (...) {
        outcome.kind = AutoBackupOutcome::Kind::failed;
        outcome.error = std::current_exception();
    }
    return outcome;
}

AutoBackupOutcome run_and_record_auto_backup(const AutoBackupInputs& inputs, BackupClock& clock) {
    AutoBackupOutcome outcome = auto_backup_attempt(inputs, clock);
    if (outcome.kind == AutoBackupOutcome::Kind::written) {
        const std::int64_t now = clock.now_unix();
        update_backup_config([&](BackupConfig& c) {
            c.last_auto_at = now;
            c.last_auto_error.reset();
        });
    } else if (outcome.kind == AutoBackupOutcome::Kind::failed) {
        const std::string text = outcome.full_text();
        update_backup_config([&](BackupConfig& c) { c.last_auto_error = text; });
    }
    return outcome;
}

AutoBackupTask::AutoBackupTask(AutoBackupInputs inputs, std::shared_ptr<BackupClock> clock,
                               std::function<void()> purge_old_audit_logs)
    : inputs_(std::move(inputs)), clock_(std::move(clock)), purge_(std::move(purge_old_audit_logs)),
      last_purge_day_(clock_->utc_today()) {}

AutoBackupOutcome AutoBackupTask::run_pass() {
    AutoBackupOutcome outcome = run_and_record_auto_backup(inputs_, *clock_);
    if (outcome.kind == AutoBackupOutcome::Kind::failed)
        task_logger()->warn("Sao lưu tự động thất bại (bỏ qua): {}", outcome.message());
    auto today = clock_->utc_today();
    if (today != last_purge_day_) {
        if (purge_) {
            try {
                purge_();
            } catch (...) {
                // The purge logs its own failure; the day still counts as done.
            }
        }
        last_purge_day_ = today;
    }
    return outcome;
}

void AutoBackupTask::run_forever() {
    for (;;) {
        run_pass();
        clock_->sleep_for(kAutoBackupInterval);
    }
}

void lower_backup_thread_priority() {
    // Linux keeps both per thread; a child process or thread started later
    // inherits them, so pg_dump and the archive's writer run behind the
    // saves too. The database server's own reads for the dump keep theirs.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, 10);
    constexpr int kWhoProcess = 1, kClassBestEffort = 2, kClassShift = 13, kLowestLevel = 7;
    (void)::syscall(SYS_ioprio_set, kWhoProcess, static_cast<int>(tid),
                    (kClassBestEffort << kClassShift) | kLowestLevel);
}

void start_auto_backup(AutoBackupInputs inputs, std::function<void()> purge_old_audit_logs,
                       std::shared_ptr<BackupClock> clock) {
    if (!clock) clock = system_backup_clock();
    // The first attempt at once, on a thread of its own at the lowest
    // priority: the start does not wait for it, and the shop's first screens
    // go before its reads.
    std::thread([inputs = std::move(inputs), purge = std::move(purge_old_audit_logs), clock]() mutable {
        lower_backup_thread_priority();
        AutoBackupTask task(std::move(inputs), clock, std::move(purge));
        task.run_forever();
    }).detach();
}

}  // namespace mervane::backup
