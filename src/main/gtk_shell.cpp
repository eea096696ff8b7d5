#include "gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "file_grants.hpp"
#include "page_policy.hpp"
#include "platform/logging/log.hpp"
#include "update_handover.hpp"
#include "updater.hpp"
#include "window_assets.hpp"
#include "window_commands.hpp"

namespace mervane::desktop {

namespace {
// A function expression in parentheses, which does nothing until bridge_script appends the call
// with its settings. Listeners are kept under a growing number, so one handler registered twice
// can be removed one registration at a time. An event goes over a copy of the list, so a handler
// may unregister during the walk, and one that throws is logged while the rest still run. A failed
// command rejects with a plain string, not an Error object.
const char* const bridge_script_body = R"JS((function (settings) {
  // The program's own pages only: a page of anywhere else gets no bridge.
  if (location.protocol !== 'app:' || location.host !== 'localhost' || window.__MERVANE__) return;
  // Taken before any script of the page runs: the page cannot swap them for
  // its own and read the frame key.
  var handler = window.webkit.messageHandlers.mervane;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var frameKey = settings.frameKey;
  var listeners = new Map();
  var next = 1;
  function invoke(cmd, args) {
    var message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args, frame: frameKey });
    return post(message).then(
      function (v) { return v === undefined ? null : v; },
      function (e) { throw (e && typeof e.message === 'string') ? e.message : String(e); });
  }
  function listen(event, handler) {
    var id = next++;
    listeners.set(id, { event: event, handler: handler });
    return Promise.resolve(function () { listeners.delete(id); });
  }
  function emit(event, payload) {
    Array.from(listeners.values()).forEach(function (l) {
      if (l.event !== event) return;
      try { l.handler({ event: event, payload: payload }); } catch (e) { console.error(e); }
    });
    return true;
  }
  Object.defineProperty(window, '__MERVANE__', {
    value: Object.freeze({
      invoke: invoke, listen: listen, __emit: emit,
      httpPort: settings.httpPort, updateOrigin: settings.updateOrigin,
      // The key the program's server knows the window by.
      windowKey: settings.windowKey
    }),
    configurable: false, writable: false
  });
}))JS";
}  // namespace

// Builds the script as the function above followed by its argument, "(function ...)({...});". JSON
// text serves as the JavaScript literal, so quotes in a setting are escaped by the serializer.
// Without an update origin the page reads null instead of an empty string.
std::string bridge_script(const ShellConfig& config, const std::string& frame_key) {
    boost::json::object settings;
    settings["httpPort"] = config.http_port;
    settings["windowKey"] = config.window_key;
    settings["frameKey"] = frame_key;
    auto origin = update_service_origin(config.updater.endpoint);
    if (origin.empty())
        settings["updateOrigin"] = nullptr;
    else
        settings["updateOrigin"] = origin;
    return std::string(bridge_script_body) + "(" + boost::json::serialize(settings) + ");";
}

namespace {

auto shell_log() { return logging::logger("mervane_desktop::shell"); }

// Runs `f` on the GTK main thread and waits for its result.
template <class F> auto on_main(F f) -> decltype(f()) {
    using R = decltype(f());
    // A callback such as on_delete is already on the main thread when it gets here through emit,
    // so f runs at once and nothing is queued.
    if (g_main_context_is_owner(g_main_context_default())) return f();
    // The task lives on this stack and the callback gets its bare address, so this frame must stay
    // until f has run; result.get() sees to that. It also hands f's return value, or its
    // exception, to the caller.
    std::packaged_task<R()> task(std::move(f));
    auto result = task.get_future();
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
            (*static_cast<std::packaged_task<R()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        &task);
    return result.get();
}

// Queues f and returns without waiting, unlike on_main. What f captures must therefore stay valid
// on its own until the main loop gets to it.
void post_to_main(std::function<void()> f) {
    g_idle_add(
        [](gpointer p) -> gboolean {
            // Takes over the heap copy made below. The source has to be removed after this one
            // run, or a second run would use a freed function.
            std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
            (*fn)();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)));
}

