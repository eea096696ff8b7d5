/*
 * Runs recover_cluster_folder on temporary data directories and compares the folders, the password
 * file and the log with what is expected. One test walks a table of starting states; the other
 * makes the write of the restored password fail. No server is started in either, so a cluster here
 * is just a PG_VERSION file, with a data file beside it where the move is checked.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/failure.hpp"
#include "platform/pg/cluster.hpp"
#include "platform/pg/cluster_recovery.hpp"
#include "platform/pg/pg_log.hpp"
#include "platform/pg/pg_password.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::pg {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so a case can name a deep path such as pgdata/base/1/1259. The
// temporary stream is closed at the end of its statement, so the text is in the file before the
// next step reads it.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Returns the bytes untrimmed, so a newline left in a restored password would show. A missing file
// reads as an empty string.
std::string recovery_read(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Names in the data directory that start with `prefix`.
std::vector<std::string> entries_starting(const fs::path& dir, const std::string& prefix) {
    // The callers' prefix "pgdata." ends in a dot, which keeps pgdata itself out of the result and
    // leaves only the folders moved aside.
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
    return out;
}

TEST(RecoverClusterFolder, KeepsRestoresOrMovesAsideButNeverDeletes) {
    // An empty password_after means that pg_password must not exist afterwards, and a null
    // warning_start means that nothing may be logged.
    struct Case {
        const char* what;
        bool cluster;  // pgdata holds PG_VERSION and a data file
        bool junk;     // pgdata holds a file but no PG_VERSION
        std::optional<std::string> password;
        std::optional<std::string> copy;  // pg_password.bak
        const char* moved_prefix;         // "" when nothing is moved
        std::optional<std::string> password_after;
        const char* warning_start;
    };
    // The copy "secret\n" must come back as "secret", while " \n" trims to nothing and counts as
    // no copy. The broken case has a password to show that moving pgdata leaves that file alone.
    Case cases[] = {
        {"empty data directory", false, false, {}, {}, "", {}, nullptr},
        {"usable cluster", true, false, "pw", {}, "", "pw", nullptr},
        {"password restored from the copy",
         true,
         false,
         {},
         "secret\n",
         "",
         "secret",
         "Thiếu pg_password nhưng có pg_password.bak — khôi phục mật khẩu, KHÔNG dời cluster"},
        {"blank copy: legacy",
         true,
         false,
         {},
         " \n",
         "pgdata.legacy.bak.",
         {},
         "Legacy pgdata detected without password file — moving to "},
        {"no password at all: legacy",
         true,
         false,
         {},
         {},
         "pgdata.legacy.bak.",
         {},
         "Legacy pgdata detected without password file — moving to "},
        {"files but no cluster: broken",
         false,
         true,
         "pw",
         {},
         "pgdata.broken.bak.",
         "pw",
         "pgdata không phải cluster hợp lệ nhưng còn rác — chuyển sang "},
    };
    for (auto& c : cases) {
        // A new directory for each case, so that a folder moved aside in one is not counted in the
        // next.
        test::TempDir tmp;
        const auto& dir = tmp.path();
        if (c.cluster) {
            write(dir / "pgdata/PG_VERSION", "15\n");
            write(dir / "pgdata/base/1/1259", "data");
        }
        if (c.junk) write(dir / "pgdata/stray.txt", "junk");
        if (c.password) write(dir / "pg_password", *c.password);
        if (c.copy) write(dir / "pg_password.bak", *c.copy);

        test::LogCapture log(pg::logger());
        recover_cluster_folder(dir, postgres_run_as());

        EXPECT_TRUE(fs::is_directory(dir / "pgdata")) << c.what;
        auto moved = entries_starting(dir, "pgdata.");
        if (*c.moved_prefix) {
            // ASSERT, because moved[0] is read next; it leaves the whole test, so the cases after
            // a failing one do not run.
            ASSERT_EQ(moved.size(), 1u) << c.what;
            EXPECT_EQ(moved[0].rfind(c.moved_prefix, 0), 0u) << c.what;
            // What follows the prefix must be digits only: "pgdata.legacy.bak.1700000000" leaves
            // "1700000000".
            auto seconds = moved[0].substr(std::string(c.moved_prefix).size());
            EXPECT_FALSE(seconds.empty());
            EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << moved[0];
            EXPECT_TRUE(fs::is_empty(dir / "pgdata")) << c.what;
            // The moved folder keeps every file it had.
            EXPECT_EQ(fs::exists(dir / moved[0] / "base/1/1259"), c.cluster) << c.what;
            EXPECT_EQ(fs::exists(dir / moved[0] / "stray.txt"), c.junk) << c.what;
        } else {
            EXPECT_TRUE(moved.empty()) << c.what;
            // Without a move a cluster must still be in place, and the empty data directory must
            // not have gained a PG_VERSION.
            EXPECT_EQ(fs::exists(dir / "pgdata/PG_VERSION"), c.cluster) << c.what;
        }
        if (c.password_after) {
            EXPECT_EQ(recovery_read(dir / "pg_password"), *c.password_after) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(dir / "pg_password")) << c.what;
        }

        auto entries = log.entries();
        if (c.warning_start) {
            // Exactly one entry: a restored password must not be followed by the legacy warning,
            // nor a legacy move by the broken one.
            ASSERT_EQ(entries.size(), 1u) << c.what;
            EXPECT_EQ(entries[0].level, spdlog::level::warn) << c.what;
            EXPECT_EQ(entries[0].text.rfind(c.warning_start, 0), 0u) << entries[0].text;
            if (*c.moved_prefix) {
                EXPECT_NE(entries[0].text.find((dir / moved[0]).string()), std::string::npos);
            }
        } else {
            EXPECT_TRUE(entries.empty()) << c.what;
        }
    }
}

TEST(RecoverClusterFolder, ACopyThatCannotBeWrittenBackStopsWithItsText) {
    test::TempDir tmp;
    write(tmp.path() / "pgdata/PG_VERSION", "15\n");
    write(tmp.path() / "pg_password.bak", "secret");
    fs::create_directory(tmp.path() / "pg_password.tmp");  // blocks the temporary file of the write
    // With a file inside, the folder cannot be taken away by a plain remove or replaced by a
    // rename.
    write(tmp.path() / "pg_password.tmp/x", "");
    try {
        recover_cluster_folder(tmp.path(), postgres_run_as());
        // FAIL records the failure and returns from the test, so the catch below sees only what
        // the recovery threw.
        FAIL() << "no error";
    } catch (...) {
        auto chain = core::failure_chain(std::current_exception());
        // The context text comes first and the write's own error second, so the cause is kept
        // beside the message.
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0], "Không khôi phục được pg_password từ bản sao");
    }
    EXPECT_TRUE(fs::exists(tmp.path() / "pgdata/PG_VERSION"));  // nothing moved
}

}  // namespace
}  // namespace mervane::pg
