// The display tests need GTK on a display; without one they skip, and say why.
// Each run keeps the web views' stored data (local storage, caches) in a
// directory of its own, so that a session one test leaves in the page's
// storage never reaches another run, nor a user's own program data.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/desktop/display.hpp"

namespace mervane::desktop::test {
bool display_ready = false;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string dir = (std::filesystem::temp_directory_path() / "mervane-desktop-tests-XXXXXX").string();
    if (::mkdtemp(dir.data())) {
        std::error_code made;
        std::filesystem::create_directories(dir + "/data", made);
        std::filesystem::create_directories(dir + "/cache", made);
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    }
    mervane::desktop::test::display_ready = gtk_init_check(&argc, &argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
