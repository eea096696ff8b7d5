/*
 * Runs real programs through run_tool and checks what comes back: exit status, merged output, and
 * the exact text of failures. Most scripts go through shell(), and process_gone looks into /proc
 * to see whether a background process outlived its tool. The user-switch test needs root and skips
 * itself otherwise.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/core/failure.hpp"
#include "platform/pg/child_process.hpp"
#include "platform/pg/cluster.hpp"

namespace mervane::pg {
namespace {

ChildCommand shell(std::string script) {
    ChildCommand command;
    command.program = "/bin/sh";
    command.args = {"-c", std::move(script)};
    // This is the whole environment, so PATH must be given for the scripts to find sleep and id.
    command.env = {"PATH=/usr/bin:/bin"};
    return command;
}

bool process_gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.empty()) return true;
    // The name in parentheses may itself hold a ")", so the last one counts: "42 (sleep) S 1"
    // gives "S".
    auto state = text.substr(text.rfind(')') + 2, 1);
    // A zombie has ended and only waits for its new parent to reap it.
    return state == "Z" || state == "X";
}

TEST(RunTool, ReportsExitAndOutput) {
    auto r = run_tool(shell("echo out; echo err >&2; exit 3"), std::chrono::seconds(10));
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(describe_wait_status(r.wait_status), "exited with code 3");
    EXPECT_EQ(r.output, "out\nerr\n");
}

TEST(RunTool, AHungToolIsEndedWithEverythingItStarted) {
    try {
        // The script prints the background pid, then exec makes the shell itself the second sleep.
        // Both share one process group.
        run_tool(shell("sleep 60 & echo $!; exec sleep 60"), std::chrono::milliseconds(300));
        FAIL() << "returned";
    } catch (const core::Failure& e) {
        std::string text = e.what();
        const std::string head = "sh did not finish within 0.3 s and was stopped; its output: ";
        ASSERT_EQ(text.rfind(head, 0), 0u) << text;
        pid_t background = std::stoi(text.substr(head.size()));
        // The signal takes effect asynchronously, so allow up to 200 × 10 ms = 2 s.
        for (int i = 0; i < 200 && !process_gone(background); ++i) usleep(10000);
        EXPECT_TRUE(process_gone(background)) << "background child " << background << " survived";
    }
}

TEST(RunTool, AProgramThatCannotStartSaysWhy) {
    ChildCommand command;
    command.program = "/nonexistent/initdb";
    try {
        run_tool(command, std::chrono::seconds(5));
        FAIL() << "started";
    } catch (const core::Failure& e) {
        EXPECT_STREQ(e.what(), "could not start /nonexistent/initdb (exec): No such file or directory");
    }
}

TEST(RunTool, ToolsRunAsThePostgresUserWhenWeAreRoot) {
    auto who = postgres_run_as();
    if (!who) GTEST_SKIP() << "not root: tools run as ourselves";
    auto command = shell("id -u; id -g; id -G; pwd");
    command.run_as = who;
    auto r = run_tool(command, std::chrono::seconds(10));
    ASSERT_TRUE(r.succeeded()) << r.output;
    std::ostringstream expected;
    // A single gid from "id -G" shows that root's supplementary groups are gone; "/" is the
    // default cwd.
    expected << who->uid << "\n" << who->gid << "\n" << who->gid << "\n/\n";
    EXPECT_EQ(r.output, expected.str());
}

}  // namespace
}  // namespace mervane::pg
