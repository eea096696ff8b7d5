#pragma once
// The errno of a failed system call on a path, as a filesystem error the rest
// of the program treats as an I/O failure.
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace mervane::pg {

[[noreturn]] inline void throw_errno(const std::string& what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace mervane::pg
