#include "platform/pg/data_dir.hpp"
#include "platform/pg/folder_access.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/core/failure.hpp"

namespace mervane::pg {
namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// Strict UTF-8 check: a value the environment holds as bytes that are not
// Unicode text is treated as unset.
bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        unsigned cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    throw core::Failure("Cannot determine home directory");
}

std::mutex held_mutex;
std::vector<InstanceLock>& held_locks() {
    static auto* locks = new std::vector<InstanceLock>();  // never destroyed: held until exit
    return *locks;
}

}  // namespace

std::filesystem::path resolve_data_dir() {
    std::filesystem::path dir;
    const char* env = std::getenv("MERVANE_DATA_DIR");
    if (env && valid_utf8(env) && !blank(env))
        dir = env;
    else
        dir = home_dir() / ".mervane";
    // Its backups hold every password hash: for the program's user alone.
    make_private_dir(dir);  // throws filesystem_error with the path and reason
    return dir;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

InstanceLock acquire_instance_lock(const std::filesystem::path& data_dir) {
    auto path = data_dir / "app.lock";
    // Close-on-exec: the database server we start outlives us, and an inherited
    // descriptor would keep the lock held after we exit, refusing every later start.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        int err = errno;
        try {
            throw std::system_error(err, std::generic_category(), path.string());
        } catch (...) {
            core::rethrow_with_context("Không mở được file khoá " + path.string());
        }
    }
    // flock locks belong to the open file description, so a second open in this
    // same process is refused too, as another process would be.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw core::Failure(
            "Một phiên bản Mervane khác đang chạy trên máy này. Đóng cửa sổ cũ rồi thử lại — không mở hai bản "
            "cùng lúc để tránh hỏng dữ liệu.");
    }
    return InstanceLock(fd);
}

void hold_for_process_life(InstanceLock lock) {
    std::lock_guard lk(held_mutex);
    held_locks().push_back(std::move(lock));
}

}  // namespace mervane::pg
