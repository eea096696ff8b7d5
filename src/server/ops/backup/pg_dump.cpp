/*
 * Runs pg_dump as a child process and passes its plain-text output through DumpFilter while it is
 * still being written. The public dump functions share run_pg_dump_into, which spawns the child,
 * lets collect drain stdout and stderr together, waits for the exit and then flushes the filter.
 * One deadline covers both the reading and the exit, and a timeout, a failing sink or a raised
 * stop flag ends the child's process group before the exception leaves. Pieces reach the sink
 * before the exit status is known, so a caller must discard them when the call throws. The tool
 * lookup at the end is independent of all this and ranks installation folders by the version in
 * their names.
 */
#include "ops/backup/pg_dump.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <functional>
#include <system_error>
#include <tuple>

#include "ops/backup/dump_filter.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/format.hpp"
#include "platform/core/utf8.hpp"
#include "platform/pg/child_process.hpp"

// POSIX leaves it to the program to declare this variable itself.
extern char** environ;

namespace mervane::backup {
namespace fs = std::filesystem;
namespace {

// Counted in characters after decoding, not in bytes.
constexpr std::size_t kStderrChars = 2000;

// Owns both ends of a pipe. -1 marks an end as closed, so closing twice is harmless and the
// destructor closes just what is still open, also when an exception passes.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps these descriptors out of other programs started meanwhile; an
        // inherited write end would hold back the end of file that collect waits for.
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// Copies our environment with exactly one PGPASSWORD entry. An inherited one is dropped first,
// because with two entries of the same name it is not certain which one the child would read.
std::vector<std::string> child_environment(const std::string& password) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (entry.starts_with("PGPASSWORD=")) continue;
        env.emplace_back(entry);
    }
    env.push_back("PGPASSWORD=" + password);
    return env;
}

// pg_dump's output pipe holds this much (the system default is 64 KiB), so a
// moment in which the reader is busy or not scheduled does not stop pg_dump.
constexpr int kOutputPipeBytes = 1 << 20;

// Reads both pipes until both end or the deadline passes; false on timeout.
// `between` runs before every wait (at least five times a second when given)
// and may throw to end the reading.
bool collect(Pipe& out, Pipe& err, const std::function<void(std::string_view)>& on_stdout, std::string& stderr_bytes,
             std::chrono::steady_clock::time_point deadline, const std::function<void()>& between) {
    // As large as the enlarged pipe, so a single read can empty it; on the heap, since a megabyte
    // is much for a stack.
    std::vector<char> buffer(kOutputPipeBytes);
    char* buf = buffer.data();
    const long long wait_cap = between ? 200 : 1000;
    while (out.read >= 0 || err.read >= 0) {
        if (between) between();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked on every round, so a child that writes without pause cannot outrun the limit.
        // Less than a whole millisecond left rounds down to 0 and counts as passed.
        if (left.count() <= 0) return false;
        pollfd fds[2];
        nfds_t n = 0;
        // Closed pipes are left out, so stderr may sit in slot 0; that is why the loop below tells
        // the pipes apart by descriptor and not by index.
        if (out.read >= 0) fds[n++] = {out.read, POLLIN, 0};
        if (err.read >= 0) fds[n++] = {err.read, POLLIN, 0};
        int r = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), wait_cap)));
        // After an interrupted wait the revents are still 0, so the loop below does nothing and
        // the next round works out the remaining time afresh.
        if (r < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
        for (nfds_t i = 0; i < n; ++i) {
            // When the writer has gone, poll may report POLLHUP without POLLIN. Ignoring it would
            // leave the pipe open here and spin until the deadline.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            bool is_out = fds[i].fd == out.read;
            ssize_t got = ::read(fds[i].fd, buf, buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                is_out ? out.close_read() : err.close_read();
                continue;
            }
            if (is_out)
                on_stdout(std::string_view(buf, static_cast<std::size_t>(got)));
            else
                stderr_bytes.append(buf, static_cast<std::size_t>(got));
        }
    }
    return true;
}

// "10 phút"; limits that are not whole minutes (tests) in seconds, "0,3 giây".
std::string limit_text(std::chrono::milliseconds limit) {
    if (limit.count() % 60000 == 0) return std::to_string(limit.count() / 60000) + " phút";
    char buf[32];
    // %g drops trailing zeros: 1500 ms gives "1.5" and 2000 ms gives "2", before the decimal point
    // becomes a comma.
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(limit.count()) / 1000.0);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', ',');
    return s + " giây";
}

