#pragma once
// Reading and driving the page inside a test's web view: its visible text,
// a wait for a text to show, and a script run in the page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <thread>

namespace mervane::desktop::test {

// Runs `script` in the page and answers its result as text (empty on failure).
inline std::string run_in_page(WebKitWebView* view, const std::string& script) {
    struct Run {
        std::string text;
        bool done = false;
    } r;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* v, GAsyncResult* res, gpointer p) {
            auto* r = static_cast<Run*>(p);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(v), res, nullptr)) {
                char* s = jsc_value_to_string(value);
                r->text = s ? s : "";
                g_free(s);
                g_object_unref(value);
            }
            r->done = true;
        },
        &r);
    while (!r.done) g_main_context_iteration(nullptr, TRUE);
    return r.text;
}

inline std::string page_text(WebKitWebView* view) {
    return run_in_page(view, "document.body ? document.body.innerText : ''");
}

// Keeps the main loop running for `d`.
inline void spin_for(std::chrono::milliseconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs the main loop until the page shows `text` or `limit` passes; the last text read.
inline std::string wait_for_text(WebKitWebView* view, const std::string& text, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
        seen = page_text(view);
        if (seen.find(text) != std::string::npos) return seen;
        spin_for(std::chrono::milliseconds(200));
    }
    return seen;
}

// Clears the page's local storage when it goes out of scope, so that a session
// a test stored never reaches the next window of the run, even when the test
// stops half-way. Declared after the shell, it runs while the page still lives.
struct ClearStorageOnExit {
    WebKitWebView* view;
    ~ClearStorageOnExit() {
        if (view) run_in_page(view, "localStorage.clear(); 'ok'");
    }
};

// Clicks the first button whose visible text is `label`; false when there is none.
inline bool click_button(WebKitWebView* view, const std::string& label) {
    std::string quoted = "'";
    for (char c : label) quoted += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    quoted += "'";
    return run_in_page(view, "(function () { var b = Array.from(document.querySelectorAll('button')).find("
                             "function (x) { return x.innerText.trim() === " +
                                 quoted + "; }); if (!b) return 'none'; b.click(); return 'clicked'; })()") ==
           "clicked";
}

}  // namespace mervane::desktop::test
