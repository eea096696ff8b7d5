/*
 * Pins the pure purchase order rules to exact values: refusal texts, rounding, default warehouses,
 * fee sharing, stock reversal and the shown discount. Apart from a few direct checks, the tests
 * loop over a table of inputs with expected outputs, so a new case is normally one more row. Lines
 * start from purchase_rule_line, which is valid when given a positive quantity and a price not
 * below 0, and a test then spoils or fills single fields. purchase_refusal_of turns a thrown
 * refusal into its text, so accepted and refused input can share one table. Amounts are compared
 * exactly, without a tolerance, so a change in rounding order can fail a row.
 */
#include "orders/purchases/purchase_rules.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <functional>
#include <limits>

namespace mervane::handlers::purchases_api {
namespace {

using core::AppError;

// Leaves discount, VAT, lot and warehouse unset, so a test sees the effect of just the fields it
// sets itself.
CreatePurchaseItemRequest purchase_rule_line(double qty, double price) {
    CreatePurchaseItemRequest l;
    l.product_id = "P1";
    l.unit = "cai";
    l.quantity = qty;
    l.unit_price = price;
    return l;
}

// Gives the refusal's message, or an empty text when f returns normally, so an expected "" means
// the input was accepted. Only AppError is caught; another exception type escapes and fails the
// test.
std::string purchase_refusal_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.message();
    }
    return "";
}

