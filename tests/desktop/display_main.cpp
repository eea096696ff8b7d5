// The display tests need GTK on a display; without one they skip, and say why.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "tests/desktop/display.hpp"

namespace mervane::desktop::test {
bool display_ready = false;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    mervane::desktop::test::display_ready = gtk_init_check(&argc, &argv);
    return RUN_ALL_TESTS();
}
