// The real web view: a page served through app:// calls every window command
// through the bridge and reports what it got; pages of other origins get nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <boost/json.hpp>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "gtk_shell.hpp"
#include "local_db_reset.hpp"
#include "tests/desktop/display.hpp"
#include "tests/desktop/page_text.hpp"
#include "update_handover.hpp"

namespace mervane::desktop {
namespace {

namespace fs = std::filesystem;

// The page has only its title to report through: it starts as "waiting", becomes a JSON array once
// the last call has settled, and later "event:" plus the payload. The exit listener is registered
// before the first call. Calls are awaited one by one, so the results stand in the order of
// `calls`. The last set_update_pending sends true, and the close at the end of the test depends on
// that state.
const char* const test_page = R"HTML(<!doctype html><meta charset="utf-8"><title>waiting</title><body>commands
<script>
window.__MERVANE__.listen('mervane://install-update-on-exit', function (e) {
  document.title = 'event:' + JSON.stringify(e.payload);
});
(async function () {
  var calls = [
    ['get_boot_progress', {}],
    ['get_app_version', {}],
    ['get_platform_id', {}],
    ['set_update_pending', {pending: 'yes'}],
    ['set_update_pending', {pending: false}],
    ['set_update_pending', {pending: true}],
    ['open_browser', {}],
    ['open_browser', {url: 'file:///etc/passwd'}],
    ['open_browser', {url: 'https://mervane.vn/huong-dan?a=1&b=$(id)'}],
    ['print_page', {}],
    ['reset_local_db', {}],
    ['no_such_command', {}]
  ];
  var out = [];
  for (var i = 0; i < calls.length; i++) {
    try {
      out.push({cmd: calls[i][0], ok: true, value: await window.__MERVANE__.invoke(calls[i][0], calls[i][1])});
    } catch (e) {
      out.push({cmd: calls[i][0], ok: false, error: e});
    }
  }
  document.title = JSON.stringify(out);
})();
</script>)HTML";

// Stands in for starting a process: it keeps the argument list and launches nothing, so a test can
// compare exactly what would have been run. The empty optional it returns counts as success, and
// open_browser then answers the page with null.
struct RecordingLauncher final : ProcessLauncher {
    std::vector<std::vector<std::string>> calls;
    std::optional<std::string> run(const std::vector<std::string>& argv) override {
        calls.push_back(argv);
        return std::nullopt;
    }
};

// Cancels the print dialog as soon as it shows, as a user would.
gboolean cancel_print_dialog(gpointer) {
    // The list belongs to the caller but its windows do not, so the list alone is freed.
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
        if (GTK_IS_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data)))
            gtk_dialog_response(GTK_DIALOG(t->data), GTK_RESPONSE_CANCEL);
    g_list_free(tops);
    // The poll goes on until the test removes the source by its id, because the dialog opens at a
    // moment the test cannot know beforehand.
    return G_SOURCE_CONTINUE;
}

// Runs the main loop until the page's title satisfies `done` (or 60 s pass).
std::string wait_for_title(WebKitWebView* view, bool (*done)(const std::string&)) {
    // State shared with the two callbacks below. It lives on this function's stack, so neither the
    // timer nor the signal handler may outlast the call.
    struct Wait {
        bool (*done)(const std::string&);
        std::string title;
        GMainLoop* loop;
    } w{done, {}, g_main_loop_new(nullptr, FALSE)};
    // Having no captures, the lambda converts to a plain function pointer. It can then serve both
    // as the signal handler and as the direct call further down; its state comes in through `p`.
    auto check = +[](WebKitWebView* v, GParamSpec*, gpointer p) {
        auto* w = static_cast<Wait*>(p);
        const char* t = webkit_web_view_get_title(v);
        // WebKit gives a null title while the page has none, so that is tested before `done` sees
        // a string.
        if (t && w->done(t)) {
            w->title = t;
            g_main_loop_quit(w->loop);
        }
    };
    gulong id = g_signal_connect(view, "notify::title", G_CALLBACK(check), &w);
    // Bounds the wait. When the 60 seconds pass the loop ends with `title` still empty, and that
    // is how a caller recognises a timeout.
    guint guard = g_timeout_add_seconds(
        60,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        w.loop);
    // The signal reports changes only, so a title already in place before the handler was
    // connected has to be checked by hand.
    check(view, nullptr, &w);
    // Quitting a loop that is not yet running has no effect, so after a match in the direct check
    // the run must be skipped or it would block until the guard fires. This relies on `done`
    // rejecting an empty title, as the predicates in these tests do.
    if (w.title.empty()) g_main_loop_run(w.loop);
    g_source_remove(guard);
    // `w` is about to go out of scope, and a later title change would otherwise write into it.
    g_signal_handler_disconnect(view, id);
    g_main_loop_unref(w.loop);
    return w.title;
}

