/*
 * Checks parameter binding in two stages: first the literals and refusals that need no server,
 * then round trips through a real database. The RoundTrip tests share one pool and compare values
 * read back from a row with those sent, so they cover the writing side in ParamList and the
 * reading side in the row together. The last test turns to reads alone and expects an error where
 * a conversion would lose information.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/db/error.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::db {
namespace {

using namespace std::string_literals;

TEST(ArrayLiteral, QuotesEveryElementSoNoTextIsReadAsSomethingElse) {
    EXPECT_EQ(text_array_literal({}), "{}");
    // The word NULL, the empty string, outer blanks and braces would each be misread or rejected
    // without quotes; the last two inputs exercise the escaping of quotes and backslashes.
    EXPECT_EQ(text_array_literal({"a", "NULL", "", " x ", "{b,c}", "say \"hi\"", "C:\\tmp"}),
              R"({"a","NULL",""," x ","{b,c}","say \"hi\"","C:\\tmp"})");
    // The shortest form of 1e300 carries a plus sign in its exponent, hence 1e+300.
    EXPECT_EQ(double_array_literal({0.1, -2.5, 1e300}), "{0.1,-2.5,1e+300}");
    // The lowest int64 has the longest text, so it also shows that the conversion buffer is large
    // enough.
    EXPECT_EQ(int64_array_literal({std::numeric_limits<std::int64_t>::min(), 0, 7}), "{-9223372036854775808,0,7}");
}

TEST(Params, TextWithANulByteIsRefusedNotCutShort) {
    try {
        // The s suffix keeps the length of the literal; as a plain const char* the text would end
        // at the NUL and pass. The clean first value makes the expected number $2 rather than $1.
        ParamList p("ab"s, "c\0d"s);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.sqlstate(), "22021");
        EXPECT_STREQ(e.what(), "invalid byte sequence for encoding \"UTF8\": 0x00 (parameter $2)");
    }
}

class RoundTrip : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share one database and must not rely on state left by
    // one another.
    static void SetUpTestSuite() { pool_ = test::fresh_database("db_round_trip"); }
    static void TearDownTestSuite() { pool_.reset(); }
    static std::shared_ptr<Pool> pool_;
};
std::shared_ptr<Pool> RoundTrip::pool_;

TEST_F(RoundTrip, EveryParameterTypeComesBackUnchanged) {
    auto conn = pool_->acquire();
    const std::string text = "Cà phê sữa đá 'x' \"y\" \\ ☕";
    // The values sit at the edges of their types: the lowest int32, the highest int64, and 5e-324,
    // the smallest positive double. 0.1 has no exact binary form, so it comes back equal only if
    // enough digits travel.
    auto row = conn.query_one(
        "SELECT $1::text AS s, $2::int AS i32, $3::bigint AS i64, $4::float8 AS d, $5::bool AS b, $6::text AS sv, "
        "$7::text AS cs, $8::float8 AS tiny, $9::float8 AS nan, $10::float8 AS ninf",
        text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::max(), 0.1, true,
        std::string_view("view"), "literal", 5e-324, std::nan(""), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(row.get<std::string>("s"), text);
    EXPECT_EQ(row.get<std::int32_t>("i32"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(row.get<std::int64_t>("i64"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(row.get<double>("d"), 0.1);
    EXPECT_TRUE(row.get<bool>("b"));
    EXPECT_EQ(row.get<std::string>("sv"), "view");
    // Read by position, counted from 0, so 6 is the seventh column, cs.
    EXPECT_EQ(row.get<std::string>(6), "literal");
    EXPECT_EQ(row.get<double>("tiny"), 5e-324);
    // NaN compares unequal even to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(row.get<double>("nan")));
    EXPECT_EQ(row.get<double>("ninf"), -std::numeric_limits<double>::infinity());
}

TEST_F(RoundTrip, OptionalAndNulloptTravelAsNull) {
    auto conn = pool_->acquire();
    std::optional<std::int64_t> none;
    std::optional<std::string> some = "x";
    const char* null_text = nullptr;
    // The empty optional carries the bigint oid, whereas nullopt and the null pointer go untyped
    // and get their type from the ::text casts.
    auto row = conn.query_one("SELECT $1::bigint AS a, $2::text AS b, $3::text AS c, $4::text AS d, $1 IS NULL AS e",
                              none, some, std::nullopt, null_text);
    EXPECT_TRUE(row.is_null("a"));
    EXPECT_EQ(row.get<std::optional<std::int64_t>>("a"), std::nullopt);
    EXPECT_EQ(row.get<std::optional<std::string>>("b"), "x");
    EXPECT_TRUE(row.is_null("c"));
    EXPECT_TRUE(row.is_null("d"));
    EXPECT_TRUE(row.get<bool>("e"));
}

TEST_F(RoundTrip, ArraysFeedBatchedWritesThroughUnnest) {
    auto conn = pool_->acquire();
    std::vector<std::string> names = {"Cái", "NULL", "", "{a,b}", "x\"y", "back\\slash"};
    std::vector<double> qty = {1.5, 0.1, -3, 1e-9, 2, 0};
    std::vector<std::int64_t> ids = {1, 2, 3, 4, std::numeric_limits<std::int64_t>::max(), -1};
    // WITH ORDINALITY numbers the rows, and sorting by it makes row k match element k of the three
    // vectors.
    auto rows = conn.query(
        "SELECT n, q, i FROM unnest($1::text[], $2::float8[], $3::bigint[]) WITH ORDINALITY AS u(n, q, i, o) "
        "ORDER BY o",
        names, qty, ids);
    // The loop indexes the vectors by row number, so a wrong row count has to stop the test here.
    ASSERT_EQ(rows.size(), names.size());
    std::size_t k = 0;
    for (auto row : rows) {
        // The element spelled NULL must arrive as four letters and the empty one as an empty
        // string, neither as SQL NULL.
        EXPECT_FALSE(row.is_null(0)) << k;
        EXPECT_EQ(row.get<std::string>(0), names[k]);
        EXPECT_EQ(row.get<double>(1), qty[k]);
        EXPECT_EQ(row.get<std::int64_t>(2), ids[k]);
        ++k;
    }
}

TEST_F(RoundTrip, ReadsThatWouldLoseInformationThrow) {
    auto conn = pool_->acquire();
    // 3000000000 is above the int32 maximum of 2147483647 but fits a bigint.
    auto row = conn.query_one(
        "SELECT 3000000000::bigint AS big, 2.5::numeric AS half, NULL::text AS nothing, 'yes'::text AS word");
    struct Case {
        const char* what;
        std::function<void()> read;
        const char* message;
    };
    // Each read is wrapped in a lambda so that it throws inside the try below. The last case asks
    // for Big where the column is big, which shows that names are matched by case.
    Case cases[] = {
        {"bigint into int32", [&] { row.get<std::int32_t>("big"); },
         "column \"big\" holds 3000000000, which does not fit a 32-bit integer"},
        {"fraction into int64", [&] { row.get<std::int64_t>("half"); },
         "column \"half\" holds \"2.5\", which is not a 64-bit integer"},
        {"NULL into string", [&] { row.get<std::string>("nothing"); }, "column \"nothing\" is NULL"},
        {"text into bool", [&] { row.get<bool>("word"); }, "column \"word\" holds \"yes\", which is not a boolean"},
        {"unknown column", [&] { row.get<std::string>("Big"); }, "no column named \"Big\" in the result"},
    };
    for (auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
    // The same two columns can be read through types that hold them, and the failed reads before
    // have not spoiled the row.
    EXPECT_EQ(row.get<double>("half"), 2.5);
    EXPECT_EQ(row.get<std::int64_t>("big"), 3000000000LL);
}

}  // namespace
}  // namespace mervane::db
