/*
 * Pins down the exact texts and values of the number formatting and value helpers, mostly as
 * tables of input and expected result. The cases gather at the edges: signs of values that round
 * to zero, saturation at the 64-bit limits, NaN and infinities, and absent against empty text.
 * Later tests cover stock key sets and map_values, whose headers have no tests of their own here.
 * Each test stands alone and shares only the two constants for infinity and NaN.
 */
#include "platform/core/format.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/app_error.hpp"
#include "platform/core/map_values.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::core {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

TEST(FormatThousands, GroupsWithDots) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.000"},
        {-1234567, "-1.234.567"},
        {100000, "100.000"},
        {std::numeric_limits<int64_t>::min(), "-9.223.372.036.854.775.808"},
        {std::numeric_limits<int64_t>::max(), "9.223.372.036.854.775.807"},
    };
    // The result is a std::string, so EXPECT_EQ compares characters and not the pointers in the
    // table.
    for (auto [n, want] : cases) EXPECT_EQ(format_thousands(n), want) << n;
}

// The sign comes from x itself, the digits from the rounded magnitude: -0.4 gives "-" and "0",
// while -0.0 < 0 is false and gives no sign. Grouping follows rounding, so 999.5 becomes 1000 and
// then "1.000".
TEST(FormatAmount, RoundsHalfAwayAndSaturates) {
    const std::pair<double, const char*> cases[] = {
        {1234567.5, "1.234.568"},
        {-2.5, "-3"},
        {-0.4, "-0"},  // negative whose magnitude rounds to 0 keeps its sign
        {999.5, "1.000"},
        {0.49, "0"},
        {-0.0, "0"},
        {kInf, "18.446.744.073.709.551.615"},
        {-kInf, "-18.446.744.073.709.551.615"},
        {1e30, "18.446.744.073.709.551.615"},
        {kNaN, "0"},
    };
    for (auto [x, want] : cases) EXPECT_EQ(format_amount(x), want) << x;
}

// Here the sign comes from the rounded integer, so -0.4 gives "0 ₫" where format_amount gives
// "-0". The limits are those of a signed 64-bit integer, half the range of format_amount.
TEST(FormatMoney, WholeDongWithSign) {
    const std::pair<double, const char*> cases[] = {
        {1234567.4, "1.234.567 ₫"},
        {-0.4, "0 ₫"},
        {-1500.5, "-1.501 ₫"},
        {1e30, "9.223.372.036.854.775.807 ₫"},
        {-1e30, "-9.223.372.036.854.775.808 ₫"},
        {2.5, "3 ₫"},
        {kNaN, "0 ₫"},
    };
    for (auto [x, want] : cases) EXPECT_EQ(format_money(x), want) << x;
    // The sign is U+20AB after one ordinary space.
    EXPECT_EQ(format_money(0), "0 \xE2\x82\xAB");
}

// Two paths meet here. Values within 1e-9 of a whole number are formatted as integers, so -1e-10
// gives "0". The others are written with three decimals and stripped: 2.9996 becomes "3.000" and
// then "3", and -0.0004 becomes "-0.000" and then "-0". An infinity fails the nearness test
// because inf - inf is NaN, and its text does not parse, so it counts as 0 and keeps only its
// sign.
TEST(FormatQuantity, AtMostThreeDecimals) {
    const std::pair<double, const char*> cases[] = {
        {3, "3"},
        {2.9999999999, "3"},
        {1234567.25, "1.234.567,25"},
        {0.1 + 0.2, "0,3"},
        {-0.25, "-0,25"},
        {-1234.5, "-1.234,5"},
        {2.9996, "3"},
        {-0.0004, "-0"},
        {kNaN, "0"},
        {1000000, "1.000.000"},
        {0.5, "0,5"},
        {12.3456, "12,346"},
        {1.0005, "1"},        // stored just below 1.0005
        {10.1005, "10,101"},  // stored just above 10.1005
        {2.0625, "2,062"},    // exact ties go to the even digit
        {2.1875, "2,188"},
        {1e-10, "0"},
        {-1e-10, "0"},
        {kInf, "0"},
        {-kInf, "-0"},
        {1e30, "9.223.372.036.854.775.807"},
    };
    for (auto [x, want] : cases) EXPECT_EQ(format_quantity(x), want) << x;
}

TEST(TakeChars, CountsCharactersNotBytes) {
    const std::string text = "Kho h\u00e0ng";  // eight characters, à takes two bytes
    EXPECT_EQ(take_chars(text, 6), "Kho h\u00e0");
    EXPECT_EQ(take_chars(text, 5), "Kho h");
    // Asking for more characters than there are gives the whole text.
    EXPECT_EQ(take_chars(text, 100), text);
    EXPECT_EQ(take_chars(text, 0), "");
    EXPECT_EQ(take_chars("\xF0\x9F\x93\xA6x", 1), "\xF0\x9F\x93\xA6");  // four-byte character kept whole
}

TEST(NonBlank, KeepsTextUntrimmed) {
    EXPECT_EQ(non_blank("  a  "), "  a  ");
    EXPECT_EQ(non_blank("   "), std::nullopt);
    EXPECT_EQ(non_blank(""), std::nullopt);
    EXPECT_EQ(non_blank(std::nullopt), std::nullopt);
    // No-break, ideographic and line-separator spaces are white space too.
    EXPECT_EQ(non_blank("\u00a0\u3000\u2028\t\n"), std::nullopt);
    // A zero-width space is not white space.
    EXPECT_EQ(non_blank("\u200b"), "\u200b");
}

