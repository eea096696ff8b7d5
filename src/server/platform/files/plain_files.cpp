/*
 * Writes, swaps, reads and removes single files inside a given folder through POSIX calls. Names
 * are checked before they are joined to the folder, and descriptors are held in a PlainFd so that
 * a throw still closes them. Failed system calls while writing become std::system_error; while
 * reading or removing they show in the return value. The folder must already exist, which
 * make_private_dir can see to beforehand.
 */
#include "platform/files/plain_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/core/failure.hpp"
#include "platform/core/ulid.hpp"

namespace mervane::files {
namespace {

constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateDirMode = 0700;

// Call it straight after the failing call, since a later library call may overwrite errno.
[[noreturn]] void plain_files_fail_errno(std::string_view what, std::string_view name) {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + std::string(name));
}

// Every path this module opens is built here, from a checked bare name: the
// result is always a direct child of `dir`.
std::filesystem::path plain_child_path(const std::filesystem::path& dir, std::string_view name) {
    if (!is_plain_file_name(name)) throw core::Failure("file name leaves its folder: " + std::string(name));
    return dir / std::string(name);
}

class PlainFd {
public:
    explicit PlainFd(int fd) noexcept : fd_(fd) {}
    PlainFd(const PlainFd&) = delete;
    PlainFd& operator=(const PlainFd&) = delete;
    ~PlainFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    // Leaves -1 behind, so the destructor does not close the same number again after an explicit
    // close, even one that failed.
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void plain_write_all(int fd, std::string_view bytes, std::string_view name) {
    // write may take fewer bytes than asked, so the view shrinks by what went and the loop goes
    // on; EINTR means nothing was written yet.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            plain_files_fail_errno("write", name);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

bool is_plain_file_name(std::string_view name) noexcept {
    if (name.empty() || name == ".") return false;
    // The length 3 is spelled out because the set contains NUL, where a plain literal would end.
    // Two dots are refused anywhere: "a..b" fails, ".b" passes.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

void make_private_dir(const std::filesystem::path& dir) {
    if (dir.empty() || std::filesystem::is_directory(dir)) return;
    // Parents come first because mkdir makes one level only; the empty path ends the recursion.
    make_private_dir(dir.parent_path() == dir ? std::filesystem::path() : dir.parent_path());
    // EEXIST is accepted since another process may have made the folder after the check above.
    // "a/b/" meets it too: its parent "a/b" was made one step earlier.
    if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST)
        throw std::filesystem::filesystem_error("mkdir", dir, std::error_code(errno, std::generic_category()));
}

void write_file(const std::filesystem::path& dir, std::string_view name, std::string_view bytes) {
    auto path = plain_child_path(dir, name);
    PlainFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (fd.get() < 0) plain_files_fail_errno("open", name);
    plain_write_all(fd.get(), bytes, name);
    // close() is where some file systems report a failed write.
    if (::close(fd.release()) != 0) plain_files_fail_errno("close", name);
}

void replace_file(const std::filesystem::path& dir, std::string_view name, std::string_view bytes) {
    auto final_path = plain_child_path(dir, name);
    // A leading dot keeps the temporary out of every listing of real files;
    // the random part keeps two writers of one name apart.
    const std::string tmp_name = ".tmp-" + core::new_ulid() + "-" + std::string(name);
    auto tmp_path = dir / tmp_name;
    PlainFd fd(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (fd.get() < 0) plain_files_fail_errno("open", tmp_name);
    // Covers every step up to the rename, so a failure removes the temporary; the exception
    // already holds the error code, whatever unlink does to errno.
    try {
        plain_write_all(fd.get(), bytes, tmp_name);
        // Flushed before the rename: after a power cut the final name holds
        // either the old file or the whole new one.
        if (::fsync(fd.get()) != 0) plain_files_fail_errno("fsync", tmp_name);
        if (::close(fd.release()) != 0) plain_files_fail_errno("close", tmp_name);
        if (::rename(tmp_path.c_str(), final_path.c_str()) != 0) plain_files_fail_errno("rename", name);
    } catch (...) {
        ::unlink(tmp_path.c_str());
        throw;
    }
    PlainFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) ::fsync(dfd.get());  // the rename itself; a failure here loses nothing already there
}

std::optional<std::string> read_file(const std::filesystem::path& dir, std::string_view name) {
    auto path = plain_child_path(dir, name);
    PlainFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    // Tested on the open descriptor, so the file checked is the file read; a folder can be opened
    // read-only and is turned away here.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string out;
    // Only a hint for the allocation: the loop reads until read returns 0, even if the size
    // changed meanwhile.
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool remove_file(const std::filesystem::path& dir, std::string_view name) noexcept {
    // The name is tested here because plain_child_path throws, which would end the program inside
    // a noexcept function.
    if (!is_plain_file_name(name)) return false;
    return ::unlink((dir / std::string(name)).c_str()) == 0;
}

}  // namespace mervane::files
