/*
 * Makes random passwords and keeps them in private files. load_or_create_pg_password ties the
 * parts together: it reads an existing file through read_trimmed and refreshes the copy, or
 * generates a password and writes both files through write_secret_file. Errors on the main file
 * reach the caller with context added, while errors on the copy are swallowed.
 */
#include "platform/pg/pg_password.hpp"

#include "platform/core/unicode_space.hpp"
#include "platform/pg/file_errors.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/core/failure.hpp"

namespace mervane::pg {
namespace fs = std::filesystem;
namespace {

// 26 + 26 + 10 = 62 characters; the limit 248 and the remainder by 62 in generate_pg_password
// depend on this length.
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace

fs::path pg_password_path(const fs::path& data_dir) { return data_dir / "pg_password"; }
fs::path pg_password_bak_path(const fs::path& data_dir) { return data_dir / "pg_password.bak"; }

std::string generate_pg_password() {
    std::string out;
    while (out.size() < 32) {
        unsigned char buf[64];
        if (RAND_bytes(buf, sizeof buf) != 1) throw core::Failure("the system random generator failed");
        // 248 = 4 * 62: bytes at or above it are dropped so every letter is equally likely.
        for (unsigned char b : buf)
            if (b < 248 && out.size() < 32) out += kAlphabet[b % 62];
    }
    return out;
}

std::string read_trimmed(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno("could not read", path);
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close() may change errno, so the read's error is saved and put back before
            // throw_errno uses it.
            int err = errno;
            ::close(fd);
            errno = err;
            throw_errno("could not read", path);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return core::trimmed(std::move(text));
}

void write_secret_file(const fs::path& path, const std::string& text, unsigned mode) {
    auto tmp = path;
    tmp += ".tmp";
    // The temporary file lies beside its target, so the rename stays within one file system and is
    // atomic. O_NOFOLLOW refuses a symbolic link at that name.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throw_errno("could not write", tmp);
    // fchmod is needed because the umask trims the mode given to open, and a leftover temporary
    // file keeps its old one. A short write counts as failure, and fsync precedes the rename so
    // the final name does not point to data still unwritten.
    bool ok = ::fchmod(fd, mode) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return;
    // Up to here err belongs to the write steps; if those succeeded, the rename failed and its
    // errno is the one to report.
    if (ok) err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    throw_errno("could not write", path);
}

std::string load_or_create_pg_password(const fs::path& data_dir) {
    auto path = pg_password_path(data_dir);
    auto bak = pg_password_bak_path(data_dir);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        std::string password;
        try {
            password = read_trimmed(path);
        } catch (...) {
            core::rethrow_with_context("Failed to read pg_password file");
        }
        try {
            std::string copy;
            try {
                copy = read_trimmed(bak);
            } catch (...) {
                copy.clear();
            }
            // A missing or unreadable copy was cleared above, so it differs and is written anew.
            if (copy != password) write_secret_file(bak, password);
        } catch (...) {
            // The copy is a convenience; the start goes on without it.
        }
        return password;
    }
    // Only a file that is really absent is replaced. Any other failure to look
    // at it (permissions, I/O) would otherwise overwrite the password of an
    // existing cluster, and its copy with it.
    if (errno != ENOENT) {
        // Thrown and caught at once so that rethrow_with_context has an exception to wrap; errno
        // is still the one stat left.
        try {
            throw_errno("could not read", path);
        } catch (...) {
            core::rethrow_with_context("Failed to read pg_password file");
        }
    }
    auto password = generate_pg_password();
    try {
        write_secret_file(path, password);
    } catch (...) {
        core::rethrow_with_context("Failed to write pg_password file");
    }
    try {
        write_secret_file(bak, password);
    } catch (...) {}
    return password;
}

}  // namespace mervane::pg
