// The whole schema a migrated database reaches, against one reviewed text:
// pg_dump's schema of the migrated template, without its comments and
// session settings. A change anywhere in the migrations shows here as a
// readable diff. MERVANE_UPDATE_GOLDEN=1 rewrites the file (review the diff
// before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "migrations/run_migrations.hpp"
#include "ops/backup/pg_dump.hpp"
#include "platform/core/embedded_sql.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/pg/cluster.hpp"
#include "tests/support/empty_database.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::backup {
namespace {

using namespace mervane::migrations;

// The reviewed text lives in the source tree. The test binary sits in
// build/<preset>/ of that tree; MERVANE_SOURCE_DIR names the tree for a build
// folder elsewhere. No path is compiled in, so this file's object is the same
// in every clone and the compiler cache serves it.
std::filesystem::path source_root() {
    if (const char* dir = std::getenv("MERVANE_SOURCE_DIR"); dir && *dir) return dir;
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
}

const std::filesystem::path kGolden = source_root() / "tests/golden/schema.sql";

std::vector<std::string> schema_lines(db::Pool& pool) {
    auto s = pool.settings();
    std::string dump = backup::run_pg_dump(pg::pg_bin_dir() / "pg_dump", std::to_string(s.port), s.user, s.password,
                                           s.dbname, {"--schema-only", "--no-owner", "--no-privileges"});
    std::vector<std::string> out;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        // The server version, dump times, session settings and the dump's
        // random \restrict key are not schema.
        if (line.rfind("--", 0) == 0 || line.rfind("SET ", 0) == 0 ||
            line.rfind("SELECT pg_catalog.set_config", 0) == 0 || line.rfind("\\restrict ", 0) == 0 ||
            line.rfind("\\unrestrict ", 0) == 0)
            continue;
        if (line.empty() && (out.empty() || out.back().empty())) continue;
        out.push_back(line);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::vector<std::string> read_lines(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The first differences with a little context, like a short unified diff.
std::string diff_text(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    std::ostringstream out;
    size_t i = 0, j = 0, shown = 0;
    while ((i < want.size() || j < got.size()) && shown < 40) {
        if (i < want.size() && j < got.size() && want[i] == got[j]) {
            ++i, ++j;
            continue;
        }
        // Re-synchronise on the next line both sides share.
        size_t ni = i, nj = j;
        bool found = false;
        for (size_t d = 1; d < 400 && !found; ++d)
            for (size_t a = 0; a <= d && !found; ++a) {
                size_t x = i + a, y = j + (d - a);
                if (x < want.size() && y < got.size() && want[x] == got[y]) ni = x, nj = y, found = true;
            }
        if (!found) ni = want.size(), nj = got.size();
        out << "@@ golden line " << i + 1 << ", migrated line " << j + 1 << " @@\n";
        for (; i < ni && shown < 40; ++i, ++shown) out << "-" << want[i] << "\n";
        for (; j < nj && shown < 40; ++j, ++shown) out << "+" << got[j] << "\n";
        i = ni, j = nj;
    }
    return out.str();
}

TEST(GoldenSchema, AMigratedDatabaseMatchesTheReviewedSchemaAndASecondRunKeepsIt) {
    auto pool = test::fresh_database("golden_schema");
    auto got = schema_lines(*pool);
    if (const char* update = std::getenv("MERVANE_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream out(kGolden);
        for (auto& l : got) out << l << "\n";
        GTEST_SKIP() << "golden schema rewritten: " << kGolden;
    }
    auto want = read_lines(kGolden);
    ASSERT_FALSE(want.empty()) << "missing " << kGolden;
    EXPECT_TRUE(want == got) << diff_text(want, got);

    run_migrations(*pool);
    auto again = schema_lines(*pool);
    EXPECT_TRUE(again == got) << diff_text(got, again);
}

// An older database (the base schema only) and one started in demo mode reach
// the same schema as a fresh one.
TEST(GoldenSchema, OlderAndDemoDatabasesReachTheSameSchema) {
    auto want = read_lines(kGolden);
    ASSERT_FALSE(want.empty()) << "missing " << kGolden;
    {
        auto older = test::empty_database("golden_older");
        older->acquire().exec_script(core::embedded_sql("migrations/sql/base_schema.sql"));
        run_migrations(*older);
        auto got = schema_lines(*older);
        EXPECT_TRUE(want == got) << diff_text(want, got);
    }
    {
        auto demo = test::empty_database("golden_demo");
        test::ScopedEnv on("MERVANE_SEED_DEMO", "");
        test::ScopedEnv password("MERVANE_DEMO_ADMIN_PASSWORD", "demo-test-password");
        run_migrations(*demo);
        auto got = schema_lines(*demo);
        EXPECT_TRUE(want == got) << diff_text(want, got);
    }
}

}  // namespace
}  // namespace mervane::backup
