#pragma once
// Ends the PostgreSQL server a previous run of the program left running on our
// cluster folder, so that the new start finds neither a running server nor its
// lock file. Servers of other clusters on the machine are left alone.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mervane::pg {

// One process running PostgreSQL's server program, as /proc shows it.
struct PostgresProcess {
    pid_t pid = 0;
    pid_t ppid = 0;
    std::string name;               // program file name ("postgres")
    std::vector<std::string> args;  // argv; a server's children show their title ("postgres: checkpointer")
    std::filesystem::path cwd;      // the server and every child of it work in the data folder
    std::uint64_t start_time = 0;   // tells a reused pid apart
};

// Every live (non-zombie) process whose program is named "postgres";
// nullopt when /proc cannot be listed.
std::optional<std::vector<PostgresProcess>> list_postgres_processes();

// Whether the process serves the cluster in `pgdata`: its working folder is
// pgdata, or an argument names pgdata or a file inside it (-D, data_directory=,
// config_file=). A folder whose name merely starts like ours (pgdata2,
// pgdata.legacy.bak.1) or ends like ours (/other/x/pgdata) is another cluster.
bool is_cluster_process(const PostgresProcess& process, const std::filesystem::path& pgdata);

// The first line of postmaster.pid as a process id, when it is one.
std::optional<pid_t> stale_server_pid(const std::filesystem::path& pgdata);

// Never fails. Asks each server of this cluster for a fast shutdown, kills what
// is left after `grace`, and deletes postmaster.pid only when no process of the
// cluster is alive any more (a live server keeps its lock file, so that no
// second server can start on the same files).
void cleanup_orphan_postgres(const std::filesystem::path& pgdata,
                             std::chrono::milliseconds grace = std::chrono::seconds(10));

}  // namespace mervane::pg