// Gives each test a temporary data directory laid out like a local database: a pgdata folder, a
// port file and a password file. The tests share one path per process, so TearDown has to empty it
// before the next test begins.
class WebViewCommands : public ::testing::Test {
protected:
    void SetUp() override {
        MERVANE_REQUIRE_DISPLAY();
        data = fs::temp_directory_path() / ("mervane-webview-" + std::to_string(::getpid()));
        // Creates the parent `data` as well, which the two files below need.
        fs::create_directories(data / "pgdata");
        std::ofstream(data / "pg_port") << "5999";
        std::ofstream(data / "pg_password") << "x";
    }
    void TearDown() override { fs::remove_all(data); }

    fs::path data;
    std::vector<http::EmbeddedFile> table = {
        {"index.html", {}, {}, {}, "<!doctype html><title>index</title>"},
        {"test.html", {}, {}, {}, test_page},
    };
};

// Runs in two halves. First the page's JSON report is compared with the expected answers and with
// the traces left in the launcher and the data directory. Then the pending state left by the
// page's last set_update_pending is used to check the two-step close.
TEST_F(WebViewCommands, EveryWindowCommandAnswersThePageThroughTheBridge) {
    auto launcher = std::make_shared<RecordingLauncher>();
    std::vector<fs::path> stopped;
    ShellParts parts;
    parts.boot_progress_json = [] { return std::string(R"([45,"Khởi động Postgres…"])"); };
    parts.reset_local_db = [&] {
        // The reset works on the real temporary directory, but its stop callback only notes the
        // path it is given, as no database server runs here.
        return reset_local_db(data, ServerPhase::failed, [&](const fs::path& p) { stopped.push_back(p); });
    };
    parts.launcher = launcher;
    auto config = make_shell_config(nullptr);
    GtkShell shell(config, table, parts);
    shell.open_main_window("test.html");
    // Has to be ticking before the page reaches print_page, since the dialog needs an answer and
    // nobody is there to give one. A cancelled print still counts as ok with null.
    guint canceller = g_timeout_add(100, cancel_print_dialog, nullptr);

    // A leading '[' marks the finished report; the initial "waiting" does not match.
    auto title = wait_for_title(shell.web_view(), [](const std::string& t) { return !t.empty() && t[0] == '['; });
    g_source_remove(canceller);
    ASSERT_FALSE(title.empty()) << "the page never reported";
    auto got = boost::json::parse(title).as_array();
    // One entry for each element of `calls`, in the same order. The comparison is on text, so key
    // order matters too: boost::json keeps the order in which the page wrote the keys. A
    // "value":null also shows that the command resolved to null, because JSON.stringify drops a
    // key whose value is undefined.
    const char* expected[] = {
        R"({"cmd":"get_boot_progress","ok":true,"value":[45,"Khởi động Postgres…"]})",
        R"({"cmd":"get_app_version","ok":true,"value":"0.1.67"})",
        R"({"cmd":"get_platform_id","ok":true,"value":"linux-x86_64"})",
        R"({"cmd":"set_update_pending","ok":false,"error":"invalid args `pending` for command `set_update_pending`: expected a boolean"})",
        R"({"cmd":"set_update_pending","ok":true,"value":null})",
        R"({"cmd":"set_update_pending","ok":true,"value":null})",
        R"({"cmd":"open_browser","ok":false,"error":"invalid args `url` for command `open_browser`: command open_browser missing required key url"})",
        R"({"cmd":"open_browser","ok":false,"error":"Chỉ mở được địa chỉ http:// hoặc https://"})",
        R"({"cmd":"open_browser","ok":true,"value":null})",
        R"({"cmd":"print_page","ok":true,"value":null})",
        R"({"cmd":"reset_local_db","ok":true,"value":null})",
        R"({"cmd":"no_such_command","ok":false,"error":"command no_such_command not found"})",
    };
    // Must stop the test on a mismatch, since the loop below indexes `expected` by the size of
    // `got`.
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(boost::json::serialize(got[i]), expected[i]);

    // Of the three open_browser calls only the https one gets as far as the launcher. Its '&' and
    // '$(id)' arrive unchanged inside a single argument.
    EXPECT_EQ(launcher->calls,
              (std::vector<std::vector<std::string>>{{"xdg-open", "https://mervane.vn/huong-dan?a=1&b=$(id)"}}));
    // The stop callback ran once, for pgdata. After that the folder and the port file are gone,
    // while the password file stays.
    EXPECT_EQ(stopped, std::vector<fs::path>{data / "pgdata"});
    EXPECT_FALSE(fs::exists(data / "pgdata"));
    EXPECT_FALSE(fs::exists(data / "pg_port"));
    EXPECT_TRUE(fs::exists(data / "pg_password"));

    // The page stored "pending": the first close is held back and the page
    // gets the exit event; the next close goes through.
    EXPECT_TRUE(shell.handover().pending());
    gtk_window_close(GTK_WINDOW(shell.window()));
    // The title still holds the JSON report at first, so only the listener's "event:" prefix ends
    // this wait. The event carries no payload, which the page prints as null.
    auto event = wait_for_title(shell.web_view(), [](const std::string& t) { return t.rfind("event:", 0) == 0; });
    EXPECT_EQ(event, "event:null");
    // The second close needs a window, so the test stops here if the first one already destroyed
    // it.
    ASSERT_NE(shell.window(), nullptr);
    gtk_window_close(GTK_WINDOW(shell.window()));
    // Handles what the close has queued without blocking, so that the shell has dropped its window
    // before it is checked.
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_EQ(shell.window(), nullptr);
}

