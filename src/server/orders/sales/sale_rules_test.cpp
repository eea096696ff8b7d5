/*
 * Table-driven tests that pin down the rules behind a sale order: line money, input checks,
 * warehouses and lots, deposits, payments, credit limit, fee labels, commissions, expiry dates and
 * paging. Each test calls the rule functions directly with literal inputs, without a database or
 * server, and compares the results or the full refusal text. Rules that refuse by throwing
 * AppError run through a helper that turns the throw into its message, so an empty expected text
 * means the input is accepted. The tests share no state and can run in any order. A reworded
 * Vietnamese message has to be changed here as well.
 */
#include "orders/sales/sale_rules.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>

#include "engines/debt/credit_limit.hpp"
#include "orders/commissions/sale_commissions.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/stock_key.hpp"

namespace mervane::handlers::sales_api {
namespace {

using core::AppError;
using mervane::commissions::choose_commission_rule;
using mervane::commissions::commission_amount;
using mervane::commissions::commission_worth_writing;
using mervane::commissions::CommissionRule;
using mervane::debt::credit_limit_exceeded;
using mervane::debt::credit_limit_message;
using mervane::debt::owner_credit_override;

// Discount, VAT, lot and warehouse keep the request type's own defaults. With quantity 1 and price
// 10 the line passes validate_sale_lines, so a test can start from it and spoil one field at a
// time.
CreateSaleItemRequest sale_rule_line(double qty, double price) {
    CreateSaleItemRequest l;
    l.product_id = "P1";
    l.unit = "cai";
    l.quantity = qty;
    l.unit_price = price;
    return l;
}

// Only AppError is caught; another kind of exception leaves the helper and fails the test. An
// accepted call gives "", so a refusal with an empty message would look the same.
std::string sale_rules_refusal_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.message();
    }
    return "";
}

