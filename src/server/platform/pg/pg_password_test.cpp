/*
 * Runs the password functions against real files in temporary folders. The tests cover the
 * generator's output, a first start, a start with existing files, and a start where the main file
 * cannot be read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "platform/core/failure.hpp"
#include "platform/pg/pg_password.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::pg {
namespace {

namespace fs = std::filesystem;

// Returns the raw bytes, untrimmed, so a stray line end in a written file shows up in the
// comparison.
std::string read_password_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(PgPassword, IsThirtyTwoLettersAndDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto pw = generate_pg_password();
        ASSERT_EQ(pw.size(), 32u);
        EXPECT_EQ(pw.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                  std::string::npos);
        seen.insert(pw);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(PgPassword, FirstStartWritesBothFilesWithoutLineEndAndPrivately) {
    test::TempDir tmp;
    auto pw = load_or_create_pg_password(tmp.path());
    EXPECT_EQ(read_password_file(tmp.path() / "pg_password"), pw);
    EXPECT_EQ(read_password_file(tmp.path() / "pg_password.bak"), pw);
    struct stat st {};
    ASSERT_EQ(::stat((tmp.path() / "pg_password").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(load_or_create_pg_password(tmp.path()), pw);  // read back, not made anew
}

TEST(PgPassword, ExistingFileIsReadTrimmedAndTheCopyBroughtInLine) {
    struct Case {
        const char* what;
        std::optional<std::string> copy;
    };
    // "pw123\n" equals the password once trimmed, so that copy keeps its line end; the other two
    // are rewritten as the bare "pw123".
    Case cases[] = {{"no copy", std::nullopt}, {"different copy", "old"}, {"equal copy with line end", "pw123\n"}};
    for (auto& c : cases) {
        test::TempDir tmp;
        std::ofstream(tmp.path() / "pg_password") << "  pw123\r\n";
        if (c.copy) std::ofstream(tmp.path() / "pg_password.bak") << *c.copy;
        EXPECT_EQ(load_or_create_pg_password(tmp.path()), "pw123") << c.what;
        auto copy = read_password_file(tmp.path() / "pg_password.bak");
        auto expected = c.copy && *c.copy == "pw123\n" ? "pw123\n" : "pw123";  // an equal copy is left alone
        EXPECT_EQ(copy, expected) << c.what;
    }
}

TEST(PgPassword, AnUnreadableFileIsAnErrorNotANewPassword) {
    test::TempDir tmp;
    // stat succeeds on a directory, so the code takes the branch for an existing file, and reading
    // it then fails.
    fs::create_directory(tmp.path() / "pg_password");  // exists, cannot be read as a file
    try {
        load_or_create_pg_password(tmp.path());
        FAIL() << "no error";
    } catch (...) {
        auto chain = core::failure_chain(std::current_exception());
        // Two links: the added context first, then the file error that caused it.
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0], "Failed to read pg_password file");
    }
    // The error has to leave before the copy is touched, or a usable pg_password.bak could be
    // overwritten.
    EXPECT_FALSE(fs::exists(tmp.path() / "pg_password.bak"));
}

}  // namespace
}  // namespace mervane::pg
