#pragma once
// The automatic backup: once an hour, when today's archive
// backups/mervane-auto-<local date>.zip does not exist yet, dump the database,
// pack it with the media folders, check the archive, store it under a
// temporary name and rename it into place, keep the newest 14, copy it to the
// extra folder and record the outcome in backup-config.json. The same loop
// runs the daily audit-log purge when the UTC date changes.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mervane::backup {

inline constexpr std::chrono::seconds kAutoBackupInterval{3600};

struct AutoBackupInputs {
    std::filesystem::path install_dir;  // searched for pg_dump (root/bin or root/<version>/bin)
    std::string user;
    std::string password;
    std::uint16_t port = 0;
    std::string database = "mervane";
    // When set, asked at each attempt instead of `port`: the database server
    // may have been started again on another port since the task began.
    std::function<std::uint16_t()> current_port;
};

// Time as the task sees it; tests drive the loop with their own.
class BackupClock {
public:
    virtual ~BackupClock() = default;
    virtual std::int64_t now_unix() = 0;
    // The PC's local calendar date (its time zone): automatic backup names use it.
    virtual std::chrono::year_month_day local_today() = 0;
    virtual void sleep_for(std::chrono::seconds duration) = 0;
    std::chrono::year_month_day utc_today();
};
std::shared_ptr<BackupClock> system_backup_clock();

struct AutoBackupOutcome {
    enum class Kind { written, skipped, failed };
    Kind kind = Kind::skipped;
    std::filesystem::path path;  // written: the final archive
    std::exception_ptr error;    // failed
    // The outermost message (log lines) and the whole chain joined by ": " (stored field).
    std::string message() const;
    std::string full_text() const;
};

struct AutoBackupJob {
    std::filesystem::path backups_dir;
    std::filesystem::path tmp_path;
    std::filesystem::path final_path;
    std::chrono::year_month_day today;
};

// The file work of an attempt for a dump at hand: build, size guard, write
// to tmp_path, read back and check, rename to final_path, retention, extra
// copy. Returns final_path; throws core::Failure (with the cause nested)
// otherwise.
std::filesystem::path write_auto_backup_file(const AutoBackupJob& job, std::string_view dump);

AutoBackupOutcome auto_backup_attempt(const AutoBackupInputs& inputs, BackupClock& clock);

// Puts the calling thread, and the pg_dump and compression thread it starts
// from then on, behind the shop's own work: CPU niceness 10 and the lowest
// disk priority of the normal class. The thread that runs the hourly backup
// calls it once; it cannot be undone without privileges, so no other thread
// may. Best effort: a system that refuses keeps the normal priority.
void lower_backup_thread_priority();
// auto_backup_attempt, then last_auto_at / last_auto_error under the settings lock.
AutoBackupOutcome run_and_record_auto_backup(const AutoBackupInputs& inputs, BackupClock& clock);

class AutoBackupTask {
public:
    AutoBackupTask(AutoBackupInputs inputs, std::shared_ptr<BackupClock> clock,
                   std::function<void()> purge_old_audit_logs);
    // One attempt with its log line, then the purge when the UTC date moved on.
    AutoBackupOutcome run_pass();
    // run_pass, sleep an hour, for ever.
    [[noreturn]] void run_forever();

private:
    AutoBackupInputs inputs_;
    std::shared_ptr<BackupClock> clock_;
    std::function<void()> purge_;
    std::chrono::year_month_day last_purge_day_;
};

// Starts the task on a detached thread and returns at once: the first
// attempt right away, then hourly for the rest of the process. Call once,
// after the migrations succeeded. `clock`: the system's unless given.
void start_auto_backup(AutoBackupInputs inputs, std::function<void()> purge_old_audit_logs,
                       std::shared_ptr<BackupClock> clock = nullptr);

}  // namespace mervane::backup
