/*
 * Drives dispatch_command with JSON text, as the page would, and checks the answers, the rejection
 * texts and what reached the platform. FakeHost takes the place of the desktop: it records the
 * calls it gets and returns results that a test sets beforehand. The grants and the handover are
 * the real classes, so a dialog answer in one call decides what a file command may do in the next.
 * The file access test works on real files in a temporary directory.
 */
#include "window_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "file_grants.hpp"
#include "update_handover.hpp"

namespace mervane::desktop {
namespace {

namespace fs = std::filesystem;

// `calls` keeps a short line for each recorded action in order, while `asked` keeps the whole
// dialog request for tests that look at its settings.
struct FakeHost final : DesktopHost {
    std::vector<std::string> calls;
    // Unset means that printing succeeds.
    std::optional<std::string> print_failure;
    // Shared by both dialogs: open returns the whole list, save returns the first entry, and an
    // empty list acts as a cancelled dialog.
    std::vector<fs::path> picked;
    std::vector<DialogRequest> asked;

    // Not recorded in `calls`, so the table below expects no host call for get_boot_progress.
    std::string boot_progress_json() override { return R"([45,"Khởi động Postgres…"])"; }
    std::optional<std::string> open_browser(const std::string& url) override {
        calls.push_back("open_browser " + url);
        return std::nullopt;
    }
    std::optional<std::string> print_page() override {
        calls.push_back("print_page");
        return print_failure;
    }
    std::optional<std::string> reset_local_db() override {
        calls.push_back("reset_local_db");
        return std::nullopt;
    }
    std::vector<fs::path> open_dialog(const DialogRequest& r) override {
        asked.push_back(r);
        calls.push_back("open_dialog " + r.title);
        return picked;
    }
    std::optional<fs::path> save_dialog(const DialogRequest& r) override {
        asked.push_back(r);
        calls.push_back("save_dialog");
        if (picked.empty()) return std::nullopt;
        return picked.front();
    }
    void message_dialog(const std::string&, const std::string& message, const std::string& kind) override {
        calls.push_back("message " + kind + " " + message);
    }
    void exit_process(int code) override { calls.push_back("exit " + std::to_string(code)); }
    void restart_process() override { calls.push_back("restart"); }
    bool emit(const std::string& event, const std::string&) override {
        calls.push_back("emit " + event);
        return true;
    }
};

// GoogleTest builds a new fixture for each test, so grants, pending state and recorded calls never
// carry over from one test to another.
class WindowCommands : public ::testing::Test {
protected:
    FakeHost host;
    UpdateHandover handover;
    FileGrants grants;
    // Refers to the members above, so a test sees a command's effects on them directly. The null
    // updater stands for an installation without an update address.
    CommandContext ctx{host, handover, grants, nullptr, "0.1.67", "linux-x86_64"};

