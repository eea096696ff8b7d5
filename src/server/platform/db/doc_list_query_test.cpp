/*
 * Runs DocListQuery against a real PostgreSQL database and checks the rows it returns, the names
 * and texts of the statements it sends, and the list names its constructor refuses. The suite
 * shares one small set of partners and documents, which the tests only read. Sent texts are read
 * back from pg_prepared_statements, which shows the current session alone, so the list and that
 * lookup must use the same borrowed connection.
 */
#include "platform/db/doc_list_query.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/list_query.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::db {
namespace {

class DocListQueryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("db_doc_list_query");
        pool_->acquire().exec_script(
            "CREATE TABLE list_partners (id text PRIMARY KEY, name text);"
            "CREATE TABLE list_docs (id text PRIMARY KEY, doc_no text NOT NULL, partner_id text);"
            "INSERT INTO list_partners VALUES ('p1', 'An'), ('p2', 'Bình');"
            "INSERT INTO list_docs VALUES ('d1', 'BL-1', 'p1'), ('d2', 'BL-2', 'p2'), ('d3', 'BL-3', 'p1')");
    }
    static void TearDownTestSuite() { pool_.reset(); }

    static std::shared_ptr<Pool> pool_;
};
std::shared_ptr<Pool> DocListQueryTest::pool_;

// The document's own number, and its partner's name, looked up first in the
// partners' table.
std::vector<core::SearchPlace> doc_list_places() {
    // The first "{}" takes the match condition on lp.name, the second the number of the array
    // parameter that holds the partner ids found.
    return {{{"d.doc_no"}}, {{"lp.name"}, "SELECT lp.id FROM list_partners lp WHERE {}", "d.partner_id = ANY({})"}};
}

std::vector<std::string> listed_ids(const Result& rows) {
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.get<std::string>(0));
    return ids;
}

TEST_F(DocListQueryTest, EveryStatementItSendsCarriesTheListsNameAtTheEndOfItsText) {
    Conn c = pool_->acquire();
    const auto places = doc_list_places();
    // Twice: a connection prepares a text on its second use, and the
    // prepared list then shows the text exactly as it was sent.
    for (int round = 0; round < 2; ++round) {
        // A new list each round, because an object resolves its search only once: reused, it would
        // send the partner lookup a single time and that text would never be prepared.
        DocListQuery list("tests.docs", " FROM list_docs d");
        list.where("d.doc_no <> ${}", std::string("BL-0"));
        list.search(core::TextSearch("an", core::SearchMode::phrase, places));
        // "an" matches no document number but does match partner An (p1), who has d1 and d3.
        EXPECT_EQ(list.count(c), 2);
        const std::string select = "SELECT d.id FROM list_docs d";
        EXPECT_EQ(listed_ids(list.page(c, select, "ORDER BY d.doc_no", 5, 0)), (std::vector<std::string>{"d1", "d3"}));
        // An offset above 0 is needed here, since at 0 keyed_page just calls page(). Skipping d1
        // leaves d3.
        EXPECT_EQ(listed_ids(list.keyed_page(c, select, "d.id", "ORDER BY d.id", 5, 1)),
                  (std::vector<std::string>{"d3"}));
    }

    struct Case {
        std::string prepared_as;
        std::string begins;  // the statement as built, before its name
        std::string ends;
    };
    // Listed in the order the second round prepares them: count() resolves the search first, so
    // the lookup precedes the count. In the page, $1 is the excluded number, $2 the search pattern
    // and $3 the array of partner ids, which leaves $4 and $5 for limit and offset. keyed_page
    // sends another text under the page's name, hence "#2".
    const std::vector<Case> cases = {
        {"tests.docs.search", "SELECT lp.id FROM list_partners lp WHERE ", " /* tests.docs.search */"},
        {"tests.docs.count", "SELECT COUNT(*) FROM list_docs d WHERE TRUE AND d.doc_no <> $1 AND (",
         " /* tests.docs.count */"},
        {"tests.docs.page", "SELECT d.id FROM list_docs d WHERE TRUE AND d.doc_no <> $1 AND (",
         "ORDER BY d.doc_no LIMIT $4 OFFSET $5 /* tests.docs.page */"},
        {"tests.docs.page#2", "SELECT d.id FROM list_docs d WHERE d.id IN (SELECT d.id FROM list_docs d WHERE TRUE",
         ") ORDER BY d.id /* tests.docs.page */"},
    };
    std::vector<std::pair<std::string, std::string>> prepared;
    for (const auto& r : c.query("SELECT name, statement FROM pg_prepared_statements"
                                 " WHERE name LIKE 'tests.docs.%' ORDER BY prepare_time, name"))
        prepared.emplace_back(r.get<std::string>(0), r.get<std::string>(1));
    // Must stop the test on a mismatch, as the loop below indexes `prepared` by the position in
    // `cases`.
    ASSERT_EQ(prepared.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].prepared_as);
        EXPECT_EQ(prepared[i].first, cases[i].prepared_as);
        EXPECT_TRUE(prepared[i].second.starts_with(cases[i].begins)) << prepared[i].second;
        EXPECT_TRUE(prepared[i].second.ends_with(cases[i].ends)) << prepared[i].second;
    }
}

TEST_F(DocListQueryTest, ANameThatCannotNameItsStatementsIsRefusedBeforeAnythingIsSent) {
    // 41 characters are left for the list's own name: "<name>.search" must
    // stay within a statement name's 48.
    const std::string longest_allowed(41, 'a');
    EXPECT_NO_THROW(DocListQuery(longest_allowed, " FROM list_docs d"));
    for (const std::string& name :
         {std::string(42, 'a'), std::string("Tests.Docs"), std::string("tests docs */"), std::string()}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(DocListQuery(name, " FROM list_docs d"), std::invalid_argument);
    }
}

}  // namespace
}  // namespace mervane::db
