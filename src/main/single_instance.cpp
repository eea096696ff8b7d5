#include "single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/logging/log.hpp"

namespace mervane::desktop {
namespace {

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const auto s = path.string();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

std::string read_line(int fd, int timeout_ms) {
    std::string line;
    char c;
    while (line.size() < 64) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) break;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        line.push_back(c);
    }
    return line;
}

// Connects to the running copy's socket; -1 when nothing listens there (yet).
int connect_to(const std::filesystem::path& socket_path) {
    sockaddr_un addr;
    if (!fill_address(socket_path, addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A peer that hung up must not end this process with SIGPIPE.
bool send_all(int fd, const char* text, std::size_t n) {
    return ::send(fd, text, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& data_dir,
                                                      std::function<void()> on_raise) {
    const auto lock_path = data_dir / "window.lock";
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0)
        throw std::runtime_error("Không mở được file khoá " + lock_path.string() + ": " + std::strerror(errno));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd);
        return nullptr;
    }
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    self->lock_fd_ = lock_fd;
    self->on_raise_ = std::move(on_raise);
    self->socket_path_ = data_dir / "window.sock";
    // Holding the lock means any socket file left is a dead copy's.
    ::unlink(self->socket_path_.c_str());
    sockaddr_un addr;
    if (!fill_address(self->socket_path_, addr)) throw std::runtime_error("Đường dẫn thư mục dữ liệu quá dài");
    self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (self->listen_fd_ < 0 || ::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(self->listen_fd_, 4) != 0)
        throw std::runtime_error("Không mở được " + self->socket_path_.string() + ": " + std::strerror(errno));
    ::chmod(self->socket_path_.c_str(), 0600);
    if (::pipe2(self->stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
    self->thread_ = std::thread([p = self.get()] { p->serve(); });
    return self;
}

void SingleInstance::serve() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (read_line(fd, 2000) == "raise") {
            logging::logger("mervane_desktop::single_instance")->info("Second copy started: raising the main window");
            if (on_raise_) on_raise_();
            send_all(fd, "ok\n", 3);
        } else {
            send_all(fd, "?\n", 2);
        }
        ::close(fd);
    }
}

SingleInstance::~SingleInstance() {
    if (stop_pipe_[1] >= 0) (void)!::write(stop_pipe_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]})
        if (fd >= 0) ::close(fd);
    if (listen_fd_ >= 0) ::unlink(socket_path_.c_str());
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool ask_running_copy_to_raise(const std::filesystem::path& data_dir, std::chrono::milliseconds patience) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + patience;
    auto left_ms = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        return static_cast<int>(std::max<std::int64_t>(left, 0));
    };
    // Only the connection is tried again: once the request is delivered the
    // running copy raises its window, however long it takes to say so, and
    // asking twice would raise it twice.
    int fd = -1;
    while ((fd = connect_to(data_dir / "window.sock")) < 0) {
        if (clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const bool ok = send_all(fd, "raise\n", 6) && read_line(fd, std::max(left_ms(), 1)) == "ok";
    ::close(fd);
    return ok;
}

}  // namespace mervane::desktop