TEST(SaleRules, LineMoneyRoundsHalvesAwayAndAppliesDiscountThenVat) {
    // The wanted values read as gross, {discount percent, discount amount}, VAT and total. Each
    // step is rounded before the next uses it: 3 x 33,333.5 = 100,000.5 becomes 100,001, its 10%
    // VAT of 10,000.1 becomes 10,000, and the total is 110,001. VAT is taken after the discount:
    // 200,000 less 20,000 leaves 180,000, and 8% of that is 14,400.
    struct Case {
        double qty, price;
        std::optional<double> pct, amount;
        double vat;
        LineMoney want;
    };
    // A given amount is rounded, capped at the gross and turned back into a percent: 5,000.4 off
    // 25,000 becomes 5,000 and 20%, 30,000 becomes 25,000 and 100%, and 2.5 off 10 becomes 3 and
    // 30%. On a gross of 0 no percent can be derived, so the given 15 is kept. An infinite amount
    // counts as no discount.
    const Case cases[] = {
        {3, 33'333.5, {}, {}, 10, {100'001, {0, 0}, 10'000, 110'001}},
        {3, 33'333.5, 5, {}, 0, {100'001, {5, 5'000}, 0, 95'001}},
        {3, 33'333.5, 10, {}, 0, {100'001, {10, 10'000}, 0, 90'001}},
        {1, 25'000, {}, 5'000.4, 0, {25'000, {20, 5'000}, 0, 20'000}},
        {1, 25'000, {}, 30'000, 0, {25'000, {100, 25'000}, 0, 0}},
        {1, 10, 50, 2.5, 0, {10, {30, 3}, 0, 7}},  // a given amount wins over the percent
        {1, 0, 15, 0, 0, {0, {15, 0}, 0, 0}},
        {2, 100'000, 10, {}, 8, {200'000, {10, 20'000}, 14'400, 194'400}},
        {1, 0.5, {}, {}, 0, {1, {0, 0}, 0, 1}},  // 0.5 rounds up
        {1, 100, {}, std::numeric_limits<double>::infinity(), 0, {100, {0, 0}, 0, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line_money(c.qty, c.price, c.pct, c.amount, c.vat), c.want) << c.qty << " x " << c.price;
    }
}

TEST(SaleRules, LineChecksReportTheFirstFaultOfTheFirstBadLine) {
    const double nan = std::nan("");
    struct Case {
        std::function<void(CreateSaleItemRequest&)> spoil;
        std::string want;
    };
    // The spoiled line is the second of three and lines are counted from 1, hence "Dòng 2". NaN
    // stands beside the plain bad numbers because ordered comparisons with it are false: a check
    // written as quantity <= 0 would let it through.
    const Case cases[] = {
        {[](auto& l) { l.quantity = 0; }, "Dòng 2: số lượng phải lớn hơn 0 (khách trả hàng thì lập phiếu trả hàng)"},
        {[&](auto& l) { l.quantity = nan; }, "Dòng 2: số lượng phải lớn hơn 0 (khách trả hàng thì lập phiếu trả hàng)"},
        {[](auto& l) { l.quantity = -1; }, "Dòng 2: số lượng phải lớn hơn 0 (khách trả hàng thì lập phiếu trả hàng)"},
        {[](auto& l) {
             // Price and VAT are both wrong here and the price message must win, which fixes the
             // order of the checks within a line.
             l.unit_price = -1;
             l.vat_pct = 101;
         },
         "Dòng 2: đơn giá không được âm (giảm giá thì dùng chiết khấu)"},
        {[](auto& l) { l.unit_price = std::numeric_limits<double>::infinity(); },
         "Dòng 2: đơn giá không được âm (giảm giá thì dùng chiết khấu)"},
        {[](auto& l) { l.vat_pct = 100.0001; }, "Dòng 2: %VAT phải từ 0 đến 100"},
        {[](auto& l) { l.discount_pct = -0.5; }, "Dòng 2: %chiết khấu phải từ 0 đến 100"},
        {[&](auto& l) { l.discount_pct = nan; }, "Dòng 2: %chiết khấu phải từ 0 đến 100"},
        {[](auto& l) { l.discount_amount = -1; }, "Dòng 2: tiền chiết khấu không được âm"},
        {[](auto& l) {
             // The edges that must pass: negative zero equals zero and is no negative price, and
             // 100% VAT and 0% discount lie inside their ranges.
             l.unit_price = -0.0;
             l.vat_pct = 100;
             l.discount_pct = 0;
         },
         ""},
    };
    for (const auto& c : cases) {
        // The third line has a zero quantity and a negative price, so a check that went on past
        // the second line would report the wrong one.
        std::vector<CreateSaleItemRequest> lines{sale_rule_line(1, 10), sale_rule_line(1, 10), sale_rule_line(0, -5)};
        c.spoil(lines[1]);
        // An accepted case needs a list without faults, so the bad third line is dropped.
        if (c.want.empty()) lines.pop_back();
        EXPECT_EQ(sale_rules_refusal_of([&] { validate_sale_lines(lines); }), c.want);
    }
    EXPECT_EQ(sale_rules_refusal_of([] { validate_sale_lines({}); }), "Đơn bán phải có ít nhất 1 dòng hàng");
    // An absent slot, 0 and -0 are all acceptable, and so is a listed fee of 0; only amounts below
    // zero are refused, down to -0.01.
    const std::optional<double> slots[] = {0.0, -0.0, {}};
    EXPECT_EQ(sale_rules_refusal_of([&] {
                  validate_sale_fees(slots, std::vector<CreateSaleFeeRequest>{{"a", 0}});
              }),
              "");
    const std::optional<double> bad_slot[] = {-0.01};
    EXPECT_EQ(sale_rules_refusal_of([&] { validate_sale_fees(bad_slot, {}); }), "Phí khác không được âm");
    // The bad fee is the second of the list, so the check cannot stop after the first entry.
    EXPECT_EQ(sale_rules_refusal_of([&] {
                  validate_sale_fees({}, std::vector<CreateSaleFeeRequest>{{"a", 1}, {"b", nan}});
              }),
              "Phí khác không được âm");
}

TEST(SaleRules, OrderWarehouseFollowsTheLines) {
    auto lines_in = [](const std::vector<std::optional<std::string>>& ws) {
        std::vector<CreateSaleItemRequest> out;
        for (auto& w : ws) {
            auto l = sale_rule_line(1, 1);
            l.warehouse_id = w;
            out.push_back(l);
        }
        return out;
    };
    using W = std::optional<std::string>;
    struct Case {
        W header;
        std::vector<W> lines;
        W fallback;
        W want;
    };
    // The header warehouse stands only while some line uses it, by naming it or by leaving its own
    // blank: with header A, lines B and blank give A, but B and B give B. Otherwise the first line
    // that names one decides, so header K3 over K1 and K2 gives K1. The fallback serves only when
    // neither header nor lines name a warehouse. Spaces alone count as absent.
    const Case cases[] = {
        {"A", {"B", "B"}, {}, "B"},     {"A", {"A", "B"}, {}, "A"},     {"A", {"B", {}}, {}, "A"},
        {{}, {"B", "C"}, {}, "B"},      {{}, {{}, {}}, {}, {}},         {{}, {{}, {}}, "K1", "K1"},
        {"K3", {"K1", "K2"}, {}, "K1"}, {"K2", {"K1", "K2"}, {}, "K2"}, {{}, {"K2", {}}, "K1", "K2"},
        {"  ", {" B ", "B"}, {}, "B"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_sale_warehouse(c.header, lines_in(c.lines), c.fallback), c.want);
}

TEST(SaleRules, LotsAreTrimmedAndBlankIsNoLot) {
    EXPECT_EQ(core::normalize_lot(std::string(" L1 ")), "L1");
    EXPECT_EQ(core::normalize_lot(std::string(" \t ")), std::nullopt);
    EXPECT_EQ(core::normalize_lot(std::nullopt), std::nullopt);
    std::vector<CreateSaleItemRequest> lines{sale_rule_line(1, 1)};
    // A trim that knows only ASCII blanks would leave the no-break space in front. The lines are
    // changed in place, so the results are read from the same vector.
    lines[0].lot_serial = "\u00a0L1 ";
    lines[0].warehouse_id = "  ";
    normalize_sale_lines(lines);
    EXPECT_EQ(lines[0].lot_serial, "L1");
    EXPECT_EQ(lines[0].warehouse_id, std::nullopt);
}

TEST(SaleRules, HeldDepositQuantitiesSplitALine) {
    auto item = [](std::string id, double price, std::optional<double> factor, double free) {
        return UsableDepositItem{std::move(id), "D", "P1", price, factor, free};
    };
    using Parts = std::vector<DepositLinePart>;
    // Part quantities are in the line's unit; deposit_base_qty and the amounts left are in base
    // units. Prices are converted by the factors: 20 free pieces at 100 against 2 boxes of 12
    // cover 20 / 12 = 1.667 boxes at 100 x 12 = 1,200, and the other 0.333 box keeps the line's
    // price of 1,300. An empty deposit_item_id marks the part sold without a deposit.
    struct Case {
        std::vector<UsableDepositItem> items;
        std::optional<double> line_factor;
        double qty, price;
        Parts want;
        std::vector<double> left;
    };
    const Case cases[] = {
        {{item("I1", 90, 1.0, 3)}, 1.0, 5, 100, {{"I1", 3, 90, 3}, {{}, 2, 100, 0}}, {0}},
        {{item("I1", 90'000, 1.0, 4)}, 1.0, 10, 100'000, {{"I1", 4, 90'000, 4}, {{}, 6, 100'000, 0}}, {0}},
        {{item("I1", 90, 1.0, 10)}, 1.0, 5, 100, {{"I1", 5, 90, 5}}, {5}},
        {{item("I1", 100, 1.0, 20)},
         12.0,
         2,
         1'300,
         {{"I1", 20.0 / 12, 1'200, 20}, {{}, 2 - 20.0 / 12, 1'300, 0}},
         {0}},
        // A deposit line in boxes of 12 priced 1,200 a box, sold by the piece.
        {{item("I1", 1'200, 12.0, 24)}, 1.0, 6, 150, {{"I1", 6, 100, 6}}, {18}},
        // Legacy lines without a unit serve base-unit lines only.
        {{item("I1", 90, {}, 10)}, 12.0, 1, 1'300, {{{}, 1, 1'300, 0}}, {10}},
        {{item("I1", 90, {}, 10)}, 1.0, 4, 100, {{"I1", 4, 90, 4}}, {6}},
        // The oldest deposit first; a line unit without a factor is sold whole.
        {{item("I1", 80, 1.0, 2), item("I2", 90, 1.0, 2)}, 1.0, 3, 100, {{"I1", 2, 80, 2}, {"I2", 1, 90, 1}}, {0, 1}},
        {{item("I1", 80, 1.0, 2)}, {}, 3, 100, {{{}, 3, 100, 0}}, {2}},
    };
    for (const auto& c : cases) {
        // deposit_line_qty lowers remaining_base_qty in the list it is given, so each case works
        // on a copy, and that copy is checked afterwards.
        auto items = c.items;
        auto parts = deposit_line_qty(items, "P1", c.line_factor, c.qty, c.price);
        ASSERT_EQ(parts.size(), c.want.size()) << c.qty;
        double sum = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].deposit_item_id, c.want[i].deposit_item_id);
            EXPECT_NEAR(parts[i].quantity, c.want[i].quantity, 1e-9);
            EXPECT_NEAR(parts[i].unit_price, c.want[i].unit_price, 1e-9);
            EXPECT_NEAR(parts[i].deposit_base_qty, c.want[i].deposit_base_qty, 1e-9);
            sum += parts[i].quantity;
        }
        // Unlike the single parts, the sum is compared exactly: a split must neither lose nor add
        // any of the ordered quantity, even though 20 / 12 has no exact binary form.
        EXPECT_EQ(sum, c.qty);
        for (std::size_t i = 0; i < c.left.size(); ++i) EXPECT_NEAR(items[i].remaining_base_qty, c.left[i], 1e-9);
    }
}

TEST(SaleRules, DepositMoneySpreadsOverCoveredLinesOldestFirst) {
    const std::vector<ReceivedDeposit> deposits{{"D1", 1'000'000, {"A"}}, {"D2", 500'000, {"A", "B"}}, {"D3", 100, {}}};
    const std::vector<DepositLineAmount> lines{{"A", 600'000}, {"B", 900'000}, {"A", -5}};
    // D1 covers product A alone and takes its 600,000. D2 covers A and B, finds nothing left of A
    // and puts its whole 500,000 on B. D3 covers no product and gets no entry, and the line of -5
    // takes nothing away from A.
    const auto alloc = allocate_deposits_to_lines(deposits, lines);
    EXPECT_EQ(alloc, (std::vector<DepositAllocation>{{"D1", 1'000'000, 600'000}, {"D2", 500'000, 500'000}}));
    // An application holds what was paid, what stays on the deposit and whether it is used up: D1
    // pays 600,000 of its 1,000,000 and keeps 400,000, while D2 is finished.
    EXPECT_EQ(apply_deposit_money(alloc, 1'500'000),
              (std::vector<DepositApplication>{{"D1", 600'000, 400'000, false}, {"D2", 500'000, 0, true}}));
    // The order total caps what deposits pay; an allocation of 0.01 or less pays nothing.
    EXPECT_EQ(apply_deposit_money(alloc, 700'000),
              (std::vector<DepositApplication>{{"D1", 600'000, 400'000, false}, {"D2", 100'000, 400'000, false}}));
    EXPECT_EQ(apply_deposit_money({{"D1", 0.005, 0.005}, {"D2", 50, 50}}, 1'000),
              (std::vector<DepositApplication>{{"D2", 50, 0, true}}));
}

TEST(SaleRules, NewOrderMoneyChecksComeInTheirOrder) {
    struct Case {
        double total, deposit, paid;
        bool no_credit;
        std::string want;
    };
    // The balance is the total minus the deposit. With a deposit and an unpaid balance the deposit
    // message comes first, even for a cash-only customer as in the first case. A difference of
    // 0.005 either way is let through, while 0.02 too much is refused.
    const Case cases[] = {
        {1'500'000, 1'000'000, 0, true,
         "Đơn dùng cọc — phải thanh toán đủ phần dư 500000đ ngay, không được ghi nợ. (Cọc đã trừ 1000000đ, đơn còn lại "
         "500000đ.)"},
        {1'500'000, 500'000, 1'000'000, false, ""},
        {1'500'000, 500'000, 1'000'000.02, true,
         "Số tiền thanh toán (1000000) vượt quá công nợ còn lại của đơn (1000000). (Tổng đơn 1500000đ, cọc đã trừ "
         "500000đ.)"},
        {100'000, 0, 100'000.005, true, ""},
        {100'000, 0, 100'020, false,
         "Số tiền thanh toán (100020) vượt quá công nợ còn lại của đơn (100000). (Tổng đơn 100000đ, cọc đã trừ 0đ.)"},
        {500'000, 0, 400'000, true, "Khách 'An' chỉ bán tiền mặt (không cho nợ) — phải thu đủ."},
        {500'000, 0, 400'000, false, ""},
        {500'000, 0, 499'999.995, true, ""},
    };
    for (const auto& c : cases) {
        auto r = new_order_money_refusal(c.total, c.deposit, c.paid, c.no_credit, "An");
        EXPECT_EQ(r ? r->message() : "", c.want) << c.total << " " << c.paid;
    }
}

TEST(SaleRules, CreditLimitToleranceAndOwnerOverride) {
    struct Case {
        double limit, before, after;
        bool exceeded;
    };
    // Two things must hold together: the new debt is above the limit, and it has grown. A customer
    // already at 12,000,000 against a limit of 10,000,000 may save an order that leaves the debt
    // as it is, but not one that adds 1. Going from 10.5 to 10.505 is growth within the tolerance.
    // A limit of 0 or below means no limit.
    const Case cases[] = {
        {10'000'000, 9'000'000, 10'000'000.005, false},
        {10'000'000, 9'000'000, 10'000'000.02, true},
        {10'000'000, 12'000'000, 12'000'000, false},
        {10'000'000, 12'000'000, 12'000'001, true},
        {0, 0, 1e12, false},
        {-5, 0, 1e12, false},
        {10, 10.5, 10.505, false},
    };
    for (const auto& c : cases) EXPECT_EQ(credit_limit_exceeded(c.limit, c.before, c.after), c.exceeded) << c.after;
    EXPECT_EQ(credit_limit_message(12'500'000, 10'000'000),
              "Vượt hạn mức nợ. Tổng nợ dự kiến 12.500.000đ > hạn mức 10.000.000đ.");

    const std::string msg = "Vượt hạn mức nợ. Tổng nợ dự kiến 2đ > hạn mức 1đ.";
    // Packs either outcome into one string, "note:..." for a granted override and
    // "status:code:message" for a refusal, so that status, code and text are compared together.
    auto answer = [&](bool allowed, const std::optional<std::string>& role, const std::optional<std::string>& reason,
                      bool confirmed) {
        try {
            return "note:" + owner_credit_override(allowed, role, "khách 'An'", "credit_limit_exceeded",
                                                   "Giảm đơn hoặc thu bớt nợ trước.", msg, reason, confirmed);
        } catch (const AppError& e) {
            return std::to_string(e.status()) + ":" + e.code() + ":" + e.message();
        }
    };
    // With the flag off, or for "Owner", "sales" or no role, a reason and a confirmation change
    // nothing. This refusal has an empty code, hence the two colons.
    const std::string refused = "400::" + msg + " Giảm đơn hoặc thu bớt nợ trước.";
    EXPECT_EQ(answer(false, "owner", "lý do", true), refused);
    EXPECT_EQ(answer(true, "Owner", "lý do", true), refused);
    EXPECT_EQ(answer(true, "sales", "lý do", true), refused);
    EXPECT_EQ(answer(true, std::nullopt, "lý do", true), refused);
    // The 409 codes tell two steps apart: the first asks for a confirmation, the second answers a
    // confirmation whose reason is only spaces.
    EXPECT_EQ(answer(true, "owner", std::nullopt, false),
              "409:credit_limit_exceeded:" + msg +
                  " Bạn là chủ/quản trị — nhập lý do và bấm \"Vẫn lưu\" nếu vẫn muốn vượt hạn mức.");
    EXPECT_EQ(answer(true, "admin", "   ", true),
              "409:credit_limit_reason_required:" + msg +
                  " Vẫn lưu vượt hạn mức thì PHẢI nhập lý do (app ghi lại vào nhật ký).");
    EXPECT_EQ(answer(true, "admin", " khách quen ", true),
              "note:Chủ xác nhận vượt hạn mức nợ khách 'An' — " + msg + " Lý do: khách quen");
}

TEST(SaleRules, ConfirmFlagsTakeOnlyJsonLiterals) {
    auto flags = [](std::string_view body) { return read_sale_confirm_flags(boost::json::parse(body)); };
    // The string "true" and the number 1 both leave a flag off, so a loosely typed body cannot
    // confirm by accident. The reason is trimmed, and one made of blanks becomes absent.
    auto f = flags(R"({"confirm_expired_lot":true,"confirm_over_limit":"true","over_limit_reason":"  x "})");
    EXPECT_TRUE(f.confirm_expired_lot);
    EXPECT_FALSE(f.confirm_over_limit);
    EXPECT_EQ(f.over_limit_reason, "x");
    f = flags(R"({"confirm_over_limit":1,"over_limit_reason":"   "})");
    EXPECT_FALSE(f.confirm_over_limit);
    EXPECT_EQ(f.over_limit_reason, std::nullopt);
    // A body that is not an object gives flags that are off instead of an exception.
    f = flags(R"([true,true])");
    EXPECT_FALSE(f.confirm_expired_lot);
}

TEST(SaleRules, FeeLabelsDecideWhatCountsAsIncome) {
    EXPECT_EQ(split_label_list("Phí ship| ;Phí khác\n"), (std::vector<std::string>{"Phí ship", "Phí khác"}));
    struct Case {
        bool in_pnl;
        std::string collect, extra, label;
        bool want;
    };
    // The collect list names labels that are left out of income. They match without regard to case
    // or outer spaces, Vietnamese letters included: "Phí bốc XẾP" matches "Phí bốc xếp". With
    // in_pnl false the label does not count even though the list is empty.
    const Case cases[] = {
        {true, "", "", "Phí ship", true},
        {true, "Phí ship", "", "  phí SHIP ", false},
        {true, "PHÍ SHIP;Phí bốc xếp", "", "Phí bốc XẾP", false},
        {true, "Phí ship", "", "Phí lắp đặt", true},
        {false, "", "", "Phí lắp đặt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fee_label_in_pnl(parse_fee_label_config(c.in_pnl, c.collect, c.extra), c.label), c.want) << c.label;
    // The extra list names the slots in order, so "Phí ship" is slot 0, and a slot beyond the list
    // falls back on a built-in name.
    const auto one = parse_fee_label_config(true, "Phí khác 2", "Phí ship");
    EXPECT_TRUE(extra_fee_slot_in_pnl(one, 0));
    EXPECT_FALSE(extra_fee_slot_in_pnl(one, 1));  // the second slot is named "Phí khác 2"
    EXPECT_TRUE(extra_fee_slot_in_pnl(one, 2));
    const auto dflt = parse_fee_label_config(true, "phí SHIP", "  ");
    EXPECT_FALSE(extra_fee_slot_in_pnl(dflt, 0));
    EXPECT_TRUE(extra_fee_slot_in_pnl(dflt, 1));
}

TEST(SaleRules, CommissionRuleChoiceAndAmount) {
    const CommissionRule pct{"pct", 2.5}, fixed{"fixed", 500};
    // With the flag true the second rule wins over the first, with false the first wins. A rule
    // that stands alone is used either way.
    EXPECT_EQ(choose_commission_rule(true, pct, fixed), fixed);
    EXPECT_EQ(choose_commission_rule(true, pct, std::nullopt), pct);
    EXPECT_EQ(choose_commission_rule(false, pct, fixed), pct);
    EXPECT_EQ(choose_commission_rule(false, std::nullopt, fixed), fixed);
    EXPECT_EQ(choose_commission_rule(false, std::nullopt, std::nullopt), std::nullopt);
    struct Case {
        CommissionRule rule;
        double revenue, base;
        double want;
        bool written;
    };
    // A percentage works on revenue: 1,000,000 x 2.5 / 100 = 25,000. Another type multiplies its
    // value by the base quantity, which is why "PCT" gives 4 x 2 = 8. An amount of 0.00005 is
    // still computed but is too small to be written.
    const Case cases[] = {
        {pct, 1'000'000, 3, 25'000, true},
        {fixed, 1'000'000, 36, 18'000, true},         // 3 boxes of 12 at 500 a piece
        {CommissionRule{"PCT", 2}, 100, 4, 8, true},  // only "pct" exactly is a percentage
        {CommissionRule{"fixed", 0.00005}, 0, 1, 0.00005, false},
        {CommissionRule{"pct", 0}, 100, 1, 0, false},
    };
    for (const auto& c : cases) {
        const double a = commission_amount(c.rule, c.revenue, c.base);
        EXPECT_DOUBLE_EQ(a, c.want);
        EXPECT_EQ(commission_worth_writing(a), c.written);
    }
}

TEST(SaleRules, LotExpiryEndsAtTheEndOfTheVietnamDay) {
    // 2025-03-05 10:00 at UTC+7 is 03:00 UTC.
    const std::int64_t expires = 1'741'143'600;
    const std::int64_t day_end = 1'741'193'999;  // 2025-03-05 23:59:59 at UTC+7
    EXPECT_EQ(expiry_day_end(expires), day_end);
    EXPECT_FALSE(lot_expired(expires, day_end));
    EXPECT_TRUE(lot_expired(expires, day_end + 1));
    EXPECT_EQ(expiry_day_end(day_end - 86'399), day_end);  // midnight: good through that day
    // Adding seven hours to the largest 64-bit value would overflow, so an expiry that far out has
    // to be handled without that sum.
    EXPECT_FALSE(lot_expired(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(expired_lot_detail("L1", expires, "SP1 - Sữa"), "lô L1 (hết hạn 05/03/2025) – SP1 - Sữa");
    auto e = expired_lot_error({"a", "b"});
    EXPECT_EQ(e.code(), "lot_expired");
    EXPECT_EQ(
        e.message(),
        "Đang bán lô ĐÃ HẾT HẠN sử dụng: a; b. Chỉ bán khi chắc chắn (VD bán thanh lý) — bấm xác nhận để tiếp tục.");
}

TEST(SaleRules, DateTextsAtVietnamTime) {
    // The day is found after adding seven hours, 25,200 seconds, and must be rounded down for
    // early times: -25,201 + 25,200 = -1 belongs to 31/12/1969, while division toward zero would
    // give the day after. Past the year 9999 the text is empty.
    const std::pair<std::int64_t, std::string> dates[] = {
        {0, "01/01/1970"},
        {-25'200, "01/01/1970"},
        {-25'201, "31/12/1969"},
        {1'717'174'799, "31/05/2024"},
        {1'717'174'800, "01/06/2024"},
        {253'402'275'599, "31/12/9999"},
        {253'402'275'600, ""},
        {std::numeric_limits<std::int64_t>::max(), ""},
        {-62'135'621'200, "01/01/0001"},
    };
    for (const auto& [t, want] : dates) EXPECT_EQ(fmt_date_vn(t), want) << t;
    EXPECT_EQ(fmt_datetime_vn(1'740'726'309), "14:05:09 28/02/2025");
}

TEST(SaleRules, AnEditMayOnlyRaiseThePaidAmount) {
    struct Case {
        double requested, paid, total;
        double delta;
        std::string refusal;
    };
    // The request is held against the smaller of paid and total: with 1,600,000 paid on an order
    // now worth 1,500,000, asking for 1,500,000 adds 0, while 500,000 is refused as a reduction. A
    // rise of 0.005 counts as none, and 0.02 above the total is refused.
    const Case cases[] = {
        {1'000'000, 600'000, 1'500'000, 400'000, ""},
        {600'000.005, 600'000, 1'500'000, 0, ""},
        {1'500'000.02, 600'000, 1'500'000, 0, "Số đã thanh toán (1500000) vượt quá tổng đơn (1500000)."},
        {500'000, 600'000, 1'500'000, 0,
         "Không giảm được số đã thanh toán (600000đ) khi sửa đơn. Muốn giảm thì sửa hoặc xoá phiếu thu của đơn."},
        {500'000, 1'600'000, 1'500'000, 0,
         "Không giảm được số đã thanh toán (1600000đ) khi sửa đơn. Muốn giảm thì sửa hoặc xoá phiếu thu của đơn."},
        {1'500'000, 1'600'000, 1'500'000, 0, ""},
    };
    for (const auto& c : cases) {
        // Starts at -1 so that a value that was never set cannot pass for an added amount of 0.
        double got = -1;
        const std::string r = sale_rules_refusal_of([&] { got = added_payment(c.requested, c.paid, c.total); });
        EXPECT_EQ(r, c.refusal) << c.requested;
        if (c.refusal.empty()) {
            EXPECT_NEAR(got, c.delta, 1e-6);
        }
    }
    // The arguments are the paid and the remaining amount. There is no tolerance here: 0.001 left
    // to pay is still "partial".
    EXPECT_EQ(exact_payment_status(0, 100), "pending");
    EXPECT_EQ(exact_payment_status(1, 0.001), "partial");
    EXPECT_EQ(exact_payment_status(1, 0), "paid");
}

TEST(SaleRules, ListPagingKeepsANegativeLimitAtZero) {
    struct Case {
        std::optional<std::int64_t> page, limit;
        core::Paging want;
    };
    // A missing page is 1 and a missing limit 20, but a given limit of 0 stays 0. The offset is
    // (page - 1) x limit, so page 3 of 50 starts at 100. For the largest page that product would
    // overflow, and it is held at the largest 64-bit value.
    const Case cases[] = {
        {{}, {}, {1, 20, 0}},
        {0, 5000, {1, 1000, 0}},
        {-3, 0, {1, 0, 0}},
        {3, 50, {3, 50, 100}},
        {2, -7, {2, 0, 0}},
        {std::numeric_limits<std::int64_t>::max(),
         1000,
         {std::numeric_limits<std::int64_t>::max(), 1000, std::numeric_limits<std::int64_t>::max()}},
    };
    for (const auto& c : cases) {
        auto p = core::paging_from_zero(c.page, c.limit, 20, 1000);
        EXPECT_EQ(p.page, c.want.page);
        EXPECT_EQ(p.limit, c.want.limit);
        EXPECT_EQ(p.offset, c.want.offset);
    }
}

}  // namespace
}  // namespace mervane::handlers::sales_api
