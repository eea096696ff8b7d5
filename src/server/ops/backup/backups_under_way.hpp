#pragma once
// The backups being written right now, each known by its temporary file. A
// stop of the program waits for them before it stops the database, and
// removes the temporary file of one that could not finish, so that no
// half-written archive is left beside the finished ones.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <list>

namespace mervane::backup {

// Registers `tmp_path` for the guard's life.
class BackupUnderWay {
public:
    explicit BackupUnderWay(std::filesystem::path tmp_path);
    ~BackupUnderWay();
    BackupUnderWay(const BackupUnderWay&) = delete;
    BackupUnderWay& operator=(const BackupUnderWay&) = delete;

private:
    std::list<std::filesystem::path>::iterator slot_;
};

// True once no backup is under way; false when some still are after `limit`.
bool wait_for_backups(std::chrono::milliseconds limit);

// Deletes the temporary files of the backups still under way; returns how many there were.
std::size_t remove_unfinished_backups();

}  // namespace mervane::backup
