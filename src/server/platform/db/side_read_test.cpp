// Reads in one snapshot: several connections at once, one state of the
// books, answers in the order asked, and a failed read leaves nothing behind.
#include "platform/db/side_read.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

#include "platform/db/error.hpp"
#include "platform/db/result.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::db {
namespace {

class SnapshotReadsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::fresh_database("db_snapshot_reads");
        auto pool = open(2);
        pool->acquire().exec_script("CREATE TABLE marks (n INT NOT NULL)");
    }
    static std::shared_ptr<Pool> open(std::size_t connections) {
        PoolOptions o;
        o.max_connections = connections;
        o.min_connections = 1;
        return Pool::open(test::cluster_settings().with_database("db_snapshot_reads"), o);
    }
};

struct Seen {
    int backend = 0;
    std::string snapshot;
    std::int64_t marks = 0;
    int asked = 0;
};

// Each read waits a little so that the others are taken by other
// connections meanwhile; the first also commits a mark from outside, which
// no read may see.
std::vector<std::function<Seen(Session&)>> slow_reads(Pool& outside, int n) {
    std::vector<std::function<Seen(Session&)>> reads;
    for (int i = 0; i < n; ++i)
        reads.emplace_back([i, &outside](Session& s) {
            Seen seen;
            auto r = s.query_one(
                "SELECT pg_backend_pid(), pg_current_snapshot()::TEXT, (SELECT COUNT(*) FROM marks), pg_sleep(0.2)");
            if (i == 0) outside.acquire().exec("INSERT INTO marks VALUES (1)");
            seen.backend = r.get<int>(0);
            seen.snapshot = r.get<std::string>(1);
            seen.marks = r.get<std::int64_t>(2);
            seen.asked = i;
            return seen;
        });
    return reads;
}

// `n` slow reads on `pool`, from no marks.
std::vector<Seen> slow_reads_on(Pool& pool, const std::shared_ptr<Pool>& outside, int n) {
    outside->acquire().exec("DELETE FROM marks");
    return reads_in_one_snapshot(pool, slow_reads(*outside, n));
}

TEST_F(SnapshotReadsTest, ReadsGoAtOnceInOneSnapshotAndComeInTheirOrder) {
    auto pool = open(6);
    const auto got = slow_reads_on(*pool, open(1), 4);
    ASSERT_EQ(got.size(), 4u);
    std::set<int> backends;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].asked, i);
        EXPECT_EQ(got[i].snapshot, got[0].snapshot);
        backends.insert(got[i].backend);
    }
    EXPECT_GE(backends.size(), 2u);
    // The mark committed during the first read is in none of them, and it
    // is there for the next reader.
    for (const auto& g : got) EXPECT_EQ(g.marks, 0);
    EXPECT_EQ(pool->acquire().query_one("SELECT COUNT(*) FROM marks").get<std::int64_t>(0), 1);
}

TEST_F(SnapshotReadsTest, WithoutAFreeConnectionTheReadsGoOneAfterAnother) {
    auto pool = open(1);
    const auto got = slow_reads_on(*pool, open(1), 3);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].asked, i);
        EXPECT_EQ(got[i].backend, got[0].backend);
        EXPECT_EQ(got[i].marks, 0);
    }
}

TEST_F(SnapshotReadsTest, AFailedReadThrowsAndLeavesThePoolUsable) {
    auto pool = open(4);
    std::vector<std::function<int(Session&)>> reads = {
        [](Session& s) { return s.query_one("SELECT 1, pg_sleep(0.1)").get<int>(0); },
        [](Session& s) { return s.query_one("SELECT 1 / 0").get<int>(0); },
        [](Session&) -> int { throw std::runtime_error("not this one"); },
        [](Session& s) { return s.query_one("SELECT 4").get<int>(0); },
    };
    EXPECT_ANY_THROW(reads_in_one_snapshot(*pool, reads));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pool->acquire().query_one("SELECT 7").get<int>(0), 7);
    const auto none = reads_in_one_snapshot(*pool, std::vector<std::function<int(Session&)>>{});
    EXPECT_TRUE(none.empty());
}

// A taken snapshot's text is never sent again: however many a connection
// takes, it still prepares the statements it sees again.
TEST_F(SnapshotReadsTest, SnapshotsTakenUpLeaveTheConnectionPreparingStatements) {
    auto pool = open(2);
    Tx exporter = pool->begin();
    // More snapshots than the connection keeps statements, each exported
    // anew (a name of its own): the pool's other connection takes each up.
    for (int i = 0; i < 600; ++i) {
        const auto snapshot = export_snapshot(exporter);
        ASSERT_TRUE(snapshot);
        Tx side = pool->begin();
        read_only_in_snapshot(side, *snapshot);
        side.commit();
    }
    constexpr NamedStatement kAfterSnapshots{"tests.after_snapshots", "SELECT 1"};
    Conn side = pool->acquire();
    side.query_one(kAfterSnapshots);
    side.query_one(kAfterSnapshots);
    EXPECT_EQ(side.query_one("SELECT COUNT(*) FROM pg_prepared_statements WHERE name = 'tests.after_snapshots'")
                  .get<std::int64_t>(0),
              1);
}

}  // namespace
}  // namespace mervane::db
