/*
 * Starts programs with fork and exec, learns through a pipe whether the exec worked, and ends and
 * reaps them. Both public ways in go through start(): spawn_child hands the pid to its caller, who
 * must then reap it, while run_tool stays to collect output until exit or deadline. Strings and
 * pointer arrays are built before the fork, so the child only makes system calls. Each child leads
 * its own session, which is why signals to the negative pid reach its whole group.
 */
#include "platform/pg/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/core/failure.hpp"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace mervane::pg {
namespace {

constexpr std::size_t kOutputCap = 64 * 1024;
constexpr auto kKillGrace = std::chrono::seconds(2);

// What the child reports through the exec-status pipe when a step fails.
struct ChildFailure {
    int step;
    int err;
};
enum Step { kSession = 1, kRedirect, kGroups, kGid, kUid, kDeathSignal, kChdir, kExec };

const char* step_name(int step) {
    switch (step) {
        case kSession: return "setsid";
        case kRedirect: return "redirect output";
        case kGroups: return "setgroups";
        case kGid: return "setgid";
        case kUid: return "setuid";
        case kDeathSignal: return "PR_SET_PDEATHSIG";
        case kChdir: return "chdir";
        case kExec: return "exec";
    }
    return "?";
}

// argv and envp point into the buffers of strings, so strings must stay unchanged and outlive them
// until exec.
struct Prepared {
    std::string program;
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string cwd;
};

Prepared prepare(const ChildCommand& command) {
    Prepared p;
    p.program = command.program.string();
    p.cwd = command.cwd.string();
    p.strings.reserve(command.args.size() + command.env.size() + 1);
    p.strings.push_back(p.program);
    for (auto& a : command.args) p.strings.push_back(a);
    for (auto& e : command.env) p.strings.push_back(e);
    // Pointers are taken only after the last push_back, because growth would move short strings.
    // Index 0 is the program: with two args, argv takes strings 0 to 2 and envp starts at 3.
    for (std::size_t i = 0; i <= command.args.size(); ++i) p.argv.push_back(p.strings[i].data());
    p.argv.push_back(nullptr);
    for (std::size_t i = command.args.size() + 1; i < p.strings.size(); ++i) p.envp.push_back(p.strings[i].data());
    p.envp.push_back(nullptr);
    return p;
}

// errno is saved before write can change it. _exit skips the exit handlers and stdio buffers
// copied from the parent.
[[noreturn]] void child_fail(int report_fd, int step) {
    ChildFailure f{step, errno};
    [[maybe_unused]] auto n = ::write(report_fd, &f, sizeof f);
    _exit(127);
}

// Runs in the forked child: async-signal-safe calls only until exec.
[[noreturn]] void child_main(const ChildCommand& command, const Prepared& p, int in_fd, int out_fd, int err_fd,
                             int report_fd, pid_t parent) {
    // Blocked and ignored signals survive exec; without this reset a child could inherit a deaf
    // ear for the SIGTERM meant to stop it. The calls for SIGKILL and SIGSTOP fail, harmlessly.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);

    if (setsid() < 0) child_fail(report_fd, kSession);
    // The copies dup2 makes lack the close-on-exec flag, so they stay open in the new program.
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) child_fail(report_fd, kRedirect);
    if (command.run_as) {
        // Raw system calls: they change only this (the only) thread, without
        // glibc's all-threads broadcast, which is not safe after fork.
        gid_t gid = command.run_as->gid;
        // Groups, then gid, then uid: once the uid is given up, the right to change groups goes
        // with it. The one-entry list replaces the supplementary groups inherited from the parent.
        if (syscall(SYS_setgroups, 1, &gid) != 0) child_fail(report_fd, kGroups);
        if (syscall(SYS_setresgid, gid, gid, gid) != 0) child_fail(report_fd, kGid);
        uid_t uid = command.run_as->uid;
        if (syscall(SYS_setresuid, uid, uid, uid) != 0) child_fail(report_fd, kUid);
    }
    if (command.death_signal) {
        // The signal is sent only for a parent that ends after this call. A parent lost between
        // fork and here shows up as a changed getppid, compared with the pid taken before the
        // fork.
        if (prctl(PR_SET_PDEATHSIG, command.death_signal) != 0) child_fail(report_fd, kDeathSignal);
        if (getppid() != parent) _exit(127);  // the parent is already gone
    }
    if (chdir(p.cwd.c_str()) != 0) child_fail(report_fd, kChdir);
    // Nothing of ours leaks into the child: every descriptor above stderr closes on exec.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    // Returns only on failure. The path is used as given, with no search through PATH.
    execve(p.program.c_str(), p.argv.data(), p.envp.data());
    child_fail(report_fd, kExec);
}

// Sole owner of a descriptor, closed on destruction; -1 means empty, and a move leaves the source
// so.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

Fd open_dev_null(int flags) {
    int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) throw core::Failure(std::string("could not open /dev/null: ") + std::strerror(errno));
    return Fd(fd);
}

