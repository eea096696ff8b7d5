#include "platform/pg/cluster.hpp"

#include "platform/core/unicode_space.hpp"
#include "platform/pg/file_errors.hpp"
#include "platform/pg/folder_access.hpp"
#include "platform/pg/memory_settings.hpp"
#include "platform/pg/orphan_cleanup.hpp"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/core/failure.hpp"
#include "platform/pg/pg_log.hpp"

namespace mervane::pg {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDefaultBinDir = "/usr/lib/postgresql/15/bin";
// sun_path holds 108 bytes with the terminating NUL; the server also makes a
// ".lock" file beside the socket.
constexpr std::size_t kMaxSocketPath = 107;

// Tools get a fixed, small environment: nothing of ours (PGHOST, PGPASSWORD,
// PGDATA, a stray locale) may change what they do.
std::vector<std::string> tool_env() { return {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"}; }

ChildCommand tool_command(const fs::path& program, std::vector<std::string> args, const std::optional<RunAs>& run_as) {
    ChildCommand command;
    command.program = program;
    command.args = std::move(args);
    command.env = tool_env();
    command.run_as = run_as;
    command.cwd = "/";
    return command;
}

std::string last_lines(std::string text, std::size_t max_lines) {
    text = core::trimmed(std::move(text));
    std::size_t pos = text.size(), lines = 0;
    while (pos > 0) {
        auto nl = text.rfind('\n', pos - 1);
        if (nl == std::string::npos) return text;
        if (++lines == max_lines) return text.substr(nl + 1);
        pos = nl;
    }
    return text;
}

std::string log_tail(const fs::path& log_file) {
    std::ifstream in(log_file, std::ios::binary);
    if (!in) return "(no log)";
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::streamoff>(in.tellg());
    in.seekg(std::max<std::streamoff>(0, size - 8192));
    std::stringstream ss;
    ss << in.rdbuf();
    auto tail = last_lines(ss.str(), 20);
    return tail.empty() ? "(empty log)" : tail;
}

void chown_path(const fs::path& p, const RunAs& who) {
    if (::lchown(p.c_str(), who.uid, who.gid) != 0) throw_errno("could not give to the postgres user", p);
}

// The user (or its group, or everyone) may pass through the folder.
bool passable(const struct stat& st, const RunAs& who) {
    if (st.st_uid == who.uid) return st.st_mode & S_IXUSR;
    if (st.st_gid == who.gid) return st.st_mode & S_IXGRP;
    return st.st_mode & S_IXOTH;
}

// One entry of unix_socket_directories: quoted, so spaces and commas in the
// path stay part of it.
// A server that was killed outright leaves its socket's lock file behind.
// The next server removes it only when the process it names is gone; a
// zombie, or an unrelated process that got the same number since, makes it
// refuse the port. The socket folder is ours alone, so a lock file whose
// process does not serve this cluster is stale and goes with its socket.
void remove_stale_socket_lock(const ClusterPaths& paths, std::uint16_t port) {
    const auto socket = paths.socket_dir / (".s.PGSQL." + std::to_string(port));
    const auto lock = fs::path(socket.string() + ".lock");
    std::ifstream in(lock);
    if (!in) return;
    long pid = 0;
    in >> pid;
    if (in && pid > 0) {
        auto listed = list_postgres_processes();
        // Without a listing nobody can tell, so the server judges for itself.
        if (!listed) return;
        for (auto& p : *listed)
            if (p.pid == pid && is_cluster_process(p, paths.pgdata)) return;
    }
    std::error_code ec;
    fs::remove(lock, ec);
    fs::remove(socket, ec);
    logger()->warn("Removed the socket lock file {} a stopped server left (PID {})", lock.string(), pid);
}

std::string socket_dir_setting(const fs::path& dir) {
    std::string v = "\"";
    for (char c : dir.string()) {
        if (c == '"') v += '"';
        v += c;
    }
    return v + "\"";
}

// postmaster.pid names our child and says "ready": the server has bound its
// sockets and accepts connections (line 1 the pid, line 8 the status).
bool pid_file_says_ready(const fs::path& pgdata, pid_t pid) {
    std::ifstream in(pgdata / "postmaster.pid");
    std::vector<std::string> lines;
    for (std::string line; lines.size() < 8 && std::getline(in, line);) lines.push_back(core::trimmed(line));
    return lines.size() == 8 && lines[0] == std::to_string(pid) && lines[7] == "ready";
}

bool accepts_connections(std::uint16_t port, const std::string& user) {
    std::string port_text = std::to_string(port);
    const char* keys[] = {"host", "port", "dbname", "user", "connect_timeout", nullptr};
    const char* values[] = {"127.0.0.1", port_text.c_str(), "postgres", user.c_str(), "2", nullptr};
    return PQpingParams(keys, values, 0) == PQPING_OK;
}

}  // namespace

std::string server_log_tail(const fs::path& log_file) { return log_tail(log_file); }

fs::path pg_bin_dir() {
    const char* env = std::getenv("MERVANE_PG_BIN_DIR");
    if (env && !core::trimmed(env).empty()) return env;
    return kDefaultBinDir;
}

std::optional<RunAs> postgres_run_as() {
    if (geteuid() != 0) return std::nullopt;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwnam_r("postgres", &pw, buf.data(), buf.size(), &found) != 0 || !found)
        throw core::Failure(
            "PostgreSQL refuses to run as root and there is no `postgres` system user to run it as; install the "
            "postgresql-15 package (it creates that user) or start Mervane as an ordinary user");
    return RunAs{found->pw_uid, found->pw_gid};
}

ClusterPaths ClusterPaths::in(const fs::path& data_dir) {
    auto pgdata = data_dir / "pgdata";
    return ClusterPaths{pgdata, data_dir / "pg_socket", pgdata / "server.log"};
}

PgBinaries find_pg_binaries(const std::optional<RunAs>& run_as, std::chrono::milliseconds timeout) {
    PgBinaries bin;
    bin.dir = pg_bin_dir();
    bin.initdb = bin.dir / "initdb";
    bin.postgres = bin.dir / "postgres";
    for (auto* tool : {&bin.initdb, &bin.postgres}) {
        if (::access(tool->c_str(), X_OK) != 0)
            throw core::Failure("PostgreSQL's " + tool->filename().string() + " was not found in " + bin.dir.string() +
                                " (MERVANE_PG_BIN_DIR): " + std::strerror(errno) +
                                "; install the postgresql-15 package or set MERVANE_PG_BIN_DIR to the folder that "
                                "holds initdb and postgres");
    }
    auto r = run_tool(tool_command(bin.postgres, {"-V"}, run_as), timeout);
    auto out = core::trimmed(r.output);
    if (!r.succeeded())
        throw core::Failure(bin.postgres.string() + " -V " + describe_wait_status(r.wait_status) + ": " + out +
                            " (MERVANE_PG_BIN_DIR)");
    // "postgres (PostgreSQL) 15.18 (Debian 15.18-0+deb12u1)"
    auto at = out.find("(PostgreSQL) ");
    if (at == std::string::npos)
        throw core::Failure(bin.postgres.string() + " is not PostgreSQL's server (it says \"" + out +
                            "\"); check MERVANE_PG_BIN_DIR");
    auto v = out.substr(at + 13);
    bin.version = v.substr(0, v.find_first_of(" \n"));
    bin.major = std::atoi(bin.version.c_str());
    return bin;
}

void create_cluster_dir(const fs::path& pgdata, const std::optional<RunAs>& run_as) {
    if (!fs::exists(pgdata.parent_path())) make_private_dir(pgdata.parent_path());
    if (::mkdir(pgdata.c_str(), 0700) != 0) {
        if (errno == EEXIST && fs::is_directory(pgdata)) return;
        throw_errno("could not create the cluster folder", pgdata);
    }
    if (run_as) chown_path(pgdata, *run_as);
}

// The postgres user alone may pass (an access-list entry); only a file
// system without access lists gets the old "everyone may pass" bit.
void let_postgres_pass(const fs::path& dir, const struct stat& ds, const RunAs& who) {
    switch (grant_passage(dir, who.uid, who.gid)) {
        case Passage::already: return;
        case Passage::granted:
            logger()->info("Letting the postgres system user pass through {} (search permission only)", dir.string());
            return;
        case Passage::no_acl_support:
            logger()->warn(
                "{} keeps no access lists: letting every local user pass through it (search permission only)",
                dir.string());
            if (::chmod(dir.c_str(), (ds.st_mode & 07777) | S_IXOTH) != 0)
                throw_errno("could not let the postgres user pass through", dir);
            return;
    }
}

void prepare_cluster_access(const ClusterPaths& paths, const std::optional<RunAs>& run_as) {
    if (::mkdir(paths.socket_dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw_errno("could not create the socket folder", paths.socket_dir);
    struct stat st {};
    if (::stat(paths.pgdata.c_str(), &st) != 0) throw_errno("could not read", paths.pgdata);
    if (run_as) {
        if (st.st_uid != run_as->uid || st.st_gid != run_as->gid) {
            // A cluster copied or restored by root: the server must own every file.
            logger()->info("Handing {} to the postgres system user", paths.pgdata.string());
            chown_path(paths.pgdata, *run_as);
            for (auto& e : fs::recursive_directory_iterator(paths.pgdata)) chown_path(e.path(), *run_as);
        }
        chown_path(paths.socket_dir, *run_as);
        for (auto dir = fs::absolute(paths.pgdata).parent_path();; dir = dir.parent_path()) {
            struct stat ds {};
            if (::stat(dir.c_str(), &ds) != 0) throw_errno("could not read", dir);
            if (!passable(ds, *run_as)) let_postgres_pass(dir, ds, *run_as);
            if (dir == dir.root_path()) break;
        }
    }
    // The server refuses a data folder that others can read.
    auto mode = st.st_mode & 0777;
    if (mode != 0700 && mode != 0750 && ::chmod(paths.pgdata.c_str(), 0700) != 0)
        throw_errno("could not restrict", paths.pgdata);
    if (::chmod(paths.socket_dir.c_str(), 0700) != 0) throw_errno("could not restrict", paths.socket_dir);
}

std::optional<std::string> cluster_version(const fs::path& pgdata) {
    std::ifstream in(pgdata / "PG_VERSION");
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return core::trimmed(ss.str());
}

void init_cluster(const PgBinaries& bin, const ClusterPaths& paths, const std::optional<RunAs>& run_as,
                  const InitOptions& options) {
    // initdb reads the superuser's password from a file its user can open; a
    // pipe made by root cannot be reopened by that user through /dev/stdin.
    auto pwfile = paths.socket_dir / "initdb.pwfile";
    ::unlink(pwfile.c_str());
    int fd = ::open(pwfile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno("could not write the password file for initdb", pwfile);
    bool written =
        ::write(fd, options.password.data(), options.password.size()) == static_cast<ssize_t>(options.password.size());
    if (run_as && ::fchown(fd, run_as->uid, run_as->gid) != 0) written = false;
    ::close(fd);
    struct Remove {
        fs::path p;
        ~Remove() { ::unlink(p.c_str()); }
    } remove{pwfile};
    if (!written) throw_errno("could not write the password file for initdb", pwfile);

    std::vector<std::string> args = {"-D",
                                     paths.pgdata.string(),
                                     "-U",
                                     options.superuser,
                                     "-A",
                                     "scram-sha-256",
                                     "--pwfile=" + pwfile.string(),
                                     "-E",
                                     "UTF8",
                                     "--locale=C.UTF-8"};
    if (!options.sync) args.push_back("--no-sync");
    auto command = tool_command(bin.initdb, std::move(args), run_as);
    // When we die mid-way, initdb hears SIGTERM and empties the folder it was
    // filling, so the next start finds an empty pgdata instead of half a cluster.
    command.death_signal = SIGTERM;
    logger()->info("Initialising a new PostgreSQL {} cluster in {}", bin.version, paths.pgdata.string());
    auto r = run_tool(command, options.timeout);
    if (!r.succeeded())
        throw core::Failure("initdb " + describe_wait_status(r.wait_status) + ": " + last_lines(r.output, 20));
}

PostgresServer& PostgresServer::operator=(PostgresServer&& o) noexcept {
    if (this != &o) {
        pid_ = o.pid_;
        port_ = o.port_;
        o.pid_ = -1;
    }
    return *this;
}

void PostgresServer::stop(std::chrono::milliseconds grace) noexcept {
    if (pid_ <= 0) return;
    end_process_group(pid_, SIGINT, grace);
    pid_ = -1;
}

PostgresServer start_postgres(const PgBinaries& bin, const ClusterPaths& paths, const std::optional<RunAs>& run_as,
                              const ServerOptions& options) {
    std::error_code ec;
    if (fs::exists(paths.log_file, ec)) fs::rename(paths.log_file, paths.log_file.string() + ".1", ec);
    int log_fd = ::open(paths.log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (log_fd < 0) throw_errno("could not open the server log", paths.log_file);
    if (run_as && ::fchown(log_fd, run_as->uid, run_as->gid) != 0) {
        ::close(log_fd);
        throw_errno("could not give the server log to the postgres user", paths.log_file);
    }

    write_memory_settings(paths.pgdata, run_as);
    std::string sockets;
    if (paths.socket_dir.string().size() + std::strlen("/.s.PGSQL.65535.lock") > kMaxSocketPath) {
        logger()->warn("The data directory path is too long for a unix socket in {}; the server listens on TCP only",
                       paths.socket_dir.string());
    } else {
        sockets = socket_dir_setting(paths.socket_dir);
        remove_stale_socket_lock(paths, options.port);
    }
    std::vector<std::string> args = {"-D", paths.pgdata.string(), "-p", std::to_string(options.port), "-c",
                                     "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + sockets, "-c",
                                     "unix_socket_permissions=0700",
                                     // Short till and report statements: compiling them to machine
                                     // code costs more (0.7-1.5 s on a ledger read) than it saves.
                                     "-c", "jit=off",
                                     // A statement slower than a second leaves its text in the log,
                                     // which ends with its name (db::NamedStatement); the values bound
                                     // to it stay out (a customer's name, a password hash).
                                     "-c", "log_min_duration_statement=1s", "-c", "log_parameter_max_length=0"};
    for (auto& s : options.settings) {
        args.push_back("-c");
        args.push_back(s);
    }
    auto command = tool_command(bin.postgres, std::move(args), run_as);
    command.output_fd = log_fd;
    command.death_signal = options.death_signal;
    pid_t pid;
    try {
        pid = spawn_child(command);
    } catch (...) {
        ::close(log_fd);
        throw;
    }
    ::close(log_fd);

    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            throw core::Failure("postgres " + describe_wait_status(status) +
                                " before it accepted connections; its log: " + log_tail(paths.log_file));
        // The pid file first: a stranger that grabbed the port would neither pass
        // for our server nor stall the wait with a connection that never answers.
        if (pid_file_says_ready(paths.pgdata, pid) && accepts_connections(options.port, options.superuser))
            return PostgresServer(pid, options.port);
        if (std::chrono::steady_clock::now() >= deadline) {
            end_process_group(pid, SIGINT, std::chrono::seconds(5));
            throw core::Failure("postgres did not accept connections on 127.0.0.1:" + std::to_string(options.port) +
                                " within " + seconds_text(options.timeout) +
                                " and was stopped; its log: " + log_tail(paths.log_file));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace mervane::pg
