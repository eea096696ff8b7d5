#pragma once
// Set by the display tests' main: whether GTK could open a display.
namespace mervane::desktop::test {
extern bool display_ready;
}

#define MERVANE_REQUIRE_DISPLAY()                                                                                      \
    do {                                                                                                               \
        if (!::mervane::desktop::test::display_ready)                                                                  \
            GTEST_SKIP() << "no display could be opened (run under xvfb-run to cover the window)";                     \
    } while (0)