// The window has no address bar: a page that left app://localhost would look
// like the program. A web address goes to the user's browser, anything else
// is refused, and the window stays on its page with its bridge.
TEST_F(WebViewCommands, ANavigationAwayStaysOnThePageAndAWebAddressGoesToTheBrowser) {
    auto launcher = std::make_shared<RecordingLauncher>();
    ShellParts parts;
    parts.launcher = launcher;
    GtkShell shell(make_shell_config(nullptr), table, parts);
    shell.open_main_window("index.html");
    auto* view = shell.web_view();
    // The scripts below must run in the loaded index page, not in whatever the view holds before
    // it.
    wait_for_title(view, [](const std::string& t) { return t == "index"; });
    // Four ways out: a web address, a file, a data: page that would set its own title, and a link
    // asking for a new window. Only the first and the last are web addresses.
    const char* away[] = {"location.href = 'http://evil.example/dang-nhap'", "location.href = 'file:///etc/passwd'",
                          "location.href = 'data:text/html,<title>data</title>'",
                          ("var a = document.createElement('a'); a.href = 'https://mervane.vn/huong-dan'; "
                           "a.target = '_blank'; document.body.appendChild(a); a.click()")};
    for (const char* script : away) {
        // The trailing 'ok' makes the script's result a plain string, in place of whatever the
        // navigation expression yields.
        test::run_in_page(view, std::string(script) + "; 'ok'");
        // A refused navigation gives nothing to wait for, so the page gets half a second in which
        // it could have left.
        test::spin_for(std::chrono::milliseconds(500));
        // Address and title are checked together: the title is read by a script in the live
        // document, so it shows which page is really there.
        EXPECT_STREQ(webkit_web_view_get_uri(view), "app://localhost/index.html") << script;
        EXPECT_EQ(test::run_in_page(view, "document.title"), "index") << script;
    }
    // The launch runs beside the main loop.
    for (int i = 0; i < 100 && launcher->calls.size() < 2; ++i) test::spin_for(std::chrono::milliseconds(50));
    // Comparing the whole list also proves that the file: and data: attempts launched nothing, and
    // that the two web addresses went out in the order they were tried.
    EXPECT_EQ(launcher->calls, (std::vector<std::vector<std::string>>{{"xdg-open", "http://evil.example/dang-nhap"},
                                                                      {"xdg-open", "https://mervane.vn/huong-dan"}}));
    EXPECT_EQ(test::run_in_page(view, "typeof window.__MERVANE__.invoke"), "function");
}

