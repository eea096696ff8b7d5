#pragma once
// Files the program keeps in folders of its data directory (attachments,
// product pictures): names that cannot leave their folder, owner-only modes,
// and a replacement that never leaves a half-written file under the final name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::files {

// A name that stays inside its folder: not empty, not "." or "..", and
// without "/", "\", ".." or NUL.
bool is_plain_file_name(std::string_view name) noexcept;

// `dir` and its missing parents, each folder made here with mode 0700 (shop
// data is nobody else's on the machine). Throws std::filesystem_error.
void make_private_dir(const std::filesystem::path& dir);

// Whole-file write (create or truncate), read and removal of `name` inside
// `dir`; links are never followed; new files get mode 0600. The name must pass
// is_plain_file_name. write_file throws on failure; read_file gives nothing
// when the file cannot be read (missing, a folder, no permission); remove_file
// reports whether a file went.
void write_file(const std::filesystem::path& dir, std::string_view name, std::string_view bytes);
std::optional<std::string> read_file(const std::filesystem::path& dir, std::string_view name);
bool remove_file(const std::filesystem::path& dir, std::string_view name) noexcept;

// Writes `bytes` to a temporary file in `dir`, flushes it to disk, then
// renames it over `name`: a reader sees the old content or the new, never a
// part, and a failure anywhere (a full disk, a crash) leaves the old file as
// it was and no temporary behind. Throws on failure.
void replace_file(const std::filesystem::path& dir, std::string_view name, std::string_view bytes);

}  // namespace mervane::files
