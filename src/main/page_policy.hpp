#pragma once
// What the window lets a page do: where its web view may go, and which
// messages of the page bridge count as the program's own page asking.
#include <string>
#include <string_view>

namespace mervane::desktop {

// The program's own pages: app://localhost, served from the window's file table.
bool is_own_page(std::string_view uri);

enum class Navigation {
    follow,      // one of the program's own pages, or a blank frame
    to_browser,  // a web address: the user's browser opens it, the window stays
    refuse,      // anything else: file:, data:, blob:, other schemes
};

// The window has no address bar: a page that left app://localhost would be
// shown as if it were the program, with the page bridge beside it.
Navigation decide_navigation(std::string_view uri);

// A bridge message is the program's own page asking when the web view shows
// one of its pages and the message carries the key only the main frame's
// bridge holds (an iframe, of any origin, can post to the handler directly
// but does not know it).
bool command_from_own_page(std::string_view view_uri, std::string_view sent_key, std::string_view frame_key);

// A fresh random key for one window's bridge (hex text).
std::string new_frame_key();

}  // namespace mervane::desktop