// What the app:// scheme serves to each web view: its shell's table and the
// page policy's extra source. The scheme is registered once per process,
// shells may come and go (tests make several).
struct ViewFiles {
    const std::vector<http::EmbeddedFile>* table = nullptr;
    std::string update_origin;                 // empty: none configured
    std::map<const char*, std::string> pages;  // table page -> the page with the update origin in its policy
};
// One map for the whole process, because on_scheme is registered without user data and finds its
// shell by the view that asks. Entries come in open_main_window and go when the window is
// destroyed. There is no lock, so it must be touched on the main thread only.
std::map<WebKitWebView*, ViewFiles>& view_tables() {
    static std::map<WebKitWebView*, ViewFiles> tables;
    return tables;
}

// The interface's own pages may ask the configured update service whether an
// update is critical: its origin joins the connect-src list of the page's
// policy (the window's scheme has no headers, the policy is the page's meta tag).
std::string_view with_update_origin(ViewFiles& files, std::string_view page) {
    // Must match the policy text in the page character by character. The origin goes in right
    // after it, separated by a space; a page without this text is served unchanged, and so without
    // the extra source.
    static constexpr std::string_view marker = "connect-src 'self' http://127.0.0.1:*";
    size_t at = page.find(marker);
    if (files.update_origin.empty() || at == std::string_view::npos) return page;
    // The key is the address of the page's bytes in the table, not their text, so each table page
    // is patched once and then reused. Map nodes do not move, so the view returned below stays
    // valid while the entry exists.
    auto [it, added] = files.pages.try_emplace(page.data());
    if (added) {
        it->second = std::string(page);
        it->second.insert(at + marker.size(), " " + files.update_origin);
    }
    return it->second;
}

bool from_app_scheme(WebKitWebView* view) {
    // The address is null until the view has been given something to load.
    const char* uri = webkit_web_view_get_uri(view);
    return uri && is_own_page(uri);
}

// The window keeps no downloads of its own: the interface saves files
// through the save dialog and write_file, and any other download (a link
// with a download name, a blob) would land in the home folder unasked.
void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    shell_log()->warn("Download cancelled: the window saves files only through its save dialog ({})",
                      uri && g_str_has_prefix(uri, "blob:") ? "blob" : (uri ? uri : "?"));
    webkit_download_cancel(download);
}

}  // namespace

// The state behind GtkShell. Detached threads can outlive the shell, so each holds a shared_ptr
// from shared_from_this, while GTK callbacks get a bare pointer that relies on the window being
// destroyed first. `window` and `view` are null before opening and again after the window is
// destroyed, so code that runs later has to test them.
struct GtkShell::Impl final : DesktopHost, std::enable_shared_from_this<GtkShell::Impl> {
    ShellConfig config;
    // A reference, not a copy: the caller's table must outlive this object and the views served
    // from it.
    const std::vector<http::EmbeddedFile>& assets;
    ShellParts parts;
    UpdateHandover handover;
    FileGrants grants;
    // Made once per shell. The injected script and the check in on_message must use the same
    // value, or the page's own commands would be refused.
    const std::string frame_key = new_frame_key();
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;

    Impl(ShellConfig c, const std::vector<http::EmbeddedFile>& a, ShellParts p)
        : config(std::move(c)), assets(a), parts(std::move(p)) {}

    // The result refers to members of this object, so whoever uses it must keep the Impl alive
    // meanwhile. The updater pointer may be null.
    CommandContext context() {
        return CommandContext{*this, handover, grants, parts.updater.get(), config.version, platform_id()};
    }

