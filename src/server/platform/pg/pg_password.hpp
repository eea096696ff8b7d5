#pragma once
// The database superuser's password: `pg_password` in the data directory (the
// whole content, no line end, read trimmed) and its copy `pg_password.bak`,
// which restores a lost `pg_password`.
#include <filesystem>
#include <string>

namespace mervane::pg {

std::filesystem::path pg_password_path(const std::filesystem::path& data_dir);
std::filesystem::path pg_password_bak_path(const std::filesystem::path& data_dir);

// 32 characters from [a-zA-Z0-9], uniformly, from a cryptographic generator.
std::string generate_pg_password();

// Reads pg_password (and brings the copy in line), or creates both with a new
// password when pg_password does not exist. Throws "Failed to read pg_password
// file" / "Failed to write pg_password file" with the file error as cause.
std::string load_or_create_pg_password(const std::filesystem::path& data_dir);

// The whole content of `path` replaced by `text` through a temporary file and
// a rename, so a crash never leaves a half-written file (0600: a secret).
void write_secret_file(const std::filesystem::path& path, const std::string& text, unsigned mode = 0600);

// The file's content with surrounding white space removed.
std::string read_trimmed(const std::filesystem::path& path);

}  // namespace mervane::pg