    CommandResult call(std::string_view name, std::string_view args = "{}") {
        return dispatch_command(ctx, name, args);
    }
};

TEST_F(WindowCommands, AnswersAndRejectionTexts) {
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        std::string answer;  // JSON on success, the rejection text otherwise
        std::vector<std::string> host_calls;
    };
    // Rejections are compared word for word. The misspelled get_boot_progres is deliberate and
    // shows that names must match exactly. Without an updater, check answers null but download is
    // rejected.
    const Case cases[] = {
        {"get_boot_progress", "{}", true, R"([45,"Khởi động Postgres…"])", {}},
        {"get_app_version", "{}", true, R"("0.1.67")", {}},
        {"get_platform_id", "{}", true, R"("linux-x86_64")", {}},
        {"open_browser", R"({"url":"https://mervane.vn"})", true, "null", {"open_browser https://mervane.vn"}},
        {"open_browser",
         "{}",
         false,
         "invalid args `url` for command `open_browser`: command open_browser missing required key url",
         {}},
        {"open_browser", R"({"url":5})", false, "invalid args `url` for command `open_browser`: expected a string", {}},
        {"set_update_pending",
         R"({"pending":"yes"})",
         false,
         "invalid args `pending` for command `set_update_pending`: expected a boolean",
         {}},
        {"print_page", "{}", true, "null", {"print_page"}},
        {"reset_local_db", "{}", true, "null", {"reset_local_db"}},
        {"get_boot_progres", "{}", false, "command get_boot_progres not found", {}},
        {"get_app_version", "[1]", false, "invalid args for command `get_app_version`: expected an object", {}},
        {"plugin:fs|remove", R"({"path":"/tmp/x"})", false, "command plugin:fs|remove not found", {}},
        {"plugin:updater|check", "{}", true, "null", {}},
        {"plugin:updater|download", R"({"rid":1})", false, "Chưa cấu hình địa chỉ cập nhật", {}},
        {"plugin:process|exit", R"({"code":0})", true, "null", {"exit 0"}},
        {"plugin:dialog|message", R"({"message":"Đã lưu","kind":"info"})", true, "null", {"message info Đã lưu"}},
    };
    for (const auto& c : cases) {
        // The rows share one host, so the calls of the previous row have to go first.
        host.calls.clear();
        auto r = call(c.name, c.args);
        EXPECT_EQ(r.ok, c.ok) << c.name << " " << c.args;
        EXPECT_EQ(c.ok ? r.value : r.error, c.answer) << c.name << " " << c.args;
        // An empty expected list on a rejected row also proves that the host was never reached.
        EXPECT_EQ(host.calls, c.host_calls) << c.name << " " << c.args;
    }
}

// The host's text must arrive as the rejection without any wrapping.
TEST_F(WindowCommands, PrintFailureIsTheRejection) {
    host.print_failure = "window not found";
    auto r = call("print_page");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "window not found");
}

TEST_F(WindowCommands, UpdatePendingStoresTrueAndFalseAsGiven) {
    EXPECT_TRUE(call("set_update_pending", R"({"pending":true})").ok);
    EXPECT_TRUE(handover.pending());
    // Setting false after true shows that the argument is stored, not merely the fact that the
    // command ran.
    EXPECT_TRUE(call("set_update_pending", R"({"pending":false})").ok);
    EXPECT_FALSE(handover.pending());
    // With nothing pending, a close request closes the window.
    EXPECT_EQ(handover.on_close_request(), CloseAction::close);
}

TEST_F(WindowCommands, FileAccessReachesOnlyWhatADialogReturnedInThisRun) {
    // The process id keeps test runs that overlap from sharing a directory.
    auto dir = fs::temp_directory_path() / ("mervane-grants-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto picked = dir / "bao-cao.csv";
    const auto sibling = dir / "khac.csv";
    // The neighbour really exists, so its refusal below comes from the missing grant and not from
    // a missing file.
    std::ofstream(sibling) << "secret";

    // In this raw string \n is two characters, a JSON escape that the parser turns into a newline.
    // Reading the file back serializes it to the same escape.
    const std::string write_picked = R"({"path":")" + picked.string() + R"(","data":"a,b\n"})";
    const std::string read_sibling = R"({"path":")" + sibling.string() + R"("})";
    // No dialog has run yet, so even the file that is picked later is refused.
    EXPECT_EQ(call("plugin:fs|write_file", write_picked).error, file_not_granted);

    // The save dialog grants a path whose file does not exist yet; the write below creates it.
    host.picked = {picked};
    auto saved = call("plugin:dialog|save", R"({"defaultPath":"bao-cao.csv"})");
    EXPECT_EQ(saved.value, "\"" + picked.string() + "\"");
    EXPECT_TRUE(call("plugin:fs|write_file", write_picked).ok);
    EXPECT_EQ(call("plugin:fs|read_text_file", R"({"path":")" + picked.string() + R"("})").value, R"("a,b\n")");

    // Neither a neighbour, a path that walks out of the grant, nor a relative path.
    EXPECT_EQ(call("plugin:fs|read_text_file", read_sibling).error, file_not_granted);
    // The directory x is never created. The path comes down to the neighbour, which has no grant.
    EXPECT_EQ(call("plugin:fs|read_file", R"({"path":")" + (dir / "x" / ".." / "khac.csv").string() + R"("})").error,
              file_not_granted);
    // Refused although the file name equals that of the granted file.
    EXPECT_EQ(call("plugin:fs|exists", R"({"path":"bao-cao.csv"})").error, file_not_granted);
    // A path that walks back to the granted file is the same file.
    EXPECT_EQ(call("plugin:fs|exists", R"({"path":")" + (dir / "x" / ".." / "bao-cao.csv").string() + R"("})").value,
              "true");
    fs::remove_all(dir);
}

TEST_F(WindowCommands, ACancelledDialogAnswersNullAndGrantsNothing) {
    // `picked` is still empty, which the command sees as a cancelled dialog.
    EXPECT_EQ(call("plugin:dialog|open", R"({"title":"Chọn tệp"})").value, "null");
    // Shows that the dialog was opened with its title, so the null answer is a cancellation and
    // not a skipped call.
    EXPECT_EQ(host.calls, std::vector<std::string>{"open_dialog Chọn tệp"});
    host.picked = {"/tmp/a.xlsx", "/tmp/b.xlsx"};
    EXPECT_EQ(call("plugin:dialog|open", R"({"multiple":true})").value, R"(["/tmp/a.xlsx","/tmp/b.xlsx"])");
    // The second path is checked because each chosen file needs its own grant, not just the first.
    EXPECT_TRUE(grants.allowed("/tmp/b.xlsx"));
    EXPECT_FALSE(grants.allowed("/tmp/c.xlsx"));
}

// What a dialog shows, as the interface asks for it (its settings under
// "options") and as older callers give it at the top.
std::string shown(const DialogRequest& r) {
    // Flattens a request into one line so that a mismatch prints readably: a PDF save gives "file
    // one title= path=bao-cao.pdf [PDF pdf]". A dash marks an absent default path.
    std::string out = (r.directory ? "folder" : "file") + std::string(r.multiple ? " many" : " one");
    out += " title=" + r.title + " path=" + r.default_path.value_or("-");
    for (const auto& f : r.filters) {
        out += " [" + f.name;
        for (const auto& e : f.extensions) out += " " + e;
        out += "]";
    }
    return out;
}

TEST_F(WindowCommands, DialogsShowWhatTheInterfaceAsks) {
    struct Case {
        const char* name;
        const char* args;
        std::string shown;
        std::string answer;
    };
    // The same pick serves all rows, so the answers differ only in shape: an array where
    // `multiple` is true, a bare string elsewhere.
    host.picked = {"/home/chu/sao-luu"};
    const Case cases[] = {
        // The backup folder chooser.
        {"plugin:dialog|open", R"({"options":{"directory":true,"multiple":false,"defaultPath":"/home/chu/sao-luu"}})",
         "folder one title= path=/home/chu/sao-luu", R"("/home/chu/sao-luu")"},
        // A generated file's save dialog.
        {"plugin:dialog|save",
         R"({"options":{"defaultPath":"bao-cao.pdf","filters":[{"name":"PDF","extensions":["pdf"]}]}})",
         "file one title= path=bao-cao.pdf [PDF pdf]", R"("/home/chu/sao-luu")"},
        // An attachment: any file type.
        {"plugin:dialog|save", R"({"options":{"defaultPath":"hoa-don.pdf"}})", "file one title= path=hoa-don.pdf",
         R"("/home/chu/sao-luu")"},
        {"plugin:dialog|open", R"({"options":{"multiple":true,"title":"Chọn tệp"}})", "file many title=Chọn tệp path=-",
         R"(["/home/chu/sao-luu"])"},
        {"plugin:dialog|open", R"({"directory":true,"defaultPath":"/tmp"})", "folder one title= path=/tmp",
         R"("/home/chu/sao-luu")"},
    };
    for (const auto& c : cases) {
        // Leaves just this row's request in `asked`, which the size check relies on.
        host.asked.clear();
        auto r = call(c.name, c.args);
        EXPECT_TRUE(r.ok) << c.args << r.error;
        EXPECT_EQ(r.value, c.answer) << c.args;
        // Stops the test on failure, because the next line reads the first element.
        ASSERT_EQ(host.asked.size(), 1u) << c.args;
        EXPECT_EQ(shown(host.asked[0]), c.shown) << c.args;
    }
    // Options that are present but not an object are an error; the command does not fall back to
    // settings at the top.
    auto bad = call("plugin:dialog|open", R"({"options":"folder"})");
    EXPECT_EQ(bad.error, "invalid args `options` for command `plugin:dialog|open`: expected an object");
}

}  // namespace
}  // namespace mervane::desktop
