#pragma once
// Child processes for PostgreSQL's tools and server: fork and exec with an
// argument vector (never a shell), optionally as another user, each in its own
// session so that a hung tool and everything it started can be ended together.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mervane::pg {

struct RunAs {
    uid_t uid;
    gid_t gid;
};

struct ChildCommand {
    std::filesystem::path program;
    std::vector<std::string> args;  // after argv[0]
    std::vector<std::string> env;   // the whole environment, "NAME=value"
    std::optional<RunAs> run_as;
    std::filesystem::path cwd = "/";
    // Sent to the child when the thread that started it ends (0: none). Set
    // after the user change, which would clear it.
    int death_signal = 0;
    int output_fd = -1;  // stdout and stderr; -1 is /dev/null (run_tool captures instead)
    // stderr apart from stdout (spawn_child only); -1: stderr goes with stdout.
    int error_fd = -1;
};

struct ToolResult {
    int wait_status = 0;
    std::string output;  // stdout and stderr together (the last 64 KiB)
    bool succeeded() const;
};

// Runs the tool to its end. When it outlives `timeout` it and its process group
// get SIGTERM, then SIGKILL after a short grace, and core::Failure
// "<tool> did not finish within <n> s" is thrown.
ToolResult run_tool(const ChildCommand& command, std::chrono::milliseconds timeout);

// Starts the child and returns its pid; it leads a new session and process group.
pid_t spawn_child(const ChildCommand& command);

// Reaps `pid` when it ends within `timeout`; false when it is still running.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout, int* wait_status = nullptr);

// SIGTERM-like `first_signal` to the process group, SIGKILL after `grace`, then reaped.
void end_process_group(pid_t pid, int first_signal, std::chrono::milliseconds grace);

// "exited with code 1", "was ended by signal 9 (Killed)".
std::string describe_wait_status(int wait_status);
// "120 s", "0.3 s".
std::string seconds_text(std::chrono::milliseconds d);

}  // namespace mervane::pg
