#pragma once
// Who may enter the program's folders. Everything the program keeps (the
// cluster, backups, pictures, settings) sits under one data folder that only
// its own user may open; when the program runs as root, the database server
// runs as `postgres` and must still reach its cluster, so that one user alone
// is let through the folders on the way, never every local user.
#include <sys/types.h>

#include <filesystem>

namespace mervane::pg {

// Mode of every folder the program creates and of the data folder itself.
inline constexpr unsigned kPrivateDirMode = 0700;
// Mode of every file the program writes.
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates the folder (and missing parents) when needed and makes it 0700.
// Throws std::filesystem::filesystem_error or std::system_error.
void make_private_dir(const std::filesystem::path& dir);

// Files and folders created from now on by this process are for its user
// alone, whatever mode the code that creates them asks for.
void restrict_new_files() noexcept;

enum class Passage {
    already,        // the user could already pass
    granted,        // an access-list entry "u:<uid>:--x" was added
    no_acl_support  // the file system keeps no access lists: nothing changed
};

// Lets the user pass through the folder (search only, no listing, no
// reading) with an access-list entry of its own, keeping every other entry.
// Throws std::system_error on any other failure.
Passage grant_passage(const std::filesystem::path& dir, uid_t uid, gid_t gid);

// Whether the folder's access list has an entry for exactly this user that
// allows passing (tests and the check before granting).
bool acl_lets_user_pass(const std::filesystem::path& dir, uid_t uid);

}  // namespace mervane::pg
