/*
 * Finds running postgres processes through /proc, picks those that serve one cluster folder and
 * stops them. cleanup_orphan_postgres drives the work: list_postgres_processes takes a snapshot,
 * is_cluster_process filters it, then come a shutdown request, a wait, a forced kill for what
 * remains, and last the removal of postmaster.pid. The waits and the forced kill compare start
 * times as well as pids, since a number may pass to another program meanwhile. The pid in the lock
 * file serves only for a log line and is not used to choose what to signal.
 */
#include "platform/pg/orphan_cleanup.hpp"

#include "platform/core/unicode_space.hpp"

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/pg/pg_log.hpp"

namespace mervane::pg {
namespace fs = std::filesystem;
namespace {

// A file that cannot be opened reads as empty. Processes may end between being listed and being
// read, so callers take empty text as nothing known.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Stat {
    char state = '?';
    pid_t ppid = 0;
    std::uint64_t start_time = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ... starttime(22nd) ..."; comm may
// hold spaces and parentheses, so fields are counted after the last ')'.
std::optional<Stat> read_stat(pid_t pid) {
    auto text = read_file("/proc/" + std::to_string(pid) + "/stat");
    // In "812 (a) b) S 1 ..." the first ')' is part of the name; the text after the last one
    // starts with the state.
    auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    Stat st;
    std::string skip;
    rest >> st.state >> st.ppid;
    // State and ppid were fields 3 and 4; this skips the 17 fields from 5 to 21, so the next read
    // is field 22.
    for (int field = 5; field < 22 && rest; ++field) rest >> skip;
    rest >> st.start_time;
    // A line cut short gives no result instead of a start time of 0, which alive() would compare
    // as if it were real.
    if (!rest) return std::nullopt;
    return st;
}

// A zombie counts as gone: it runs no code and only waits for its parent to collect it. A
// different start time means the pid now belongs to another process.
bool alive(const PostgresProcess& p) {
    auto st = read_stat(p.pid);
    return st && st->state != 'Z' && st->state != 'X' && st->start_time == p.start_time;
}

std::vector<std::string> split_args(const std::string& raw) {
    std::vector<std::string> args;
    std::string cur;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Arguments end in NUL, but a process that rewrites its title may leave a last piece without
    // one; it is kept.
    if (!cur.empty()) args.push_back(cur);
    return args;
}

std::string without_trailing_slashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// With the target /d/pgdata, the candidate /d/pgdata/postgresql.conf matches and /d/pgdata2 does
// not, because the character after the prefix must be a slash. One pair of surrounding double
// quotes is dropped first.
bool names_folder(std::string candidate, const std::vector<std::string>& targets) {
    if (candidate.size() >= 2 && candidate.front() == '"' && candidate.back() == '"')
        candidate = candidate.substr(1, candidate.size() - 2);
    candidate = without_trailing_slashes(candidate);
    for (auto& t : targets) {
        if (candidate == t) return true;
        if (candidate.size() > t.size() && candidate.compare(0, t.size(), t) == 0 && candidate[t.size()] == '/')
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<PostgresProcess>> list_postgres_processes() {
    std::error_code ec;
    fs::directory_iterator it("/proc", ec);
    if (ec) return std::nullopt;
    std::vector<PostgresProcess> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        auto name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(name));
        auto st = read_stat(pid);
        if (!st || st->state == 'Z' || st->state == 'X') continue;
        auto dir = it->path();
        std::error_code e2;
        auto exe = fs::read_symlink(dir / "exe", e2).string();
        // Linux adds this 10-character suffix once the program file has been removed or replaced,
        // as an upgrade does. Left on, the name would be "postgres (deleted)" and a server still
        // running the old file would be missed.
        if (auto del = exe.rfind(" (deleted)"); del != std::string::npos && del + 10 == exe.size()) exe.erase(del);
        // The exe link of another user's process may be unreadable; comm is the fallback, and its
        // closing newline has to be trimmed for the comparison.
        std::string prog = e2 ? core::trimmed(read_file(dir / "comm")) : fs::path(exe).filename().string();
        if (prog != "postgres") continue;
        PostgresProcess p;
        p.pid = pid;
        p.ppid = st->ppid;
        p.name = prog;
        p.args = split_args(read_file(dir / "cmdline"));
        p.cwd = fs::read_symlink(dir / "cwd", e2);
        // An empty folder means unknown, and is_cluster_process then goes by the arguments alone.
        if (e2) p.cwd.clear();
        p.start_time = st->start_time;
        out.push_back(std::move(p));
    }
    return out;
}

bool is_cluster_process(const PostgresProcess& process, const fs::path& pgdata) {
    if (process.name != "postgres") return false;
    std::vector<std::string> targets;
    auto given = without_trailing_slashes(core::trimmed(pgdata.lexically_normal().string()));
    // An empty target would match every absolute path in names_folder, and so servers of other
    // clusters.
    if (given.empty()) return false;
    targets.push_back(given);
    std::error_code ec;
    // /proc shows the working folder with links resolved, while arguments keep the path as it was
    // typed, so both spellings are compared.
    auto canonical = fs::weakly_canonical(pgdata, ec);
    if (!ec) targets.push_back(without_trailing_slashes(canonical.lexically_normal().string()));

    // This is what finds a server's children, whose titles need not carry the folder.
    if (!process.cwd.empty() &&
        std::find(targets.begin(), targets.end(), without_trailing_slashes(process.cwd.string())) != targets.end())
        return true;
    // Argument 0 is the program or its title and is skipped. The three tests cover a path standing
    // alone (after a separate -D), one joined as -D/d/pgdata, and one after '=' as in
    // config_file=/d/pgdata/postgresql.conf.
    for (std::size_t i = 1; i < process.args.size(); ++i) {
        const auto& a = process.args[i];
        if (names_folder(a, targets)) return true;
        if (a.size() > 2 && a.compare(0, 2, "-D") == 0 && names_folder(a.substr(2), targets)) return true;
        if (auto eq = a.find('='); eq != std::string::npos && names_folder(a.substr(eq + 1), targets)) return true;
    }
    return false;
}

std::optional<pid_t> stale_server_pid(const fs::path& pgdata) {
    auto text = read_file(pgdata / "postmaster.pid");
    auto line = core::trimmed(text.substr(0, text.find('\n')));
    if (!line.empty() && line[0] == '+') line.erase(0, 1);
    // Ten digits are enough for 4294967295 and keep stoull from overflowing. An absent or empty
    // file ends here too, as an empty line.
    if (line.empty() || line.size() > 10 ||
        !std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto v = std::stoull(line);
    if (v > 0xFFFFFFFFull || v == 0) return std::nullopt;
    return static_cast<pid_t>(v);
}

void cleanup_orphan_postgres(const fs::path& pgdata, std::chrono::milliseconds grace) {
    try {
        auto stale = stale_server_pid(pgdata);
        auto listed = list_postgres_processes();
        if (!listed) {
            // Without a listing nobody can tell whether a server still runs on
            // these files, so its lock file stays for the server to judge.
            logger()->warn("Không liệt kê được tiến trình postgres (/proc) — bỏ qua dọn orphan");
            return;
        }
        std::vector<PostgresProcess> ours;
        for (auto& p : *listed)
            if (is_cluster_process(p, pgdata)) ours.push_back(p);
        std::sort(ours.begin(), ours.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
        ours.erase(std::unique(ours.begin(), ours.end(), [](auto& a, auto& b) { return a.pid == b.pid; }), ours.end());

        // The set must be complete before the first signal, because a parent may come later in pid
        // order than its child.
        std::set<pid_t> our_pids;
        for (auto& p : ours) our_pids.insert(p.pid);
        for (auto& p : ours) {
            logger()->warn("Killing orphan PostgreSQL PID {} (linux, đã xác minh)", p.pid);
            // The postmaster (whose parent is not one of ours) gets a fast
            // shutdown and ends its children itself; those are only killed
            // below if they outlive the grace period.
            if (!our_pids.count(p.ppid)) ::kill(p.pid, SIGINT);
        }
        auto any_alive = [&] { return std::any_of(ours.begin(), ours.end(), [](auto& p) { return alive(p); }); };
        auto wait_gone = [&](std::chrono::milliseconds limit) {
            // The steady clock keeps a change of the system time from stretching or cutting the
            // wait, which ends early once all are gone.
            auto deadline = std::chrono::steady_clock::now() + limit;
            while (any_alive() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        wait_gone(grace);
        if (any_alive()) {
            for (auto& p : ours)
                if (alive(p)) {
                    logger()->warn("PostgreSQL PID {} did not shut down within {} ms — sending SIGKILL", p.pid,
                                   grace.count());
                    ::kill(p.pid, SIGKILL);
                }
            // SIGKILL takes effect a little later than the call returns, so the processes get time
            // to disappear before the last check.
            wait_gone(std::chrono::seconds(5));
        }

        if (stale && std::none_of(listed->begin(), listed->end(), [&](auto& p) { return p.pid == *stale; }))
            logger()->info("postmaster.pid cũ trỏ PID {} — không phải postgres của mình, bỏ qua", *stale);

        // This last look, not the result of any signal, decides whether the lock file may go: one
        // survivor is enough to keep it.
        for (auto& p : ours)
            if (alive(p)) {
                logger()->error(
                    "PostgreSQL PID {} of this cluster is still running; postmaster.pid is kept so that no second "
                    "server starts on the same files",
                    p.pid);
                return;
            }
        std::error_code ec;
        // Also reached when no server was found, which clears the lock file a crash left behind.
        // With the error code, a failed removal does not throw.
        fs::remove(pgdata / "postmaster.pid", ec);
    } catch (const std::exception& e) {
        logger()->warn("Dọn orphan PostgreSQL bị lỗi, bỏ qua: {}", e.what());
    }
}

}  // namespace mervane::pg