// Compared through key(), field by field with `present` first, so a folder without a version ranks
// below even "0". key() returns references into the object, which must outlive the comparison.
struct Version {
    bool present = false;
    unsigned long long major = 0, minor = 0, patch = 0;
    auto key() const { return std::tie(present, major, minor, patch); }
};

// The whole piece must be a number: "18beta", "-1", an empty piece and a value too large all give
// nullopt. from_chars accepts no plus sign, so one is removed by hand.
std::optional<unsigned long long> parse_unsigned(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    unsigned long long v = 0;
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    if (piece.empty() || ec != std::errc() || ptr != piece.data() + piece.size()) return std::nullopt;
    return v;
}

// "15.10.1" gives 15, 10, 1. Without a numeric first piece there is no version at all, while an
// unreadable or absent minor or patch counts as 0, so "16" equals "16.0.0". Pieces after the third
// are ignored.
Version version_of(std::string_view name) {
    std::vector<std::string_view> pieces;
    for (;;) {
        auto dot = name.find('.');
        pieces.push_back(name.substr(0, dot));
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    Version v;
    auto major = parse_unsigned(pieces[0]);
    if (!major) return v;
    v.present = true;
    v.major = *major;
    if (pieces.size() > 1) v.minor = parse_unsigned(pieces[1]).value_or(0);
    if (pieces.size() > 2) v.patch = parse_unsigned(pieces[2]).value_or(0);
    return v;
}

}  // namespace

std::string run_pg_dump(const fs::path& program, const std::string& port, const std::string& user,
                        const std::string& password, const std::string& database,
                        const std::vector<std::string>& extra_args, std::chrono::milliseconds time_limit) {
    return std::string(
        run_pg_dump_streaming(program, port, user, password, database, {}, extra_args, time_limit).view());
}

namespace {

// The one pg_dump run behind both forms: `keep`, when given, receives the
// whole filtered dump besides the sink.
std::uint64_t run_pg_dump_into(const fs::path& program, const std::string& port, const std::string& user,
                               const std::string& password, const std::string& database, const DumpSink& sink,
                               DumpBytes* keep, const std::vector<std::string>& extra_args,
                               std::chrono::milliseconds time_limit, const std::atomic<bool>* stop) {
    pg::ChildCommand command;
    command.program = program;
    command.args = {"-h", "127.0.0.1", "-p", port, "-U",         user,
                    "-d", database,    "-F", "p",  "--no-owner", "--no-privileges"};
    command.args.insert(command.args.end(), extra_args.begin(), extra_args.end());
    command.env = child_environment(password);

    // Filtered as it arrives: the secret rows never sit in memory beside the
    // dump we keep, and the caller can compress while pg_dump still writes.
    std::uint64_t handed = 0;
    std::string err_bytes, kept;
    DumpFilter filter;
    // Set when the sink throws or a stop is asked for, so that the catch below can tell the
    // caller's own failure from a failure to run pg_dump.
    std::exception_ptr sink_failure;
    auto on_stdout = [&](std::string_view piece) {
        // Emptied for each piece but keeps its capacity, so the buffer is not allocated anew every
        // time.
        kept.clear();
        filter.feed(piece, kept);
        if (keep) keep->append(kept);
        handed += kept.size();
        if (!sink || kept.empty()) return;
        try {
            sink(kept);
        } catch (...) {
            sink_failure = std::current_exception();
            throw;
        }
    };
    int status = 0;
    // Outside the try so that the catch can reach the child; still -1 when creating a pipe or
    // spawning failed and there is nothing to end.
    pid_t pid = -1;
    bool finished = false;
    try {
        // Their scope is the try block, so the read ends are already closed when either path below
        // ends the child.
        Pipe out, err;
        // Where the system allows less, the default size simply stays.
        (void)::fcntl(out.read, F_SETPIPE_SZ, kOutputPipeBytes);
        command.output_fd = out.write;
        command.error_fd = err.write;
        pid = pg::spawn_child(command);
        // Our copies of the write ends must go, or the pipes would never report end of file and
        // collect would run to the deadline.
        out.close_write();
        err.close_write();
        const auto deadline = std::chrono::steady_clock::now() + time_limit;
        std::function<void()> between;
        if (stop)
            between = [&] {
                if (!stop->load()) return;
                sink_failure = std::make_exception_ptr(core::Failure(std::string(kPgDumpStoppedMessage)));
                std::rethrow_exception(sink_failure);
            };
        finished = collect(out, err, on_stdout, err_bytes, deadline, between);
        // Closing its output is not ending: the limit holds until the child is reaped.
        if (finished) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The deadline may have passed since collect returned, so a negative remainder becomes
            // 0.
            finished = pg::wait_for_exit(pid, std::max(left, std::chrono::milliseconds(0)), &status);
        }
    } catch (...) {
        if (pid > 0) pg::end_process_group(pid, SIGTERM, std::chrono::seconds(2));
        if (sink_failure) std::rethrow_exception(sink_failure);  // the caller's own failure, as it was
        core::rethrow_with_context("Không chạy được pg_dump");
    }
    if (!finished) {
        // A dump cut off here is no dump: end pg_dump and all it started, keep nothing.
        pg::end_process_group(pid, SIGTERM, std::chrono::seconds(2));
        throw core::Failure("pg_dump chạy quá " + limit_text(time_limit) + " nên đã bị dừng");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Ended by a signal there is no exit code; its negated number stands in.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
        // Decoded before the cut, so the limit cannot split a multi-byte character.
        std::string text = core::take_chars(core::utf8_lossy(err_bytes), kStderrChars);
        throw core::Failure("pg_dump lỗi (mã " + std::to_string(code) + "): " + text);
    }
    // Hands over what the filter still holds, such as a last line without a newline. This waits
    // for exit code 0, so a failed run never delivers it. The child is already reaped here, so a
    // throwing sink needs no clean-up.
    kept.clear();
    filter.finish(kept);
    if (keep) keep->append(kept);
    handed += kept.size();
    if (sink && !kept.empty()) sink(kept);
    return handed;
}

}  // namespace

