// The document write: what a document posts through it is costed from the
// ledger when it commits, without the document asking, and a write that
// fails before its commit leaves the books exactly as they were.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "write_kit/document_write.hpp"
#include "documents/stock_ledger.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/ledger_seed.hpp"
#include "tests/support/seeded_suite.hpp"

namespace mervane::write_kit {
namespace {

using documents::stock_ledger::CostFold;

class DocumentWriteKit : public test::SeededSuite<DocumentWriteKit> {
protected:
    friend class test::SeededSuite<DocumentWriteKit>;
    static constexpr const char* kSuiteDatabase = "document_write_kit";
    // Ten of each product in w1 at 100, as an opening entry leaves them.
    static void seed_suite(db::Tx& tx) {
        tx.exec_script(test::kLedgerSeedSql);
        for (const char* p : {"p1", "p2"})
            documents::stock_ledger::post(tx, {"opening", p, 100, std::int64_t{1000}},
                                          {{p, "w1", std::nullopt, true, 10, 100, std::nullopt}}, CostFold::weighted);
    }
    static DocLocks locks_of(const char* product) {
        DocLocks locks;
        locks.stock = {{product, "w1"}};
        return locks;
    }
    // The stock row, the movements and the cost marks of one product.
    static std::vector<std::string> books(db::Session& s, const char* product) {
        return {
            s.query_one("SELECT COALESCE(string_agg(quantity || '@' || avg_cost, ','), '-') FROM inventory"
                        " WHERE product_id = $1",
                        product)
                .get<std::string>(0),
            s.query_one("SELECT COALESCE(string_agg(concat_ws(' ', movement_type, quantity, unit_cost, ref_id), ','"
                        " ORDER BY created_at), '-') FROM inventory_movements WHERE product_id = $1",
                        product)
                .get<std::string>(0),
            s.query_one("SELECT COUNT(*)::text FROM stock_cost_marks WHERE product_id = $1", product)
                .get<std::string>(0),
        };
    }
};

// The goods come in at 200 onto ten at 100 with the average kept, as a
// document that leaves the cost to the rebuild posts them: inside the write
// the row shows the provisional 100, after the commit the ledger's 150.
TEST_F(DocumentWriteKit, CommitRebuildsTheCostOfEveryKeyPosted) {
    {
        auto w = begin_document_write(*pool_, locks_of("p1"), {});
        w.post_stock({"adjustment", "a1", 200, std::int64_t{2000}},
                     {{"p1", "w1", std::nullopt, true, 10, 200, std::nullopt}});
        EXPECT_EQ(books(w.tx(), "p1")[0], "20@100");
        w.commit();
    }
    auto c = pool_->acquire();
    EXPECT_EQ(books(c, "p1"), (std::vector<std::string>{"20@150", "in 10 100 p1,in 10 200 a1", "1"}));
}

// Posted for a rebuild right away, the row never shows the provisional
// average: inside the write it holds the ledger's figures already, with the
// key's cost mark, and so it does once the movement is taken back. A
// movement that carries an expiry cannot go this way.
TEST_F(DocumentWriteKit, StockPostedAndTakenBackRebuiltLeavesTheRowAsTheLedgerHasIt) {
    auto w = begin_document_write(*pool_, locks_of("p2"), {});
    w.post_stock_rebuilt({"adjustment", "a2", 200, std::int64_t{2000}},
                         {{"p2", "w1", std::nullopt, true, 10, 200, std::nullopt}});
    EXPECT_EQ(books(w.tx(), "p2"), (std::vector<std::string>{"20@150", "in 10 100 p2,in 10 200 a2", "1"}));
    // And back: the movement goes, the row is the ledger's again at once.
    w.reverse_stock_rebuilt("adjustment", "a2");
    EXPECT_EQ(books(w.tx(), "p2"), (std::vector<std::string>{"10@100", "in 10 100 p2", "1"}));
    EXPECT_THROW(w.post_stock_rebuilt({"adjustment", "a3", 300, std::int64_t{3000}},
                                      {{"p2", "w1", std::nullopt, true, 1, 200, std::int64_t{9000}}}),
                 core::Failure);
}  // dropped uncommitted: the suite's stock stays

// A write that refuses after it moved stock and rebuilt its costs: nothing
// of it is left, neither the movement nor the row's figures nor a cost mark.
TEST_F(DocumentWriteKit, WriteThatFailsBeforeCommitLeavesNoTrace) {
    std::vector<std::string> before;
    {
        auto c = pool_->acquire();
        before = books(c, "p2");
    }
    ASSERT_EQ(before, (std::vector<std::string>{"10@100", "in 10 100 p2", "0"}));
    auto save = [&] {
        auto w = begin_document_write(*pool_, locks_of("p2"), {});
        w.post_stock({"disposal", "d1", 300, std::int64_t{3000}},
                     {{"p2", "w1", std::nullopt, false, 4, 100, std::nullopt}});
        w.recompute_now();
        EXPECT_EQ(books(w.tx(), "p2"), (std::vector<std::string>{"6@100", "in 10 100 p2,out 4 100 d1", "1"}));
        throw core::AppError::bad_request("Kho không đủ tồn");
    };
    EXPECT_THROW(save(), core::AppError);
    auto c = pool_->acquire();
    EXPECT_EQ(books(c, "p2"), before);
}

}  // namespace
}  // namespace mervane::write_kit

namespace mervane::write_kit {
namespace {

// While a write that names a product is open, deleting the product waits for
// it (here: gives up after a moment), whether the product comes with a stock
// key or is only named; once the write ends the delete goes through.
TEST_F(DocumentWriteKit, AProductTheWriteNamesCannotBeDeletedUnderIt) {
    DocLocks by_key;
    by_key.stock = {{"p3", "w2"}};
    DocLocks named;
    named.products = {"p3"};
    for (const DocLocks* locks : {&by_key, &named}) {
        auto w = begin_document_write(*pool_, *locks, {});
        auto deleting = pool_->begin();
        deleting.exec("SET LOCAL lock_timeout = '200ms'");
        try {
            deleting.exec("DELETE FROM products WHERE id = 'p3'");
            ADD_FAILURE() << "the product was deleted under the write";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlstate(), "55P03") << e.what();
        }
    }
    auto after = pool_->begin();
    after.exec("DELETE FROM products WHERE id = 'p3'");
    EXPECT_FALSE(after.query_opt("SELECT 1 FROM products WHERE id = 'p3'").has_value());
}  // `after` rolls back: the suite's product stays

}  // namespace
}  // namespace mervane::write_kit
