// The cluster's sizes: shares of the PC's memory within bounds, workers from
// its cores, and the running test cluster started with them from its
// included file.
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

TEST(MemorySettings, WorkersFromThePcsCores) {
    struct Case {
        unsigned cores;
        WorkerSettings want;
    };
    const Case cases[] = {
        // A small PC keeps the server's defaults: two workers beside a statement.
        {1, {2, 8, 8}},
        {2, {2, 8, 8}},
        {6, {3, 8, 8}},
        {8, {4, 8, 8}},
        // Up to four per statement; the pool holds one worker a core.
        {16, {4, 16, 16}},
        {64, {4, 64, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cores);
        EXPECT_EQ(worker_settings_for(c.cores), c.want);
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
    const auto cores = usable_cores();
    ASSERT_TRUE(cores);
    EXPECT_EQ(memory_read(dir.path() / "mervane_memory.conf"),
              memory_settings_text(memory_settings_for(*total)) + worker_settings_text(worker_settings_for(*cores)));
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
    const auto cores = usable_cores();
    ASSERT_TRUE(cores);
    const auto workers = worker_settings_for(*cores);
    auto setting = [&](const char* name) {
        return conn.query_one("SELECT setting::INT FROM pg_settings WHERE name = $1", std::string(name))
            .get<std::int32_t>(0);
    };
    EXPECT_EQ(setting("max_parallel_workers_per_gather"), workers.per_gather);
    EXPECT_EQ(setting("max_parallel_workers"), workers.parallel_workers);
    EXPECT_EQ(setting("max_worker_processes"), workers.worker_processes);
}

}  // namespace
}  // namespace mervane::pg