// Keeps the dump and streams it too; with no stop flag, just the time limit or a failure ends it
// early.
DumpBytes run_pg_dump_streaming(const fs::path& program, const std::string& port, const std::string& user,
                                const std::string& password, const std::string& database, const DumpSink& sink,
                                const std::vector<std::string>& extra_args, std::chrono::milliseconds time_limit) {
    DumpBytes dump;
    run_pg_dump_into(program, port, user, password, database, sink, &dump, extra_args, time_limit, nullptr);
    return dump;
}

// `stop` is polled until the call returns, so the flag it points to must live that long.
std::uint64_t stream_pg_dump(const fs::path& program, const std::string& port, const std::string& user,
                             const std::string& password, const std::string& database, const DumpSink& sink,
                             const std::atomic<bool>* stop, const std::vector<std::string>& extra_args,
                             std::chrono::milliseconds time_limit) {
    return run_pg_dump_into(program, port, user, password, database, sink, nullptr, extra_args, time_limit, stop);
}

// Returns the path of the tool itself, not of its folder. Errors go into error codes, so a missing
// or unreadable root gives nullopt instead of an exception.
std::optional<fs::path> find_pg_bin_dir(const fs::path& root, const std::string& tool) {
    std::error_code ec;
    fs::path direct = root / "bin" / tool;
    if (fs::exists(direct, ec)) return direct;

    std::optional<fs::path> best;
    Version best_version;
    fs::file_time_type best_time{};
    fs::directory_iterator it(root, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
        // A listing that breaks off midway still returns the best candidate seen so far.
        if (ec) break;
        fs::path candidate = it->path() / "bin" / tool;
        std::error_code e2;
        if (!fs::exists(candidate, e2)) continue;
        Version v = version_of(it->path().filename().string());
        auto time = fs::last_write_time(candidate, e2);
        // An unreadable time counts as 1970, so that candidate loses a tie against a normally
        // dated one.
        if (e2) time = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{});
        // ">=": of candidates equal in both, the one listed last wins.
        if (!best || v.key() > best_version.key() || (v.key() == best_version.key() && time >= best_time)) {
            best = candidate;
            best_version = v;
            best_time = time;
        }
    }
    return best;
}

}  // namespace mervane::backup
