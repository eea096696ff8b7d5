/*
 * Checks the SQL builders and paging mostly through tables of cases, each pairing inputs with the
 * exact result, so a changed space or capital in the SQL fails too. The sort cases share one
 * whitelist and default clause; the master paging cases go to both ends of the 64-bit range.
 */
#include "platform/core/list_query.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace mervane::core {
namespace {

// Pairs of request key and column expression; keys are compared exactly, so a case that misspells
// one must fall back to kProductDefault.
constexpr std::pair<std::string_view, std::string_view> kProductSort[] = {
    {"code", "p.code"},           {"name", "p.name"}, {"unit", "p.unit"}, {"default_price", "p.default_price"},
    {"is_active", "p.is_active"},
};
constexpr std::string_view kProductDefault = "ORDER BY p.code";

TEST(BuildOrderBy, WhitelistedKeyExactDirection) {
    using O = std::optional<std::string_view>;
    struct Case {
        O sort_by, sort_dir;
        const char* want;
    };
    // Only exactly "desc" sorts down; other directions leave a known key ascending. A key with
    // another case, a trailing blank or SQL added equals no entry, so none of its text reaches the
    // clause.
    const Case cases[] = {
        {"name", "desc", "ORDER BY p.name DESC"},
        {"name", "DESC", "ORDER BY p.name ASC"},
        {"name", "Desc", "ORDER BY p.name ASC"},
        {"name", "descending", "ORDER BY p.name ASC"},
        {"name", "", "ORDER BY p.name ASC"},
        {"name", std::nullopt, "ORDER BY p.name ASC"},
        {"default_price", "asc", "ORDER BY p.default_price ASC"},
        {"Name", "desc", "ORDER BY p.code"},
        {"name ", "desc", "ORDER BY p.code"},
        {"name; DROP TABLE products", "desc", "ORDER BY p.code"},
        {"", "desc", "ORDER BY p.code"},
        {std::nullopt, "desc", "ORDER BY p.code"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_order_by(c.sort_by, c.sort_dir, kProductSort, kProductDefault), c.want)
            << c.sort_by.value_or("<absent>") << " / " << c.sort_dir.value_or("<absent>");
}

TEST(ActiveFilterSql, AllWinsOverIsActive) {
    using B = std::optional<bool>;
    struct Case {
        B all, is_active;
        const char* want;
    };
    // all = false acts as if absent: is_active then decides, and its own absence means active rows
    // only.
    const Case cases[] = {
        {true, false, ""},
        {true, std::nullopt, ""},
        {std::nullopt, std::nullopt, " AND p.is_active = TRUE"},
        {false, true, " AND p.is_active = TRUE"},
        {false, false, " AND p.is_active = FALSE"},
        {std::nullopt, false, " AND p.is_active = FALSE"},
    };
    for (const auto& c : cases) EXPECT_EQ(active_filter_sql(c.all, c.is_active, "p.is_active"), c.want);
}

TEST(SearchLikePattern, QFirstTrimmedWildcardsKept) {
    using O = std::optional<std::string_view>;
    struct Case {
        O q, search;
        const char* want;
    };
    // Trimming covers Unicode spaces such as U+3000 and U+00A0, not only ASCII ones, while inner %
    // and _ pass through unescaped.
    const Case cases[] = {
        {"", "abc", "%%"},  // q present though empty wins
        {std::nullopt, "  ghế  ", "%ghế%"},
        {std::nullopt, "\u3000a_b%c\u00a0\t", "%a_b%c%"},
        {" x\\y ", "abc", "%x\\y%"},
        {std::nullopt, std::nullopt, "%%"},
        {std::nullopt, " \u2003 ", "%%"},
    };
    for (const auto& c : cases) EXPECT_EQ(search_like_pattern(c.q, c.search), c.want);
}

TEST(MasterPaging, DefaultsAndBounds) {
    using O = std::optional<int64_t>;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        O page, limit;
        Paging want;
    };
    // The page is echoed even when far past the end. With limit 1, kMax - 1 still fits exactly; a
    // page of kMax / 4999 at 5000 rows exceeds the range only slightly and must be held too.
    const Case cases[] = {
        {std::nullopt, std::nullopt, {1, 20, 0}},
        {0, 0, {1, 1, 0}},
        {std::nullopt, 999999, {1, 5000, 0}},
        {-3, -7, {1, 1, 0}},
        {3, 7, {3, 7, 14}},
        {2, std::nullopt, {2, 20, 20}},
        {kMin, kMin, {1, 1, 0}},
        {kMax, 1, {kMax, 1, kMax - 1}},
        // (page - 1) * limit does not fit: the offset is held at the largest value.
        {kMax, kMax, {kMax, 5000, kMax}},
        {kMax / 4999, 5000, {kMax / 4999, 5000, kMax}},
    };
    for (const auto& c : cases) {
        Paging got = master_paging(c.page, c.limit);
        EXPECT_EQ(got.page, c.want.page);
        EXPECT_EQ(got.limit, c.want.limit);
        EXPECT_EQ(got.offset, c.want.offset) << got.page << " x " << got.limit;
    }
}

TEST(Paging, OwnDefaultAndCeiling) {
    Paging p = paging(std::nullopt, std::nullopt, 50, 200);
    EXPECT_EQ(p.limit, 50);
    // The offset uses the capped limit: (4 - 1) * 200 = 600, not 3 * 1000.
    p = paging(4, 1000, 50, 200);
    EXPECT_EQ(p.limit, 200);
    EXPECT_EQ(p.offset, 600);
}

}  // namespace
}  // namespace mervane::core