    // ---- DesktopHost
    std::string boot_progress_json() override {
        return parts.boot_progress_json ? parts.boot_progress_json() : "[0,\"\"]";
    }
    std::optional<std::string> open_browser(const std::string& url) override {
        // Used when no launcher was supplied. It can be a local because run waits for the opener
        // to end before returning. The cast below gives both arms the same type, so the choice
        // yields a reference.
        PosixLauncher fallback;
        return desktop::open_browser(url, parts.launcher ? *parts.launcher : static_cast<ProcessLauncher&>(fallback));
    }
    std::optional<std::string> print_page() override {
        // Success means that the dialog was shown: its response is not looked at, so cancelling it
        // gives no error either.
        return on_main([this]() -> std::optional<std::string> {
            if (!view) return std::string("window not found");
            WebKitPrintOperation* op = webkit_print_operation_new(view);
            webkit_print_operation_run_dialog(op, GTK_WINDOW(window));
            g_object_unref(op);
            return std::nullopt;
        });
    }
    std::optional<std::string> reset_local_db() override {
        return parts.reset_local_db ? parts.reset_local_db() : std::optional<std::string>("not available");
    }
    // Extensions come without the dot: "csv" becomes the pattern "*.csv". The chooser takes over
    // each new filter's floating reference, so none is released here.
    static void add_filters(GtkFileChooser* chooser, const DialogRequest& r) {
        for (const auto& f : r.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }
    // An empty list means the user cancelled. Capturing by reference works because on_main does
    // not return before the dialog has closed. `save` takes precedence over the request's
    // directory and multiple flags.
    std::vector<std::filesystem::path> run_chooser(const DialogRequest& r, bool save) {
        return on_main([&]() {
            std::vector<std::filesystem::path> out;
            auto action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                               : (r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
            GtkFileChooserNative* native = gtk_file_chooser_native_new(r.title.empty() ? nullptr : r.title.c_str(),
                                                                       GTK_WINDOW(window), action, nullptr, nullptr);
            auto* chooser = GTK_FILE_CHOOSER(native);
            gtk_file_chooser_set_select_multiple(chooser, !save && r.multiple);
            if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (r.default_path) {
                std::filesystem::path p(*r.default_path);
                if (save) {
                    // A suggested path is split for saving: "/a/b.csv" opens folder "/a" with the
                    // name "b.csv" filled in. A bare "b.csv" sets just the name and leaves the
                    // folder to the chooser.
                    if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
                    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
                } else if (r.directory) {
                    // The folder chosen before, selected in its parent:
                    // accepting at once keeps it.
                    gtk_file_chooser_set_filename(chooser, p.c_str());
                } else {
                    // When opening files, the whole default path is taken as the folder to start
                    // in.
                    gtk_file_chooser_set_current_folder(chooser, p.c_str());
                }
            }
            add_filters(chooser, r);
            if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
                // The list and its strings belong to the caller. Each name is copied into a path
                // before it is freed, and g_slist_free then releases only the list nodes.
                GSList* files = gtk_file_chooser_get_filenames(chooser);
                for (GSList* f = files; f; f = f->next) {
                    out.emplace_back(static_cast<char*>(f->data));
                    g_free(f->data);
                }
                g_slist_free(files);
            }
            g_object_unref(native);
            return out;
        });
    }
    std::vector<std::filesystem::path> open_dialog(const DialogRequest& r) override { return run_chooser(r, false); }
    std::optional<std::filesystem::path> save_dialog(const DialogRequest& r) override {
        auto paths = run_chooser(r, true);
        if (paths.empty()) return std::nullopt;
        return paths.front();
    }
    void message_dialog(const std::string& title, const std::string& message, const std::string& kind) override {
        on_main([&]() {
            // A kind other than "error" or "warning" is shown as information.
            auto type = kind == "error"     ? GTK_MESSAGE_ERROR
                        : kind == "warning" ? GTK_MESSAGE_WARNING
                                            : GTK_MESSAGE_INFO;
            // The message goes in as an argument of "%s", so a percent sign in it is shown as it
            // is and not read as a format.
            GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                                  message.c_str());
            if (!title.empty()) gtk_window_set_title(GTK_WINDOW(d), title.c_str());
            gtk_dialog_run(GTK_DIALOG(d));
            gtk_widget_destroy(d);
            return 0;
        });
    }
    void exit_process(int code) override {
        if (parts.exit_process) parts.exit_process(code);
    }
    void restart_process() override {
        if (parts.restart_process) parts.restart_process();
    }
    bool emit(const std::string& event, const std::string& payload_json) override {
        return on_main([&]() {
            // False tells the caller that no page of the program was there to receive the event;
            // on_delete then closes at once. True means the script was handed to the view, not
            // that a listener ran.
            if (!view || !from_app_scheme(view)) return false;
            // The event name is quoted by the serializer, but payload_json goes into the script as
            // it stands, so it must already be valid JSON; "null" serves for no payload. The
            // leading test makes this a no-op in a page that has no bridge yet.
            std::string script = "window.__MERVANE__ && window.__MERVANE__.__emit(" +
                                 boost::json::serialize(boost::json::value(event)) + "," + payload_json + ");";
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
            return true;
        });
    }