// Forks and execs; returns the pid once the exec has happened, or throws with
// the step that failed in the child.
pid_t start(const ChildCommand& command, int out_fd, int err_fd = -1) {
    // Must come before the fork: another thread may hold the allocator's lock at that moment, and
    // the child could then never allocate.
    Prepared p = prepare(command);
    Fd in = open_dev_null(O_RDONLY);
    Fd null_out;
    if (out_fd < 0) {
        null_out = open_dev_null(O_WRONLY);
        out_fd = null_out.fd;
    }
    // Comes after the /dev/null fallback, so with both at -1 stderr goes there too.
    if (err_fd < 0) err_fd = out_fd;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw core::Failure(std::string("could not create a pipe: ") + std::strerror(errno));
    Fd report_read(report[0]), report_write(report[1]);

    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw core::Failure(std::string("could not fork: ") + std::strerror(errno));
    if (pid == 0) child_main(command, p, in.fd, out_fd, err_fd, report_write.fd, parent);

    // While the parent held its own write end, the read below would never see end of file after a
    // successful exec.
    report_write.reset();
    ChildFailure f{};
    ssize_t n;
    do {
        n = ::read(report_read.fd, &f, sizeof f);
    } while (n < 0 && errno == EINTR);
    // A full record means a step failed. A successful exec closes the write end unwritten, so read
    // returns 0.
    if (n == static_cast<ssize_t>(sizeof f)) {
        int status = 0;
        // The failed child is reaped here, as the caller never learns its pid.
        waitpid(pid, &status, 0);
        throw core::Failure("could not start " + p.program + " (" + step_name(f.step) + "): " + std::strerror(f.err));
    }
    return pid;
}

}  // namespace

bool ToolResult::succeeded() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

std::string seconds_text(std::chrono::milliseconds d) {
    char buf[32];
    // %g drops trailing zeros: 1500 ms gives "1.5 s", 2000 ms gives "2 s".
    std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(d.count()) / 1000.0);
    return buf;
}

std::string describe_wait_status(int status) {
    if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        const char* name = strsignal(sig);
        return "was ended by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
    }
    return "ended with wait status " + std::to_string(status);
}

// Polls every 5 ms, and at least once even with a zero timeout. ECHILD, nothing left to reap, also
// counts as ended and reports status 0.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout, int* wait_status) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            if (wait_status) *wait_status = status;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The pid must lead its group, as children from start() do. The last waitpid may block without a
// limit because SIGKILL cannot be caught.
void end_process_group(pid_t pid, int first_signal, std::chrono::milliseconds grace) {
    ::kill(-pid, first_signal);
    if (wait_for_exit(pid, grace)) {
        ::kill(-pid, SIGKILL);  // whatever the leader left behind in its group
        return;
    }
    ::kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

pid_t spawn_child(const ChildCommand& command) { return start(command, command.output_fd, command.error_fd); }

// The command's output_fd and error_fd are not used here: both streams go into one pipe.
ToolResult run_tool(const ChildCommand& command, std::chrono::milliseconds timeout) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw core::Failure(std::string("could not create a pipe: ") + std::strerror(errno));
    Fd out_read(out[0]), out_write(out[1]);
    pid_t pid = start(command, out_write.fd);
    out_write.reset();
    // Lets drain return when the pipe is empty for now, instead of blocking past the deadline.
    fcntl(out_read.fd, F_SETFL, O_NONBLOCK);

    ToolResult result;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto drain = [&] {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(out_read.fd, buf, sizeof buf);
            if (n <= 0) return n == 0;  // true at end of output
            result.output.append(buf, static_cast<std::size_t>(n));
            // Keeps the newest bytes: 65536 held plus 4096 read drops the oldest 4096.
            if (result.output.size() > kOutputCap) result.output.erase(0, result.output.size() - kOutputCap);
        }
    };
    bool output_done = false;
    for (;;) {
        // After end of output poll would return at once, turning the loop into a busy spin, hence
        // the sleep.
        if (!output_done) {
            pollfd pfd{out_read.fd, POLLIN, 0};
            poll(&pfd, 1, 10);
            output_done = drain();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        int status = 0;
        // The tool's exit ends the run, not the end of its output. It is checked before the
        // deadline, so a tool that finishes just in time still counts.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A grandchild may still hold the pipe; take what is there and stop.
            drain();
            result.wait_status = status;
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Reaps the tool as well, and can add up to the grace period to the timeout. The drain
            // after it picks up what was written while stopping.
            end_process_group(pid, SIGTERM, kKillGrace);
            drain();
            std::string message = command.program.filename().string() + " did not finish within " +
                                  seconds_text(timeout) + " and was stopped";
            auto tail = result.output;
            while (!tail.empty() && (tail.back() == '\n' || tail.back() == ' ')) tail.pop_back();
            if (!tail.empty()) message += "; its output: " + tail;
            throw core::Failure(message);
        }
    }
}

}  // namespace mervane::pg
