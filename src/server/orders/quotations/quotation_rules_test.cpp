/*
 * Pins the quotation rules as plain function calls, with no database behind them. The larger tests
 * walk a table of cases, and small builders make a valid line that a case then bends in one place.
 * Refusals are compared as one string of status and message, so the exact Vietnamese wording is
 * part of what is held fixed. The lot split and the sale items of a conversion are tested apart:
 * the item cases write their lot parts by hand instead of taking them from the split function.
 */
#include "orders/quotations/quotation_rules.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::quotations_api {
namespace {

// 2024-03-10 09:30 at UTC+7.
constexpr std::int64_t kValid = 1'710'037'800;
// 2024-03-10 23:59:59 at UTC+7, the last second of that validity day.
constexpr std::int64_t kDayEnd = 1'710'089'999;

// Turns a call into comparable text: "ok" when it returns, otherwise the status, a space and the
// message, as in "400 Đơn giá báo giá không được âm". An exception of another type is not caught
// here and fails the test.
template <class F> std::string quotation_rule_outcome(F&& f) {
    try {
        f();
        return "ok";
    } catch (const core::AppError& e) {
        return std::to_string(e.status()) + " " + e.message();
    }
}

TEST(QuotationDisplayStatus, AnOpenQuotationExpiresAfterItsLastDayAtUtcPlus7) {
    struct Case {
        std::string stored;
        std::optional<std::int64_t> valid_until;
        std::int64_t now;
        std::string shown;
    };
    // The validity instant counts by its day, not its hour: a quotation valid until 09:30 is still
    // open at 23:59:59 and expires one second later. In the rows before 1970, -25,201 is the last
    // second of one UTC+7 day and -25,200 the first of the next, so truncating toward zero would
    // put both in the same day. The last row uses the largest 64-bit instant, to which the
    // seven-hour offset cannot be added without overflow.
    const Case cases[] = {
        {"open", kValid, kDayEnd, "open"},
        {"open", kValid, kDayEnd + 1, "expired"},
        {"open", kValid, kValid - 86'400 * 30, "open"},
        // 00:00 of the validity day at UTC+7 (17:00 UTC the day before) still belongs to that day.
        {"open", kDayEnd - 86'399, kDayEnd, "open"},
        {"open", std::nullopt, 4'000'000'000, "open"},
        {"converted", kValid, kDayEnd + 86'400 * 365, "converted"},
        {"expired", std::nullopt, 0, "expired"},
        {"expired", kValid, 0, "expired"},
        // Before 1970 the day is found by floor division.
        {"open", -25'201, -25'201, "open"},
        {"open", -25'201, -25'200, "expired"},
        {"open", -1, 61'199, "open"},
        {"open", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), "open"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quotation_display_status(c.stored, c.valid_until, c.now), c.shown)
            << c.stored << " " << c.valid_until.value_or(0) << " " << c.now;
}

TEST(QuotationDisplayStatus, TheListDayStartSplitsOpenRowsAsTheStatusDoes) {
    // The filter keeps valid_until >= day start as "open": for every validity
    // instant around the boundary the filter and the shown status agree.
    const std::int64_t now = kDayEnd + 1;  // 00:00:00 on 11 March at UTC+7
    const std::int64_t start = quotation_day_start(now);
    EXPECT_EQ(start, now);
    // The last second of a day maps back to that day's first second, while one second before the
    // start falls a whole day earlier.
    EXPECT_EQ(quotation_day_start(now + 86'399), now);
    EXPECT_EQ(quotation_day_start(now - 1), now - 86'400);
    // The first two instants are the first and last second of 10 March and must show as expired.
    // The other three lie on 11 March, up to its last second, and must show as open at each of the
    // three times tried that day.
    for (std::int64_t v : {kDayEnd - 86'399, kDayEnd, kDayEnd + 1, kDayEnd + 2, kDayEnd + 86'400})
        for (std::int64_t t : {now, now + 3600, now + 86'399}) {
            const bool filter_open = v >= quotation_day_start(t);
            EXPECT_EQ(quotation_display_status("open", v, t), filter_open ? "open" : "expired") << v << " at " << t;
        }
}

// A line that passes validation when quantity is above zero and price is not negative. VAT and
// discounts keep their defaults, so a test sets just the field it is about.
QuotationItemDto quotation_line(double quantity, double price) {
    QuotationItemDto l;
    l.product_id = "p1";
    l.unit = "cai";
    l.quantity = quantity;
    l.unit_price = price;
    return l;
}

TEST(QuotationLines, ChecksRunAsPassesInOrderWithQuotationTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Puts the changed line second, behind a valid one, so a check that looked at the first line
    // alone would miss the fault.
    auto with = [](auto change) {
        auto l = quotation_line(1, 100);
        change(l);
        return std::vector<QuotationItemDto>{quotation_line(2, 50), l};
    };
    struct Case {
        std::string name;
        std::vector<QuotationItemDto> lines;
        std::string outcome;
    };
    // Limits are inclusive: 0 and 100 percent pass, 100.5 does not. Infinity and NaN get the same
    // text as an out-of-range number, and negative zero counts as zero. The blank product holds a
    // non-breaking space, so blankness covers more than ASCII spaces.
    const Case cases[] = {
        {"no line", {}, "400 Báo giá phải có ít nhất 1 dòng"},
        {"blank product", with([](auto& l) { l.product_id = " \u00a0"; }), "400 Mỗi dòng báo giá phải chọn hàng hoá"},
        {"zero quantity", with([](auto& l) { l.quantity = 0; }), "400 Số lượng mỗi dòng báo giá phải lớn hơn 0"},
        {"infinite quantity", with([&](auto& l) { l.quantity = inf; }), "400 Số lượng mỗi dòng báo giá phải lớn hơn 0"},
        {"negative price", with([](auto& l) { l.unit_price = -0.01; }), "400 Đơn giá báo giá không được âm"},
        {"NaN price", with([&](auto& l) { l.unit_price = nan; }), "400 Đơn giá báo giá không được âm"},
        {"zero price", with([](auto& l) { l.unit_price = 0; }), "ok"},
        {"negative zero price", with([](auto& l) { l.unit_price = -0.0; }), "ok"},
        {"VAT 100", with([](auto& l) { l.vat_pct = 100; }), "ok"},
        {"VAT above 100", with([](auto& l) { l.vat_pct = 100.5; }), "400 %VAT mỗi dòng báo giá phải từ 0 đến 100"},
        {"negative VAT", with([](auto& l) { l.vat_pct = -1; }), "400 %VAT mỗi dòng báo giá phải từ 0 đến 100"},
        {"discount 150 %", with([](auto& l) { l.discount_pct = 150; }),
         "400 %chiết khấu mỗi dòng báo giá phải từ 0 đến 100"},
        {"negative discount %", with([](auto& l) { l.discount_pct = -5; }),
         "400 %chiết khấu mỗi dòng báo giá phải từ 0 đến 100"},
        {"discount 100 %", with([](auto& l) { l.discount_pct = 100; }), "ok"},
        {"negative discount amount", with([](auto& l) { l.discount_amount = -1; }),
         "400 Tiền chiết khấu mỗi dòng báo giá không được âm"},
        {"infinite discount amount", with([&](auto& l) { l.discount_amount = inf; }),
         "400 Tiền chiết khấu mỗi dòng báo giá không được âm"},
        // The product pass runs over every line before the quantity pass.
        {"product before quantity",
         [] {
             // The first line has a bad quantity and the second no product. Checking line by line
             // would report the quantity; the expected text is the product one.
             auto a = quotation_line(0, 1);
             auto b = quotation_line(1, 1);
             b.product_id = "";
             return std::vector<QuotationItemDto>{a, b};
         }(),
         "400 Mỗi dòng báo giá phải chọn hàng hoá"},
        {"price before VAT",
         [] {
             // Same idea one step later: the first line's VAT of 500 is passed over because the
             // price pass meets the second line's -1 first.
             auto a = quotation_line(1, 1);
             a.vat_pct = 500;
             auto b = quotation_line(1, -1);
             return std::vector<QuotationItemDto>{a, b};
         }(),
         "400 Đơn giá báo giá không được âm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quotation_rule_outcome([&] { validate_quotation_lines(c.lines); }), c.outcome) << c.name;
}

TEST(QuotationLines, AmountsRoundEachLineAndAddTheHeader) {
    // Gross is 3 x 33,333.5 = 100,000.5, rounded up to 100,001. Ten percent off is 10,000, leaving
    // 90,001; VAT at 8 % is 7,200.08, kept as 7,200, so the line totals 97,201.
    auto a = quotation_line(3, 33'333.5);
    a.discount_pct = 10;
    a.vat_pct = 8;
    // With an amount given, the percent is worked back from it: 5,000.4 rounds to 5,000, which is
    // 20 % of 25,000.
    auto b = quotation_line(2, 12'500);
    b.discount_amount = 5'000.4;
    b.vat_pct = 10;
    // VAT on 875 is 87.5 and rounds up to 88, giving 875 + 88 = 963.
    auto c = quotation_line(1, 1'000);
    c.discount_pct = 12.5;
    c.vat_pct = 10;
    // The amount wins over the 10 % also given. Held to the gross of 1,000 it becomes a 100 %
    // discount, so the total is 0.
    auto d = quotation_line(1, 1'000);
    d.discount_pct = 10;
    d.discount_amount = 1'500;  // clamped to the gross
    const auto m = quotation_line_amounts({a, b, c, d});
    ASSERT_EQ(m.lines.size(), 4u);
    EXPECT_EQ(m.lines[0], (QuotationLineAmounts{10, 10'000, 7'200, 97'201}));
    EXPECT_EQ(m.lines[1], (QuotationLineAmounts{20, 5'000, 2'000, 22'000}));
    EXPECT_EQ(m.lines[2], (QuotationLineAmounts{12.5, 125, 88, 963}));
    EXPECT_EQ(m.lines[3], (QuotationLineAmounts{100, 1'000, 0, 0}));
    // The header sums the rounded lines: 100,001 + 25,000 + 1,000 + 1,000. Its total of 127,001 -
    // 16,125 + 9,288 = 120,164 therefore equals the sum of the four line totals, with no stray
    // unit between them.
    EXPECT_EQ(m.subtotal, 127'001);
    EXPECT_EQ(m.discount_total, 16'125);
    EXPECT_EQ(m.vat_total, 9'288);
    EXPECT_EQ(m.total(), 120'164);
}

TEST(QuotationPatch, AbsentKeepsNullClearsTextIsTrimmed) {
    const std::optional<std::string> stored = "nv1";
    using P = std::optional<std::optional<std::string>>;
    // The outer optional tells whether the field was sent, the inner one whether it was null. An
    // empty outer value keeps the stored text, while a filled outer value with an empty inner one
    // clears it.
    EXPECT_EQ(patch_optional_text(P{}, stored), stored);
    EXPECT_EQ(patch_optional_text(P{std::optional<std::string>{}}, stored), std::nullopt);
    EXPECT_EQ(patch_optional_text(P{std::optional<std::string>{"   "}}, stored), std::nullopt);
    EXPECT_EQ(patch_optional_text(P{std::optional<std::string>{" nv2 "}}, stored), std::optional<std::string>{"nv2"});
}

// The id "L1" and the code "P1" matter to the split cases: the first is the key looked up in
// line_lots, the second appears in the refusal texts.
ConvertLine convert_line(double quantity, double discount = 0) {
    ConvertLine l;
    l.id = "L1";
    l.product_id = "p1";
    l.unit = "cai";
    l.quantity = quantity;
    l.unit_price = 100;
    l.discount_amount = discount;
    l.product_code = "P1";
    return l;
}

TEST(QuotationConversion, LotSplitsAreCheckedAndMerged) {
    struct Case {
        std::string body;
        double quantity;
        std::size_t position;
        std::string outcome;  // "ok lot:qty,lot:qty" or the refusal
    };
    // A split is found under the line id or under its zero-based position, so key "1" does not
    // touch position 0, while messages count from one and position 2 reads "Dòng 3". Lots are
    // trimmed before merging, making "A" and " A " one part of 5. A blank lot with quantity 0 is
    // skipped, but one with a quantity is refused. The sum allows a tiny difference: 10.0000005
    // passes for 10, 9.9 does not.
    const Case cases[] = {
        {R"({})", 10, 0, "ok "},
        {R"({"line_lots":{"L1":{"lot_serial":"A"}}})", 10, 0, "ok "},
        {R"({"line_lots":{"L1":[{"lot_serial":"A","quantity":2},{"lot_serial":" A ","quantity":3}]}})", 5, 0,
         "ok A:5,"},
        {R"({"line_lots":{"0":[{"lot_serial":"A","quantity":4},{"lot_serial":"B","quantity":6.0000005}]}})", 10, 0,
         "ok A:4,B:6.0000005,"},
        {R"({"line_lots":{"1":[{"lot_serial":"A","quantity":4}]}})", 10, 0, "ok "},
        {R"({"line_lots":{"L1":[{"lot_serial":"","quantity":0},{"lot_serial":"A","quantity":10}]}})", 10, 0,
         "ok A:10,"},
        {R"({"line_lots":{"L1":[{"lot_serial":" ","quantity":1}]}})", 1, 2,
         "400 Dòng 3 (P1): có phần số lượng chưa chọn lô."},
        {R"({"line_lots":{"L1":[{"lot_serial":"A","quantity":0}]}})", 1, 0,
         "400 Dòng 1 (P1): số lượng của lô A phải lớn hơn 0."},
        {R"({"line_lots":{"L1":[{"lot_serial":"A","quantity":"2"}]}})", 2, 0,
         "400 Dòng 1 (P1): số lượng của lô A phải lớn hơn 0."},
        {R"({"line_lots":{"L1":[{"lot_serial":"A","quantity":-2}]}})", 2, 0,
         "400 Dòng 1 (P1): số lượng của lô A phải lớn hơn 0."},
        // Quantities stay quantities in the refusal: never rounded to look equal.
        {R"({"line_lots":{"L1":[{"lot_serial":"A","quantity":4},{"lot_serial":"B","quantity":5.9}]}})", 10, 0,
         "400 Dòng 1 (P1): tổng số lượng các lô (9,9) phải bằng số lượng trên báo giá (10)."},
        {R"({"line_lots":{"L1":[{"lot_serial":"A","quantity":1.25}]}})", 1.5, 0,
         "400 Dòng 1 (P1): tổng số lượng các lô (1,25) phải bằng số lượng trên báo giá (1,5)."},
    };
    for (const auto& c : cases) {
        const auto body = boost::json::parse(c.body);
        // The successful split is also thrown as a BadRequest, since the helper returns no value
        // except through an exception message.
        std::string got = quotation_rule_outcome([&] {
            auto split = conversion_lot_split(body, convert_line(c.quantity), c.position);
            std::string s;
            for (const auto& p : split) s += p.lot + ":" + fmt::format("{}", p.quantity) + ",";
            throw core::AppError::bad_request(s);
        });
        // Swaps the "400 " prefix for "ok " when success is expected. A real refusal in such a
        // case still fails, because its text then stands where the lots should be; a split that
        // succeeds where a refusal is expected keeps "400 " and fails as well.
        if (got.rfind("400 ", 0) == 0 && c.outcome.rfind("ok ", 0) == 0) got = "ok " + got.substr(4);
        EXPECT_EQ(got, c.outcome) << c.body;
    }
}

TEST(QuotationConversion, ASplitLineSharesItsDiscountExactly) {
    struct Case {
        double quantity;
        double discount;
        std::vector<LotPart> split;
        std::vector<double> shares;
    };
    // Each part but the last is rounded, and the last takes the rest: 100 over 1 and 2 of 3 gives
    // 33 and 67. Halves round up, so 5 over two equal parts gives 3 and then 2. Without a split
    // the single item carries the whole discount.
    const Case cases[] = {
        {3, 100, {{"A", 1}, {"B", 2}}, {33, 67}},
        {3, 100, {{"A", 1}, {"B", 1}, {"C", 1}}, {33, 33, 34}},
        {10, 0, {{"A", 4}, {"B", 6}}, {0, 0}},
        {2, 5, {{"A", 1}, {"B", 1}}, {3, 2}},
        {4, 1000, {}, {1000}},
    };
    for (const auto& c : cases) {
        // LOTX is passed even with a split, to show that the lots of the parts win over the
        // product's lot.
        const auto items = conversion_items(convert_line(c.quantity, c.discount), c.split, "LOTX", "twh");
        ASSERT_EQ(items.size(), c.shares.size());
        double sum = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].discount_amount, c.shares[i]) << c.quantity << " part " << i;
            EXPECT_EQ(items[i].warehouse_id, std::optional<std::string>("twh"));
            EXPECT_EQ(items[i].lot_serial, c.split.empty() ? std::string("LOTX") : c.split[i].lot);
            sum += *items[i].discount_amount;
        }
        // Exact comparison is intended: the shares must add up to the line discount with no
        // tolerance.
        EXPECT_EQ(sum, c.discount);
    }
}

TEST(QuotationConversion, ProductLotIsATrimmedNonBlankText) {
    // The number under p3 is treated as no lot, not converted to text, and a body that is not an
    // object yields nothing instead of throwing.
    const auto body = boost::json::parse(R"({"lots":{"p1":" L-01 ","p2":"  ","p3":7}})");
    EXPECT_EQ(conversion_product_lot(body, "p1"), std::optional<std::string>("L-01"));
    EXPECT_EQ(conversion_product_lot(body, "p2"), std::nullopt);
    EXPECT_EQ(conversion_product_lot(body, "p3"), std::nullopt);
    EXPECT_EQ(conversion_product_lot(boost::json::parse("[1]"), "p1"), std::nullopt);
}

}  // namespace
}  // namespace mervane::handlers::quotations_api