// Only the main frame's bridge holds the key its messages carry: a frame
// posting to the handler itself is refused, whatever its origin.
TEST_F(WebViewCommands, ACommandFromAFrameIsRefused) {
    // Three callers report into window.answers: the main page through invoke, and two frames that
    // post to the raw handler and pass the outcome up with postMessage. A srcdoc frame shares its
    // parent's origin, while the sandboxed one, lacking allow-same-origin, gets an opaque origin.
    // Together they cover both cases.
    const std::string page = R"(<!doctype html><title>x</title><body><script>
      window.answers = {};
      window.addEventListener('message', function (e) { window.answers[e.data.who] = e.data.what; });
      window.__MERVANE__.invoke('get_app_version', {}).then(function (v) { window.answers.main = v; });
    </script>
    <iframe srcdoc="<script>
      window.webkit.messageHandlers.mervane.postMessage(JSON.stringify({cmd: 'reset_local_db', args: {}})).then(
        function (v) { parent.postMessage({who: 'same origin', what: 'answered'}, '*'); },
        function (e) { parent.postMessage({who: 'same origin', what: String(e && e.message || e)}, '*'); });
    </script>"></iframe>
    <iframe sandbox="allow-scripts" srcdoc="<script>
      window.webkit.messageHandlers.mervane.postMessage(JSON.stringify({cmd: 'reset_local_db', args: {}, frame: ''})).then(
        function (v) { parent.postMessage({who: 'sandboxed', what: 'answered'}, '*'); },
        function (e) { parent.postMessage({who: 'sandboxed', what: String(e && e.message || e)}, '*'); });
    </script>"></iframe>)";
    std::vector<http::EmbeddedFile> frame_table = {{"index.html", {}, {}, {}, page}};
    // Counts real resets, so the test sees the effect as well as the refusal text the frames
    // receive.
    int resets = 0;
    ShellParts parts;
    parts.reset_local_db = [&] {
        ++resets;
        return std::optional<std::string>();
    };
    GtkShell shell(make_shell_config(nullptr), frame_table, parts);
    shell.open_main_window("index.html");
    std::string answers;
    // The three answers arrive in no fixed order, so they are polled for: up to 200 rounds with 50
    // ms pauses, about 10 seconds. The `|| {}` in the script covers a round that runs before the
    // page has created the object.
    for (int i = 0; i < 200; ++i) {
        answers = test::run_in_page(shell.web_view(), "JSON.stringify(window.answers || {})");
        if (answers.find("sandboxed") != std::string::npos && answers.find("same origin") != std::string::npos &&
            answers.find("main") != std::string::npos)
            break;
        test::spin_for(std::chrono::milliseconds(50));
    }
    auto got = boost::json::parse(answers).as_object();
    // Looking up a missing key yields null here, so an answer that never came fails its comparison
    // and prints what did arrive.
    EXPECT_EQ(got["main"], "0.1.67") << answers;
    EXPECT_EQ(got["same origin"], "this page may not invoke commands") << answers;
    EXPECT_EQ(got["sandboxed"], "this page may not invoke commands") << answers;
    EXPECT_EQ(resets, 0);
}