TEST(PurchaseRules, CostRoundingKeepsWholeNumbersFourDecimalsAndNoNegativeZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 99.9999996 lies within 1e-6 of 100 and becomes whole, while 33.333333 is too far from 33 and
    // keeps four decimals. -0.00001 rounds to zero from below, the case where a negative zero
    // could appear. A negative cost such as -2.5 passes through unchanged.
    struct Case {
        double in, out;
    } cases[] = {{99.9999996, 100}, {33.333333, 33.3333}, {1.23456, 1.2346}, {10, 10}, {nan, 0}, {inf, 0},
                 {-0.0, 0},         {-0.00001, 0},        {-2.5, -2.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const double r = purchase_cost_round(c.in);
        EXPECT_EQ(r, c.out);
        // EXPECT_EQ holds -0.0 and 0.0 equal, so the sign bit needs its own check.
        EXPECT_FALSE(r == 0 && std::signbit(r));
    }
}

TEST(PurchaseRules, LineChecksRefuseTheFirstBadLineWithItsNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Puts the spoiled line after a good one, so the message has to say "Dòng 2": numbering starts
    // at 1 and counts the good lines too.
    auto with = [](const std::function<void(CreatePurchaseItemRequest&)>& f) {
        auto l = purchase_rule_line(1, 10);
        f(l);
        return std::vector<CreatePurchaseItemRequest>{purchase_rule_line(2, 5), l};
    };
    struct Case {
        std::vector<CreatePurchaseItemRequest> lines;
        std::string message;
    } cases[] = {
        {{}, "Đơn mua phải có ít nhất một dòng hàng"},
        {with([](auto& l) { l.quantity = 0; }),
         "Dòng 2: số lượng phải lớn hơn 0 (trả hàng cho NCC thì lập phiếu trả hàng NCC)"},
        {with([&](auto& l) { l.quantity = nan; }),
         "Dòng 2: số lượng phải lớn hơn 0 (trả hàng cho NCC thì lập phiếu trả hàng NCC)"},
        {with([](auto& l) { l.unit_price = -1; }), "Dòng 2: đơn giá không được âm (giảm giá thì dùng chiết khấu)"},
        {with([](auto& l) { l.vat_pct = 100.5; }), "Dòng 2: %VAT phải từ 0 đến 100"},
        {with([](auto& l) { l.discount_pct = -1; }), "Dòng 2: %chiết khấu phải từ 0 đến 100"},
        {with([](auto& l) { l.discount_amount = -1; }), "Dòng 2: tiền chiết khấu không được âm"},
        {with([](auto& l) {
             // The upper ends are allowed: 100 % VAT, 100 % discount and a zero price together
             // give no refusal.
             l.vat_pct = 100;
             l.discount_pct = 100;
             l.unit_price = 0;
         }),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(purchase_refusal_of([&] { validate_purchase_lines(c.lines); }), c.message);
    }
    // The first wrong line is named even when a later one is wrong too.
    auto both = std::vector{purchase_rule_line(0, 1), purchase_rule_line(-1, -1)};
    EXPECT_EQ(purchase_refusal_of([&] { validate_purchase_lines(both); }),
              "Dòng 1: số lượng phải lớn hơn 0 (trả hàng cho NCC thì lập phiếu trả hàng NCC)");
    // A missing fee is fine and so is zero, but NaN is refused with the same text as a negative
    // fee. The bad value sits in the second place here, so checking just the first fee would not
    // pass.
    EXPECT_EQ(purchase_refusal_of([&] { validate_purchase_fees(1, -0.5, std::nullopt); }), "Phí khác không được âm");
    EXPECT_EQ(purchase_refusal_of([&] { validate_purchase_fees(std::nullopt, nan, 0); }), "Phí khác không được âm");
    EXPECT_EQ(purchase_refusal_of([&] { validate_purchase_fees(0, 0, 5); }), "");
}

// Halves go away from zero: 2 × 1.25 = 2.5 gives 3, where rounding to even would give 2. VAT is
// rounded by itself: 10 % of 12345 is 1234.5, so 1235, and the total is 13580. A discount amount
// wins by being present, not by being above zero: an amount of 0 beside 10 % leaves the net at
// 100. An amount of 150 on a gross of 100 stops at a net of 0.
TEST(PurchaseRules, LineAmountsRoundHalfAwayAndTheGivenDiscountAmountWins) {
    struct Case {
        double qty, price;
        std::optional<double> pct, amount, vat;
        PurchaseLineAmounts out;
    } cases[] = {
        {3, 0.5, {}, {}, {}, {2, 0, 2}},
        {2, 1.25, {}, {}, {}, {3, 0, 3}},
        {1, 12345, {}, {}, 10, {12345, 1235, 13580}},
        {1, 100, {}, 150, 10, {0, 0, 0}},
        {1, 100, 10, 0, {}, {100, 0, 100}},
        {1, 100, 10, {}, {}, {90, 0, 90}},
        {4, 25, 100, {}, 10, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto l = purchase_rule_line(c.qty, c.price);
        l.discount_pct = c.pct;
        l.discount_amount = c.amount;
        l.vat_pct = c.vat;
        EXPECT_EQ(purchase_line_discount(l), c.out) << c.qty << " x " << c.price;
    }
}

// The requested warehouse holds when a line names it; W3, which no line uses, gives way to W1, the
// first line's. The fallback counts only when neither the request nor a line names one: W4 on a
// line beats W9. Blank texts count as missing throughout.
TEST(PurchaseRules, HeaderWarehouse) {
    auto line_in = [](std::optional<std::string> w) {
        auto l = purchase_rule_line(1, 1);
        l.warehouse_id = std::move(w);
        return l;
    };
    using W = std::optional<std::string>;
    struct Case {
        W requested;
        std::vector<CreatePurchaseItemRequest> lines;
        W fallback, out;
    } cases[] = {
        {"W2", {line_in("W1"), line_in("W2")}, {}, "W2"}, {"W3", {line_in("W1"), line_in("W2")}, {}, "W1"},
        {{}, {line_in({}), line_in("  ")}, {}, {}},       {" ", {line_in({})}, "W9", "W9"},
        {"W1", {line_in({}), line_in("W1")}, {}, "W1"},   {{}, {line_in("W4")}, "W9", "W4"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_purchase_header_warehouse(c.requested, c.lines, c.fallback), c.out);
}

// A tab counts as blank just as spaces do, and a blank value becomes nullopt, not an empty string.
TEST(PurchaseRules, OneLotRuleAtTheRequestBoundary) {
    auto lines = std::vector{purchase_rule_line(1, 1), purchase_rule_line(1, 1), purchase_rule_line(1, 1)};
    lines[0].lot_serial = "  ";
    lines[1].lot_serial = " L1 ";
    lines[1].warehouse_id = " W2 ";
    lines[2].warehouse_id = "\t";
    normalize_purchase_lines(lines);
    EXPECT_EQ(lines[0].lot_serial, std::nullopt);
    EXPECT_EQ(lines[1].lot_serial, "L1");
    EXPECT_EQ(lines[1].warehouse_id, "W2");
    EXPECT_EQ(lines[2].warehouse_id, std::nullopt);
}

// Missing labels are filled with empty texts, a fourth is dropped, and a long one is cut at 100
// characters. The long label uses a character of several bytes, so a cut by bytes would leave
// fewer than 100 characters or break one apart.
TEST(PurchaseRules, FeeLabelsAreThreeTrimmedTextsCutByCharacters) {
    std::string long_label;
    for (int i = 0; i < 101; ++i) long_label += "ệ";
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "ệ";
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    } cases[] = {
        {{"Phí ship"}, {"Phí ship", "", ""}},
        {{}, {"", "", ""}},
        {{" a ", "b", "c", "d"}, {"a", "b", "c"}},
        {{long_label}, {hundred, "", ""}},
    };
    for (const auto& c : cases) {
        const auto v = boost::json::parse(normalize_fee_labels(c.in));
        // ASSERT stops the test here on a wrong size, since the loop below indexes three elements.
        ASSERT_EQ(v.as_array().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(v.as_array()[i].as_string(), c.out[i]);
    }
}

// Warehouse and lot are fixed, so two keys differ by product alone.
checks::LotKey purchase_rule_key(std::string product) { return {std::move(product), "W", ""}; }

// In "fees by net", A carries 480000 of 600000, so 96000 of the 120000 pool: (480000 + 96000) / 24
// = 24000 per base unit. VAT raises a line's cost but not its share: (528000 + 96000) / 24 =
// 26000. With no net amount at all, 50000 is spread over 4 + 6 base units, 5000 each. Lines with
// the same key merge before dividing: 186000 / 18 = 10333.3333. Zero base quantity gives a cost of
// 0 instead of a division by zero.
TEST(PurchaseRules, LandedCostSharesFeesByNetThenByBaseQuantity) {
    const auto a = purchase_rule_key("A"), b = purchase_rule_key("B");
    struct Case {
        std::string name;
        std::vector<CostedPurchaseLine> lines;
        double pool;
        std::map<checks::LotKey, double> out;
    } cases[] = {
        {"fees by net", {{a, 480000, 24, 480000}, {b, 120000, 10, 120000}}, 120000, {{a, 24000}, {b, 14400}}},
        {"cost with VAT, shares still by net",
         {{a, 528000, 24, 480000}, {b, 120000, 10, 120000}},
         120000,
         {{a, 26000}, {b, 14400}}},
        {"no fees", {{a, 480000, 24, 480000}, {b, 120000, 10, 120000}}, 0, {{a, 20000}, {b, 12000}}},
        {"a free line carries no fee", {{a, 480000, 24, 480000}, {b, 0, 5, 0}}, 120000, {{a, 25000}, {b, 0}}},
        {"free goods share by base quantity", {{a, 0, 4, 0}, {b, 0, 6, 0}}, 50000, {{a, 5000}, {b, 5000}}},
        {"nothing to carry the fees", {{a, 0, 0, 0}, {b, 0, 0, 0}}, 50000, {{a, 0}, {b, 0}}},
        {"one group over two units", {{a, 120000, 12, 120000}, {a, 66000, 6, 66000}}, 0, {{a, 10333.3333}}},
        {"near-whole result", {{a, 99.9999996, 1, 0}}, 0, {{a, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(landed_unit_costs(c.lines, c.pool), c.out);
    }
}

// The average comes from the value left: 20 × 110 − 10 × 120 = 1000 over 10 units gives 100. When
// the quantity left is zero or below, both numbers become 0. When quantity remains but the value
// would go negative, as in 10 × 10 − 5 × 30 = −50, the old average of 10 stays.
TEST(PurchaseRules, ReversalTakesThePurchaseOutNeverBelowZero) {
    struct Case {
        double q, a, b, u;
        std::pair<double, double> out;
    } cases[] = {
        {10, 100, 4, 100, {6, 100}}, {20, 110, 10, 120, {10, 100}}, {10, 110, 10, 120, {0, 0}},
        {5, 100, 10, 100, {0, 0}},   {10, 10, 5, 30, {5, 10}},      {-3, 50, 2, 50, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reverse_purchase_stock(c.q, c.a, c.b, c.u), c.out) << c.q << " " << c.a << " " << c.b << " " << c.u;
}

TEST(PurchaseRules, ShownDiscountStartsFromTheRoundedGross) {
    struct Case {
        double qty, price, total, vat;
        DerivedDiscount out;
    } cases[] = {
        {3, 100, 200, 0, {100, 33.33}}, {3, 100, 330, 30, {0, 0}},  {3, 100, 350, 30, {0, 0}},
        {0, 100, 0, 0, {0, 0}},         {1, 100.4, 100, 0, {0, 0}},  // saving rounds the gross: no discount was entered
        {1, 100.6, 100, 0, {1, 0.99}},
    };
    for (const auto& c : cases) EXPECT_EQ(derive_purchase_discount(c.qty, c.price, c.total, c.vat), c.out);
}

}  // namespace
}  // namespace mervane::handlers::purchases_api