    // ---- the app:// scheme
    static void on_scheme(WebKitURISchemeRequest* request, gpointer) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        auto it = view_tables().find(webkit_uri_scheme_request_get_web_view(request));
        std::optional<WindowAsset> asset;
        // A view without an entry and a path that resolves to nothing both leave the asset empty
        // and end in the not-found error. Conversely, an asset implies that `it` is valid, which
        // the HTML step relies on.
        if (it != view_tables().end()) asset = resolve_window_asset(path ? path : "/", *it->second.table);
        if (asset && asset->content_type.starts_with("text/html"))
            asset->content = with_update_origin(it->second, asset->content);
        if (!asset) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        // The table lives as long as the program image, a patched page as long
        // as its view: no copy needed.
        GInputStream* stream = g_memory_input_stream_new_from_data(asset->content.data(),
                                                                   static_cast<gssize>(asset->content.size()), nullptr);
        // The C call needs a terminated string, which a view into the table need not be.
        std::string type(asset->content_type);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->content.size()), type.c_str());
        g_object_unref(stream);
    }

    // ---- the page bridge
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        // Anything but a string holding a JSON object leaves the name and the key empty, for the
        // checks below to deal with. A message without "args" runs with "{}".
        std::string name, args = "{}", sent_key;
        char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        if (text) {
            boost::system::error_code ec;
            auto msg = boost::json::parse(text, ec);
            g_free(text);
            if (!ec && msg.is_object()) {
                if (auto* c = msg.as_object().if_contains("cmd"); c && c->is_string()) name = c->as_string();
                if (auto* a = msg.as_object().if_contains("args")) args = boost::json::serialize(*a);
                if (auto* f = msg.as_object().if_contains("frame"); f && f->is_string()) sent_key = f->as_string();
            }
        }
        // The view's address is that of the top page, even when a nested frame sent the message.
        // The frame key covers that case: the script holding it is injected into the top frame
        // alone. The check comes before the look at the name, so a foreign sender learns nothing
        // about commands.
        const char* view_uri = impl->view ? webkit_web_view_get_uri(impl->view) : nullptr;
        if (!command_from_own_page(view_uri ? view_uri : "", sent_key, impl->frame_key)) {
            // Only the main frame of the program's own pages may reach the commands.
            webkit_script_message_reply_return_error_message(reply, "this page may not invoke commands");
            return TRUE;
        }
        if (name.empty()) {
            webkit_script_message_reply_return_error_message(reply, "invalid command message");
            return TRUE;
        }
        // The answer is given after this handler has returned, so the reply and the script context
        // each need a reference of their own. Both are dropped in the posted callback, whether the
        // command succeeded or failed.
        webkit_script_message_reply_ref(reply);
        JSCContext* js = jsc_value_get_context(value);
        g_object_ref(js);
        // Commands may block (a dialog, the browser launch, a download): they
        // run off the main thread and answer when done.
        std::thread([impl = impl->shared_from_this(), name, args, reply, js] {
            // The context refers into the Impl, which the captured shared_ptr keeps in place even
            // if the shell is gone before the command ends.
            auto ctx = impl->context();
            auto result = dispatch_command(ctx, name, args);
            // WebKit's objects belong to the main thread, so the result is copied into a callback
            // there and this thread ends without waiting for it.
            post_to_main([reply, js, result] {
                if (result.ok) {
                    // A successful result is parsed as JSON, so a command's text value has to
                    // arrive already quoted.
                    JSCValue* v = jsc_value_new_from_json(js, result.value.c_str());
                    webkit_script_message_reply_return_value(reply, v);
                    g_object_unref(v);
                } else {
                    webkit_script_message_reply_return_error_message(reply, result.error.c_str());
                }
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            });
        }).detach();
        // TRUE tells WebKit that the message is taken care of; the reply itself may come much
        // later.
        return TRUE;
    }

    // ---- where the web view may go
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
        // Other decisions, such as those about a response, are left to WebKit's default handling.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const std::string uri =
            request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
        const auto verdict = decide_navigation(uri);
        // A new window never opens: the window is the program's only one.
        if (verdict == Navigation::follow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        // From here on the view stays where it is. An own page asked for in a new window also ends
        // up here and is dropped without a log line, as neither branch below applies to it.
        webkit_policy_decision_ignore(decision);
        if (verdict == Navigation::to_browser) {
            shell_log()->info("Web address opened in the browser, the window stays: {}", uri);
            // The launch waits for the opener: off the main thread.
            std::thread([impl = static_cast<Impl*>(self)->shared_from_this(), uri] {
                if (auto failure = impl->open_browser(uri)) shell_log()->warn("Browser not opened: {}", *failure);
            }).detach();
        } else if (verdict == Navigation::refuse) {
            shell_log()->warn("Navigation refused: the window shows only its own pages");
        }
        return TRUE;
    }

    // ---- closing
    static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        // FALSE lets GTK go on and destroy the window, while TRUE keeps it open for now.
        if (impl->handover.on_close_request() == CloseAction::close) return FALSE;
        shell_log()->info("Close held back: the interface installs the pending update");
        // With no page of the program to do the install, waiting would gain nothing, so the window
        // goes now.
        if (!impl->emit(install_update_on_exit_event, "null")) {
            gtk_widget_destroy(widget);
            return TRUE;
        }
        // The interface has this long to install and restart; then the
        // window goes without a new close request.
        g_timeout_add_seconds(
            delayed_close_seconds,
            [](gpointer w) -> gboolean {
                // The timer holds its own reference to the window, so the pointer is still valid
                // if the window was closed in the meantime. That reference is dropped here, and
                // the timer does not repeat.
                gtk_widget_destroy(GTK_WIDGET(w));
                g_object_unref(w);
                return G_SOURCE_REMOVE;
            },
            g_object_ref(widget));
        return TRUE;
    }
};

