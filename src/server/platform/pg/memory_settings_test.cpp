// The cluster's memory sizes: shares of the PC's memory within bounds, and
// the running test cluster started with them from its included file.
#include "platform/pg/memory_settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::pg {
namespace {

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

TEST(MemorySettings, SharesOfThePcsMemoryWithinBounds) {
    struct Case {
        const char* name;
        std::uint64_t total;
        MemorySettings want;
    };
    const Case cases[] = {
        // Below the floors: never less than the server's own defaults.
        {"512 MB", kGiB / 2, {128, 4, 64, 512}},
        {"4 GB", 4 * kGiB, {512, 32, 128, 2048}},
        {"8 GB", 8 * kGiB, {1024, 64, 256, 4096}},
        {"24 GB", 24 * kGiB, {3072, 192, 768, 12288}},
        // Above the ceilings: a large server keeps the PC's cache for files.
        {"256 GB", 256 * kGiB, {4096, 256, 1024, 131072}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(memory_settings_for(c.total), c.want);
    }
}

std::string memory_read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(MemorySettings, WrittenEveryStartAndIncludedOnce) {
    test::TempDir dir;
    {
        std::ofstream conf(dir.path() / "postgresql.conf");
        conf << "max_connections = 100";  // initdb's file, its last line unterminated
    }
    write_memory_settings(dir.path(), std::nullopt);
    write_memory_settings(dir.path(), std::nullopt);
    EXPECT_EQ(memory_read(dir.path() / "postgresql.conf"),
              "max_connections = 100\n# The program's memory sizes for this PC (see mervane_memory.conf).\n"
              "include_if_exists = 'mervane_memory.conf'\n");
    const auto total = usable_memory_bytes();
    ASSERT_TRUE(total);
    EXPECT_EQ(memory_read(dir.path() / "mervane_memory.conf"), memory_settings_text(memory_settings_for(*total)));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "mervane_memory.conf.new"));
}

TEST(MemorySettings, TheRunningClusterUsesThem) {
    const auto total = usable_memory_bytes();
    ASSERT_TRUE(total);
    const auto want = memory_settings_for(*total);
    auto pool = db::Pool::open(test::cluster_settings(), db::PoolOptions{1, 1});
    auto conn = pool->acquire();
    auto setting_mb = [&](const char* name) {
        // pg_settings gives the value in its unit (8 kB pages, kB).
        return conn
            .query_one("SELECT (setting::BIGINT * CASE unit WHEN '8kB' THEN 8 ELSE 1 END / 1024)::BIGINT FROM"
                       " pg_settings WHERE name = $1",
                       std::string(name))
            .get<std::int64_t>(0);
    };
    EXPECT_EQ(setting_mb("shared_buffers"), want.shared_buffers_mb);
    EXPECT_EQ(setting_mb("work_mem"), want.work_mem_mb);
    EXPECT_EQ(setting_mb("maintenance_work_mem"), want.maintenance_work_mem_mb);
    EXPECT_EQ(setting_mb("effective_cache_size"), want.effective_cache_size_mb);
}

}  // namespace
}  // namespace mervane::pg
