/*
 * Runs query strings through http::query_params for the report records and checks either the
 * parsed members or the exact status and text of the refusal. A helper turns each attempt into one
 * string, "ok" or the status followed by the message, so both outcomes go through the same
 * comparison. The first test is a table over one 64-bit member; the second covers texts, a
 * required member, 32-bit members and keys the record does not declare.
 */
#include "reports/report_queries.hpp"

#include "platform/http/error_response.hpp"
#include "platform/http/json_io.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mervane::reports {
namespace {

// Parses into a fresh T and copies it to `out` only after success, so a refused query leaves the
// caller's record untouched. Only http::Rejection becomes text; another exception escapes and
// fails the test.
template <class T> std::string report_query_outcome(std::string_view query, T* out = nullptr) {
    http::Request req;
    req.query = std::string(query);
    try {
        T value = http::query_params<T>(req);
        if (out) *out = value;
        return "ok";
    } catch (const http::Rejection& r) {
        return std::to_string(r.status()) + " " + r.what();
    }
}

TEST(ReportQueries, LimitSignsRangesAndRefusalTexts) {
    struct LimitCase {
        std::string query;
        std::string outcome;
        // Compared only when the outcome is "ok": beside a refusal the nullopt is filler, but in
        // the first row it asserts that an absent key leaves the member empty.
        std::optional<std::int64_t> limit;
    };
    const std::string p = "400 Failed to deserialize query string: ";
    const std::vector<LimitCase> cases = {
        {"", "ok", std::nullopt},
        {"limit=20", "ok", 20},
        {"limit=%2B20", "ok", 20},
        {"limit=+20", p + "invalid digit found in string", std::nullopt},
        {"limit=-5", "ok", -5},
        {"limit=007", "ok", 7},
        {"limit=", p + "cannot parse integer from empty string", std::nullopt},
        {"limit", p + "cannot parse integer from empty string", std::nullopt},
        {"limit=%2B", p + "invalid digit found in string", std::nullopt},
        {"limit=1%20", p + "invalid digit found in string", std::nullopt},
        {"limit=9223372036854775807", "ok", 9223372036854775807},
        {"limit=9223372036854775808", p + "number too large to fit in target type", std::nullopt},
        {"limit=-9223372036854775809", p + "number too small to fit in target type", std::nullopt},
        {"limit=1&limit=1", p + "duplicate field `limit`", std::nullopt},
        {"LIMIT=x&limit=3", "ok", 3},
    };
    for (const auto& c : cases) {
        DateRangeLimitQuery q;
        EXPECT_EQ(report_query_outcome<DateRangeLimitQuery>(c.query, &q), c.outcome) << c.query;
        if (c.outcome == "ok") {
            EXPECT_EQ(q.limit, c.limit) << c.query;
        }
    }
}

TEST(ReportQueries, TextsPresenceAndRequiredEntity) {
    WarehouseDateRangeQuery w;
    ASSERT_EQ(report_query_outcome<WarehouseDateRangeQuery>("warehouse_id=&from_date=%2B5&to_date=-1", &w), "ok");
    EXPECT_EQ(w.warehouse_id, std::optional<std::string>(""));
    EXPECT_EQ(w.from_date, 5);
    EXPECT_EQ(w.to_date, -1);

    EntityDateRangeQuery e;
    EXPECT_EQ(report_query_outcome<EntityDateRangeQuery>("from_date=1"),
              "400 Failed to deserialize query string: missing field `entity_id`");
    ASSERT_EQ(report_query_outcome<EntityDateRangeQuery>("to_date=9&entity_id=a+b", &e), "ok");
    EXPECT_EQ(e.entity_id, "a b");
    DateRangeEntityQuery d;
    ASSERT_EQ(report_query_outcome<DateRangeEntityQuery>("", &d), "ok");
    EXPECT_FALSE(d.entity_id.has_value());

    // One above the largest signed 32-bit value, 2147483647; a 64-bit member would accept it.
    EXPECT_EQ(report_query_outcome<PeriodQuery>("month=2147483648"),
              "400 Failed to deserialize query string: number too large to fit in target type");
    PeriodQuery pq;
    ASSERT_EQ(report_query_outcome<PeriodQuery>("year=2025&month=7&Month=99", &pq), "ok");
    EXPECT_EQ(pq.year, 2025);
    EXPECT_EQ(pq.month, 7);
    DaysQuery dq;
    ASSERT_EQ(report_query_outcome<DaysQuery>("days=30&other=1", &dq), "ok");
    EXPECT_EQ(dq.days, 30);
}

}  // namespace
}  // namespace mervane::reports