// Accepts the file chooser with the name the test chose, as a user would.
const char* chosen_name = nullptr;
// `folder` is a C string owned by the test and must stay alive until the source is removed. Each
// tick looks at the open windows afresh and answers a visible file chooser.
gboolean accept_file_chooser(gpointer folder) {
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(t->data), static_cast<const char*>(folder));
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(t->data), chosen_name);
        gtk_dialog_response(GTK_DIALOG(t->data), GTK_RESPONSE_ACCEPT);
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
}

// The order of the page's steps is the point. Writing bao-cao.csv is refused before the dialog and
// allowed after the dialog has returned that same path, while khac.csv in the same folder stays
// refused. The grant therefore covers one file, not its directory.
TEST_F(WebViewCommands, TheSaveDialogsAnswerIsTheOnlyFileThePageMayWrite) {
    const auto other = data / "khac.csv";
    std::ofstream(other) << "keep";
    // `step` turns a rejection into a "refused:" entry so that the script carries on, and `out`
    // ends with four items: refusal, chosen path, null for the successful write, refusal.
    const std::string page = R"(<!doctype html><title>x</title><script>
      (async function () {
        var m = window.__MERVANE__, out = [];
        async function step(cmd, args) {
          try { out.push(await m.invoke(cmd, args)); } catch (e) { out.push('refused:' + e); }
        }
        await step('plugin:fs|write_file', {path: ')" +
                             (data / "bao-cao.csv").string() + R"(', data: 'a'});
        var path = await m.invoke('plugin:dialog|save', {title: 'Lưu báo cáo', defaultPath: 'bao-cao.csv'});
        out.push(path);
        await step('plugin:fs|write_file', {path: path, data: [104, 105]});
        await step('plugin:fs|write_file', {path: ')" +
                             other.string() + R"(', data: 'x'});
        document.title = JSON.stringify(out);
      })();</script>)";
    std::vector<http::EmbeddedFile> dialog_table = {{"index.html", {}, {}, {}, page}};
    chosen_name = "bao-cao.csv";
    // A named string, because the timer keeps using its buffer for as long as the source exists.
    std::string folder = data.string();
    guint accepter = g_timeout_add(100, accept_file_chooser, folder.data());
    GtkShell shell(make_shell_config(nullptr), dialog_table, ShellParts{});
    shell.open_main_window("index.html");
    auto title = wait_for_title(shell.web_view(), [](const std::string& t) { return !t.empty() && t[0] == '['; });
    g_source_remove(accepter);
    const auto saved = (data / "bao-cao.csv").string();
    EXPECT_EQ(title, "[\"refused:Không được phép truy cập tệp này\",\"" + saved +
                         "\",null,\"refused:Không được phép truy cập tệp này\"]");
    std::ifstream written(saved);
    // The page sent the bytes 104 and 105, which are "hi".
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "hi");
    std::ifstream kept(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

// What the file chooser showed when it opened, as the test read it before
// accepting it in `folder` (keeping the name the dialog suggested).
struct ChooserSeen {
    std::string folder;  // where to accept
    // One line per dialog, in the order they opened.
    std::vector<std::string> seen;
    // Ticks spent waiting for a folder chooser's selection. It is never reset, so the limit
    // applies to the whole test.
    int waits = 0;
};
gboolean record_and_accept_chooser(gpointer p) {
    auto* c = static_cast<ChooserSeen*>(p);
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
        auto* chooser = GTK_FILE_CHOOSER(t->data);
        const auto action = gtk_file_chooser_get_action(chooser);
        // Read once when it opens; answered on every tick until it closes (a
        // save dialog still reading its folder lets an answer pass).
        if (!g_object_get_data(G_OBJECT(t->data), "seen")) {
            std::string line = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "folder"
                               : action == GTK_FILE_CHOOSER_ACTION_SAVE        ? "save"
                                                                               : "open";
            if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
                char* name = gtk_file_chooser_get_current_name(chooser);
                line += std::string(" name=") + (name ? name : "");
                g_free(name);
            } else {
                // The chooser selects the folder once it has read its parent:
                // until then (a few seconds at most), wait.
                char* picked = gtk_file_chooser_get_filename(chooser);
                // Leaves the dialog unmarked and unanswered, so the next tick tries again. With a
                // tick every 100 ms the 50th try comes after about 5 seconds; it then records an
                // empty pick, and the comparison in the test fails instead of hanging.
                if (!picked && ++c->waits < 50) continue;
                line += std::string(" picked=") + (picked ? picked : "");
                g_free(picked);
            }
            // The returned list is the caller's to free, the filters in it still belong to the
            // chooser. For the first save dialog the line becomes "save name=bao-cao.pdf [PDF]".
            GSList* filters = gtk_file_chooser_list_filters(chooser);
            for (GSList* f = filters; f; f = f->next)
                line += std::string(" [") + gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)) + "]";
            g_slist_free(filters);
            c->seen.push_back(line);
            // Any non-null pointer would do as the mark; the lookup above only tests for presence.
            g_object_set_data(G_OBJECT(t->data), "seen", t->data);
        }
        // A folder chooser accepted as it opened answers the folder it selected.
        if (action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER)
            gtk_file_chooser_set_current_folder(chooser, c->folder.c_str());
        gtk_dialog_response(GTK_DIALOG(t->data), GTK_RESPONSE_ACCEPT);
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
}

// The dialogs as the interface calls them: the backup settings' folder
// chooser, a generated file's save dialog with its filter, and an attachment
// saved through the save dialog and write_file. The web view's own download
// of a blob link (what a browser does with an attachment) is cancelled:
// nothing reaches the downloads folder.
TEST_F(WebViewCommands, TheDialogsShowWhatTheInterfaceAsksAndDownloadsGoThroughThem) {
    const auto folder = data / "sao-luu";
    fs::create_directories(folder);
    // The process id keeps a file left by another run from being mistaken for this one's, since
    // the search below covers the user's real folders.
    const std::string unasked = "mervane-khong-hoi-" + std::to_string(::getpid()) + ".txt";
    // The blob link is clicked first, so an unwanted download has the length of all three dialogs
    // in which to appear. The dialogs follow one at a time, each awaited before the next opens.
    const std::string page = R"(<!doctype html><title>x</title><body><script>
      (async function () {
        var m = window.__MERVANE__, out = [];
        var blob = new Blob(['unasked'], {type: 'application/octet-stream'});
        var a = document.createElement('a');
        a.href = URL.createObjectURL(blob);
        a.download = ')" + unasked +
                             R"(';
        document.body.appendChild(a);
        a.click();
        out.push(await m.invoke('plugin:dialog|open',
                                {options: {directory: true, multiple: false, defaultPath: ')" +
                             folder.string() + R"('}}));
        out.push(await m.invoke('plugin:dialog|save',
                                {options: {defaultPath: 'bao-cao.pdf', filters: [{name: 'PDF', extensions: ['pdf']}]}}));
        var path = await m.invoke('plugin:dialog|save', {options: {defaultPath: 'hoa-don.pdf'}});
        out.push(path);
        out.push(await m.invoke('plugin:fs|write_file', {path: path, data: [37, 80, 68, 70]}));
        document.title = JSON.stringify(out);
      })();</script>)";
    std::vector<http::EmbeddedFile> dialog_table = {{"index.html", {}, {}, {}, page}};
    ChooserSeen chooser{folder.string(), {}, 0};
    guint accepter = g_timeout_add(100, record_and_accept_chooser, &chooser);
    GtkShell shell(make_shell_config(nullptr), dialog_table, ShellParts{});
    shell.open_main_window("index.html");
    auto title = wait_for_title(shell.web_view(), [](const std::string& t) { return !t.empty() && t[0] == '['; });
    // The absence of a file can't be waited for, so a late download gets another half second to
    // show itself.
    test::spin_for(std::chrono::milliseconds(500));
    g_source_remove(accepter);
    // The folder chooser answers the folder, each save dialog answers a path inside it, and the
    // write answers null.
    EXPECT_EQ(title, "[\"" + folder.string() + "\",\"" + (folder / "bao-cao.pdf").string() + "\",\"" +
                         (folder / "hoa-don.pdf").string() + "\",null]");
    // The folder chooser opened with defaultPath selected. The second save dialog was given no
    // filter, so its line has no bracket.
    EXPECT_EQ(chooser.seen, (std::vector<std::string>{"folder picked=" + folder.string(), "save name=bao-cao.pdf [PDF]",
                                                      "save name=hoa-don.pdf"}));
    std::ifstream written(folder / "hoa-don.pdf");
    // The bytes 37, 80, 68, 70 spell "%PDF".
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "%PDF");
    // GLib returns null for the downloads folder when none is configured, hence the test inside
    // the loop. The home directory is searched as well.
    for (const char* dir : {g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir()})
        if (dir) {
            EXPECT_FALSE(fs::exists(fs::path(dir) / unasked)) << dir;
        }
}

// The interface inside the window calls the API over loopback HTTP: the
// app:// origin must be able to read the server's (CORS-open) answers.
TEST_F(WebViewCommands, TheWindowsPageReachesTheApiOverLoopback) {
    // A minimal server on a free port: the address is zero-initialised, so the bind asks for port
    // 0 and the system picks one, which getsockname then reads back for the page's URL.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(fd, 4);
    // Answers a single connection, on its own thread because the main one is busy running the GTK
    // loop. One is enough: a plain GET like this is sent without a CORS preflight.
    std::thread api([fd] {
        int c = ::accept(fd, nullptr, nullptr);
        // Accept also returns with an error when the socket is shut down below, and the thread
        // then ends so that the join can finish.
        if (c < 0) return;
        char buf[4096];
        (void)!::read(c, buf, sizeof buf);
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
                              "Content-Length: 15\r\nConnection: close\r\n\r\n{\"status\":\"ok\"}";
        (void)!::write(c, answer, sizeof answer - 1);
        ::close(c);
    });
    // Success and failure both set a title beginning with "api", so a failed fetch ends the wait
    // at once and shows its reason in the comparison.
    const std::string page =
        "<!doctype html><title>x</title><script>fetch('http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) +
        "/api/health').then(function (r) { return r.json(); }).then("
        "function (j) { document.title = 'api:' + j.status; },"
        "function (e) { document.title = 'api failed:' + e; });</script>";
    std::vector<http::EmbeddedFile> api_table = {{"index.html", {}, {}, {}, page}};
    ShellParts parts;
    GtkShell shell(make_shell_config(nullptr), api_table, parts);
    shell.open_main_window("index.html");
    auto title = wait_for_title(shell.web_view(), [](const std::string& t) { return t.rfind("api", 0) == 0; });
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown before it releases a thread still waiting in accept when the page never
    // connected. The descriptor is closed only after the join, so the thread cannot use it once
    // closed.
    api.join();
    ::close(fd);
    // Checked after the join, so that a wrong title cannot leave the thread running.
    EXPECT_EQ(title, "api:ok");
}

}  // namespace
}  // namespace mervane::desktop
