#pragma once
// What is known of a database server that is down and not being started at
// this moment: why (a full disk, when its log says so) and when the next
// start is tried. The watch over the server publishes it; a request that
// found the database unavailable is answered with it, so the shop reads
// what is really the matter instead of "restarting" for a server nobody is
// starting right now.
//
// One for the whole process: the program runs one database server.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {

struct DatabaseDown {
    bool disk_full = false;
    std::chrono::steady_clock::time_point next_try;
};

// nullopt: the server runs, or a start of it is under way.
void publish_database_down(std::optional<DatabaseDown> down);
std::optional<DatabaseDown> database_down();

// Whether a server's words (its log, a failed start) say the disk is full.
bool says_disk_full(std::string_view text);

// The answer to a request that found the database down: the text, with the
// next try in whole seconds from `now` (at least 1), and those seconds.
struct DatabaseDownAnswer {
    std::string text;
    int retry_after_seconds = 1;
};
DatabaseDownAnswer database_down_answer(const DatabaseDown& down,
                                        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The same cause for a status line that stays on screen (no seconds in it).
std::string database_down_status(const DatabaseDown& down);

}  // namespace mervane::db
