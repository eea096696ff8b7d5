/*
 * Checks hold_named_rows against a live PostgreSQL database, both the ids it returns and the row
 * locks it leaves. The tests share one database holding products p1, p2 and p3, and commit
 * nothing, so those rows stay as seeded.
 */
#include "documents/named_refs/named_refs.hpp"

#include <gtest/gtest.h>

#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::named_refs {
namespace {

class NamedRefs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("named_refs");
        pool_->acquire().exec(
            "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES"
            " ('p1', 'SP1', 'Một', 'cai', 0, 0), ('p2', 'SP2', 'Hai', 'cai', 0, 0), ('p3', 'SP3', 'Ba', 'cai', 0, 0)");
    }
    static void TearDownTestSuite() { pool_.reset(); }
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(NamedRefs, ASetOfIdsAnswersTheMissingOnesSortedOnce) {
    struct Case {
        std::vector<std::string> ids, missing;
    };
    // Third case: the ids reduce to aa, p1, p3, zz; the query holds p1 and p3, and the difference
    // leaves aa and zz.
    const Case cases[] = {
        {{}, {}},
        {{"p2", "p1", "p2"}, {}},
        {{"zz", "p3", "aa", "zz", "p1"}, {"aa", "zz"}},
        {{"gone"}, {"gone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ids));
        auto tx = pool_->begin();
        EXPECT_EQ(hold_named_rows(tx, RefTable::product, c.ids), c.missing);
    }
}

// The rows found are held against a delete until the transaction ends; the
// rows not named stay free.
TEST_F(NamedRefs, TheRowsFoundAreHeldUntilTheTransactionEnds) {
    // Needs its own transaction, since one never conflicts with its own locks. FOR UPDATE
    // conflicts with FOR KEY SHARE, and NOWAIT turns the conflict into an error; a plain wait
    // would hang, because the holder runs on this same thread.
    auto try_lock_elsewhere = [](const char* id) {
        auto other = pool_->begin();
        try {
            other.query("SELECT id FROM products WHERE id = $1 FOR UPDATE NOWAIT", std::string(id));
            return std::string("free");
        } catch (const db::Error& e) {
            return std::string(e.sqlstate());
        }
    };
    {
        auto tx = pool_->begin();
        EXPECT_EQ(hold_named_rows(tx, RefTable::product, {"p3", "nope", "p1"}), std::vector<std::string>{"nope"});
        // 55P03 is PostgreSQL's lock_not_available.
        EXPECT_EQ(try_lock_elsewhere("p1"), "55P03");
        EXPECT_EQ(try_lock_elsewhere("p3"), "55P03");
        EXPECT_EQ(try_lock_elsewhere("p2"), "free");
    }
    // Leaving the block ended the holding transaction without a commit, and its locks went with
    // it.
    EXPECT_EQ(try_lock_elsewhere("p1"), "free");
}

}  // namespace
}  // namespace mervane::named_refs