GtkShell::GtkShell(ShellConfig config, const std::vector<http::EmbeddedFile>& assets, ShellParts parts)
    : impl_(std::make_shared<Impl>(std::move(config), assets, std::move(parts))) {}

// Destroying the window runs its "destroy" handler while the Impl still exists. That clears the
// table entry and both pointers, so a command thread that lives on finds no window instead of a
// dangling one.
GtkShell::~GtkShell() {
    if (impl_->window) gtk_widget_destroy(impl_->window);
}

void GtkShell::open_main_window(const std::string& page) {
    auto* impl = impl_.get();
    const auto& wc = impl->config.window;

    WebKitWebContext* web = webkit_web_context_get_default();
    // Every shell uses the same default web context, so a second one must not add the scheme or
    // the download handler again.
    static bool scheme_registered = false;
    if (!scheme_registered) {
        webkit_web_context_register_uri_scheme(web, "app", &Impl::on_scheme, nullptr, nullptr);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(web),
                                                                    "app");
        g_signal_connect(web, "download-started", G_CALLBACK(cancel_download), nullptr);
        scheme_registered = true;
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string bridge = bridge_script(impl->config, impl->frame_key);
    // Document start is what lets the bridge pick up postMessage and JSON.stringify before a page
    // script can replace them. The top-frame setting keeps the frame key out of nested frames.
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so that no message can arrive unheard. The name
    // after "::" must be the registered one, which the script also uses under messageHandlers.
    g_signal_connect(content, "script-message-with-reply-received::mervane", G_CALLBACK(&Impl::on_message), impl);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "mervane", nullptr);

    // The context and the content manager can be set only while the view is being constructed,
    // hence g_object_new. The view keeps its own reference to the manager, so ours can go.
    impl->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
    g_object_unref(content);
    // Must be in place before the page is loaded, or on_scheme would not know the view and would
    // answer not found.
    view_tables()[impl->view] = ViewFiles{&impl->assets, update_service_origin(impl->config.updater.endpoint), {}};
    WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(impl->window);
    gtk_window_set_title(w, wc.title.c_str());
    gtk_window_set_role(w, wc.label.c_str());
    gtk_window_set_default_size(w, wc.width, wc.height);
    GdkGeometry geometry{};
    geometry.min_width = wc.min_width;
    geometry.min_height = wc.min_height;
    gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    // A laptop's 1366 x 768 screen has less room than the window's size plus
    // its title bar and panels: open maximised within the work area there.
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // A display need not name a primary monitor; the first one is used then. With no monitor at
    // all, the window keeps its configured size.
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        if (!window_fits({wc.width, wc.height}, {area.width, area.height})) {
            shell_log()->info("Screen work area {}x{} is smaller than the window: opening maximised", area.width,
                              area.height);
            gtk_window_maximize(w);
        }
    }
    // The window takes over the new view's floating reference, so the view goes with the window
    // and impl->view merely borrows it.
    gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
    g_signal_connect(impl->window, "delete-event", G_CALLBACK(&Impl::on_delete), impl);
    g_signal_connect(impl->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* i = static_cast<Impl*>(self);
                         // The entry has to go before the view pointer, its key, is cleared.
                         // Quitting ends run(); the level test is for a window destroyed with no
                         // loop running, as when the shell's destructor does it.
                         view_tables().erase(i->view);
                         i->window = nullptr;
                         i->view = nullptr;
                         if (gtk_main_level() > 0) gtk_main_quit();
                     }),
                     impl);

    g_signal_connect(impl->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), impl);
    g_signal_connect(impl->view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                         if (e == WEBKIT_LOAD_FINISHED)
                             shell_log()->info("Page loaded: {}", webkit_web_view_get_uri(v));
                     }),
                     nullptr);
    // Comes after the table entry and the signal handlers, so that the first page already passes
    // through them.
    webkit_web_view_load_uri(impl->view, ("app://localhost/" + page).c_str());
    gtk_widget_show_all(impl->window);
    gtk_window_present(w);
}

void GtkShell::raise_main_window() {
    // The request may still be queued when the shell goes away. A weak pointer does not prolong
    // the shell's life, and a missing shell or window turns the call into nothing.
    post_to_main([weak = std::weak_ptr<Impl>(impl_)] {
        auto impl = weak.lock();
        if (!impl || !impl->window) return;
        GtkWindow* w = GTK_WINDOW(impl->window);
        gtk_widget_show(impl->window);
        gtk_window_deiconify(w);
        gtk_window_present(w);
    });
}

void GtkShell::run() {
    // Blocks until the window's "destroy" handler quits the loop. Without a window nothing here
    // would end the loop, so it is not started.
    if (impl_->window) gtk_main();
}

// Null before the window is opened and after it is destroyed; the caller gets no reference of its
// own.
GtkWidget* GtkShell::window() const { return impl_->window; }
WebKitWebView* GtkShell::web_view() const { return impl_->view; }
UpdateHandover& GtkShell::handover() { return impl_->handover; }
// Waits for the main thread when called from another one.
bool GtkShell::emit(const std::string& event, const std::string& payload_json) {
    return impl_->emit(event, payload_json);
}

}  // namespace mervane::desktop