TEST(UnicodeSpace, TrimsEveryWhiteSpaceCharacter) {
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                               0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : spaces) EXPECT_TRUE(is_unicode_space(c)) << std::hex << uint32_t(c);
    // U+180E, U+200B, U+2060 and U+FEFF are invisible, yet Unicode does not class them as white
    // space.
    const char32_t others[] = {0x00, 0x1C, 0x180E, 0x200B, 0x2060, 0xFEFF, 'a'};
    for (char32_t c : others) EXPECT_FALSE(is_unicode_space(c)) << std::hex << uint32_t(c);

    EXPECT_EQ(trim_unicode_space("\u3000 x\u00a0y \u2029"), "x\u00a0y");
    // A stray byte is no white space: trimming stops there.
    EXPECT_EQ(trim_unicode_space(" \xA0 x \xC2"), "\xA0 x \xC2");
}

TEST(OptStrToOwned, CopiesWhenPresent) {
    // An empty view is still present and must not turn into an absent value.
    EXPECT_EQ(opt_str_to_owned(std::string_view("")), "");
    EXPECT_EQ(opt_str_to_owned(std::nullopt), std::nullopt);
}

TEST(RequireLineWarehouse, RefusesOnlyAbsent) {
    EXPECT_EQ(require_line_warehouse(""), "");
    EXPECT_EQ(require_line_warehouse("W1"), "W1");
    try {
        require_line_warehouse(std::nullopt);
        // Without this the test would pass when nothing is thrown, as the checks sit in the catch
        // block.
        FAIL() << "absent warehouse was accepted";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::BadRequest);
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.message(), "Mỗi dòng hàng phải chọn kho");
    }
}

TEST(IdOrNewUlid, KeepsGivenId) {
    EXPECT_EQ(id_or_new_ulid(""), "");
    EXPECT_EQ(id_or_new_ulid("abc"), "abc");
    // A new ULID differs from call to call, so only its fixed length of 26 characters is checked.
    EXPECT_EQ(id_or_new_ulid(std::nullopt).size(), 26u);
}

// The double 1e300 and the largest uint64_t take separate branches but saturate at the same
// int64_t maximum. -12.9 gives -12, as truncation goes toward zero and not down.
TEST(JsonI64, NumbersOnlyTruncatedAndSaturated) {
    using boost::json::value;
    const std::pair<value, std::optional<int64_t>> cases[] = {
        {value(int64_t{12}), 12},
        {value(12.9), 12},
        {value(-12.9), -12},
        {value(1e300), std::numeric_limits<int64_t>::max()},
        {value(-1e300), std::numeric_limits<int64_t>::min()},
        {value(uint64_t{18446744073709551615ULL}), std::numeric_limits<int64_t>::max()},
        {value(uint64_t{7}), 7},
        {value(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min()},
        {value("12"), std::nullopt},
        {value(true), std::nullopt},
        {value(nullptr), std::nullopt},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(json_i64(&v), want) << v.kind();
    // A null pointer means no value at all, unlike the JSON null in the table; both give absent.
    EXPECT_EQ(json_i64(nullptr), std::nullopt);
}

TEST(StockKeySet, BlankLineWarehouseFallsBackToDocument) {
    // The absent and the blank warehouse both become W1, so the first two lines merge into one
    // key.
    auto keys = stock_key_set({{"P1", std::nullopt}, {"P1", "  "}, {"P1", "W2"}}, "W1");
    std::vector<StockKey> got(keys.begin(), keys.end());
    EXPECT_EQ(got, (std::vector<StockKey>{{"P1", "W1"}, {"P1", "W2"}}));
}

TEST(StockKeySet, SortedByProductThenWarehouseBytewise) {
    // " W3" has text around a space, so it is used unchanged, not trimmed.
    auto keys = stock_key_set({{"p2", "W1"}, {"P2", " W3"}, {"P2", "W1"}, {"p2", "W1"}, {"\xC3\xA0", ""}}, "W0");
    std::vector<StockKey> got(keys.begin(), keys.end());
    EXPECT_EQ(got, (std::vector<StockKey>{{"P2", " W3"}, {"P2", "W1"}, {"p2", "W1"}, {"\xC3\xA0", "W0"}}));
}

TEST(MapValues, ReferencesEveryEntry) {
    std::unordered_set<StockKey> set{{"P2", "W1"}, {"P1", "W1"}, {"P1", "W1"}};
    auto refs = map_values(set);
    // An unordered set has no fixed iteration order, so the references are sorted before they are
    // compared by position.
    std::sort(refs.begin(), refs.end(), [](const StockKey& a, const StockKey& b) { return a < b; });
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].get(), (StockKey{"P1", "W1"}));
    // Equal addresses show that the result refers to the element in the set and not to a copy.
    EXPECT_EQ(&refs[1].get(), &*set.find({"P2", "W1"}));

    std::unordered_map<std::string, int> map{{"a", 1}, {"b", 2}};
    auto values = map_values(map);
    std::vector<int> got;
    for (const int& v : values) got.push_back(v);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_TRUE(map_values(std::unordered_map<int, int>{}).empty());
}

}  // namespace
}  // namespace mervane::core
