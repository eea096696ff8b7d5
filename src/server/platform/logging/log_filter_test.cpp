/*
 * Pins down how the text of a log filter turns into decisions about targets and levels. Most
 * checks go through filter_from_env, so parsing and the fallback to the default are tested
 * together; the precedence test calls Filter::parse directly to read exact levels. No test touches
 * the real environment, since the values are passed in as arguments.
 */
#include "platform/logging/log_filter.hpp"

#include <gtest/gtest.h>

namespace mervane::logging {
namespace {

TEST(LogFilter, DefaultShowsOwnInfoAndTracingDebugOnly) {
    auto f = filter_from_env(nullptr);
    EXPECT_TRUE(f.allows("mervane_desktop::server", Level::Info));
    EXPECT_FALSE(f.allows("mervane_desktop::server", Level::Debug));
    EXPECT_TRUE(f.allows(kTraceTarget, Level::Debug));
    EXPECT_FALSE(f.allows("libpq", Level::Error));
    EXPECT_FALSE(f.allows("mervane_desktopx", Level::Error));  // a prefix of the name, not a module below
}

TEST(LogFilter, ValuesFromTheEnvironment) {
    struct Case {
        const char* value;
        const char* target;
        Level level;
        bool allowed;
    };
    // Rejected values are probed where the default and the readable half differ: had "debug"
    // survived from "debug,mervane_desktop=loud", Debug would pass, but the default stops at Info.
    const Case cases[] = {
        {"debug", "anything", Level::Debug, true},
        {"warn,mervane_desktop::db=trace", "mervane_desktop::db::pool", Level::Trace, true},
        {"warn,mervane_desktop::db=trace", "mervane_desktop::http", Level::Info, false},
        {"mervane_desktop=off", "mervane_desktop::x", Level::Error, false},
        {"error,mervane_desktop=info", "mervane_desktop::x", Level::Info, true},
        // One bad directive discards the whole value: the default applies.
        {"debug,mervane_desktop=loud", "mervane_desktop::x", Level::Debug, false},
        {"debug,mervane_desktop=loud", "mervane_desktop::x", Level::Info, true},
        {"=info", "mervane_desktop::x", Level::Debug, false},
        {"verbose", "other", Level::Error, false},
        {"", "mervane_desktop::x", Level::Info, true},
        {"\xff\xfe", "mervane_desktop::x", Level::Info, true},
    };
    for (auto& c : cases) {
        // All rows share one assertion, so the trace tells which value failed.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(filter_from_env(c.value).allows(c.target, c.level), c.allowed);
    }
}

TEST(LogFilter, LongestMatchingTargetWins) {
    // The bare level stands last, so a rule of "last match wins" would give Info three times. The
    // router target matches all three directives and takes Error from the longest.
    auto f = *Filter::parse("mervane_desktop::server=error,mervane_desktop=debug,info");
    EXPECT_EQ(f.level_for("mervane_desktop::server::router"), Level::Error);
    EXPECT_EQ(f.level_for("mervane_desktop::db"), Level::Debug);
    EXPECT_EQ(f.level_for("other"), Level::Info);
}

TEST(LogColour, OnlyNonEmptyNoColorTurnsItOff) {
    EXPECT_TRUE(colour_from_env(nullptr));
    EXPECT_TRUE(colour_from_env(""));
    EXPECT_FALSE(colour_from_env("1"));
}

}  // namespace
}  // namespace mervane::logging
