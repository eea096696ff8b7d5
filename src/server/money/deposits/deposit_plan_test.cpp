/*
 * Checks the decisions behind creating, paying back, cancelling and deleting a deposit, with no
 * database or router involved. The tests build a valid input and context in memory, change them
 * case by case, and compare the resulting plan, or the refusal thrown as an AppError, with the
 * expected values. New deposits come first: which refusal wins when several apply, then totals,
 * hold and voucher flags. After them come pay-backs and cancellations, the comparison with the row
 * read again under its lock, and deletion. Cases share no changing state, so their order within a
 * table does not matter.
 */
#include "money/deposits/deposit_plan.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::deposits_api {
namespace {

// Times are whole seconds, so a hold can be worked out exactly: 30 days of 86'400 seconds after
// this moment is 1'752'592'000.
constexpr std::int64_t kNow = 1'750'000'000;
constexpr std::int64_t kDay = 86'400;
// NaN compares false with everything, so a check like `amount < 0` alone would let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs a planning call and turns its result into one comparable text: "ok" when it returns,
// otherwise the status and message, as in "404 Hàng hoá …". Only AppError is caught, so an
// exception of another type escapes and fails the test instead of passing for a refusal.
template <class F> std::string deposit_plan_refusal(F&& f) {
    try {
        f();
        return "ok";
    } catch (const core::AppError& e) {
        return std::to_string(e.status()) + " " + e.message();
    }
}

// A shop with one customer C, one supplier S, an active account A, and a
// product P ("SP1 - Gạch", base unit "viên", also sold by the "hộp").
CreateDepositContext planned_deposit_shop() {
    // `supplier_exists` is not set here, so a case with direction "paid" has to set it or expect
    // the missing supplier refusal.
    CreateDepositContext ctx;
    ctx.account_active = true;
    ctx.default_hold_days = 30;
    // The fields are base unit, code, name and the further units it is sold by. Code and name
    // appear joined in unit refusals, as 'SP1 - Gạch'.
    ctx.products["P"] = {"viên", "SP1", "Gạch", {"hộp"}};
    ctx.customer_exists = true;
    return ctx;
}

// A body that passes every check against the shop above: 2 × 100 plus 1 × 50, with 500 paid into
// account A. No direction or hold is given, so the defaults apply.
CreateDepositInput planned_deposit_body() {
    CreateDepositInput in;
    in.request.entity_id = "C";
    in.request.account_id = "A";
    in.request.paid_amount = 500;
    in.request.items = {{"P", 2, 100}, {"P", 1, 50}};
    in.units = {std::nullopt, std::string("hộp")};
    return in;
}

// Most cases break a single rule, while those named "before" break two at once and expect the
// message of the rule checked first. Moving a check in the plan changes which message the user
// sees, and these cases then fail.
TEST(DepositPlan, ANewDepositRefusesInTheOrderItAlwaysHas) {
    const std::string no_account =
        "400 Có tiền cọc thì phải chọn tài khoản nhận/chi tiền (tiền mặt hoặc ngân hàng) để ghi vào sổ quỹ";
    struct Case {
        const char* what;
        // Gets the body and the context of its own case to spoil; both are rebuilt for the next
        // one.
        std::function<void(CreateDepositInput&, CreateDepositContext&)> change;
        std::string outcome;
    };
    const Case cases[] = {
        {"as sent", [](auto&, auto&) {}, "ok"},
        {"no lines",
         [](auto& in, auto& ctx) {
             // The account is made inactive as well, so the outcome shows that an empty list of
             // lines is refused before the account is looked at.
             in.request.items.clear();
             ctx.account_active = false;
         },
         "400 Phiếu cọc phải có ít nhất 1 dòng hàng"},
        {"zero quantity before a bad amount",
         [](auto& in, auto&) {
             // Only the second line is wrong, which shows that lines after the first are checked
             // too.
             in.request.items[1].quantity = 0;
             in.request.paid_amount = kNaN;
         },
         "400 Số lượng cọc phải > 0 và đơn giá không được âm"},
        {"negative price", [](auto& in, auto&) { in.request.items[0].unit_price = -1; },
         "400 Số lượng cọc phải > 0 và đơn giá không được âm"},
        {"overflowing line",
         [](auto& in, auto&) {
             // Both factors are finite and positive, but 1e300 × 1e300 exceeds the largest double
             // (about 1.8e308) and becomes infinity, so only a check on the product can refuse
             // this line.
             in.request.items[0].quantity = 1e300;
             in.request.items[0].unit_price = 1e300;
         },
         "400 Số lượng cọc phải > 0 và đơn giá không được âm"},
        {"amount not a number", [](auto& in, auto&) { in.request.paid_amount = kNaN; }, "400 Tiền cọc không hợp lệ"},
        {"negative amount", [](auto& in, auto&) { in.request.paid_amount = -1; }, "400 Tiền cọc không được âm"},
        {"money without account", [](auto& in, auto&) { in.request.account_id = " "; }, no_account},
        {"inactive account before a closed month",
         [](auto&, auto& ctx) {
             ctx.account_active = false;
             ctx.period_refusal = "Kỳ đóng";
         },
         "400 Tài khoản nhận tiền cọc không tồn tại hoặc đã ngừng sử dụng"},
        {"closed month before a bad direction",
         [](auto& in, auto& ctx) {
             ctx.period_refusal = "Kỳ đóng";
             in.request.direction = "x";
         },
         "400 Kỳ đóng"},
        {"bad direction before a bad hold",
         [](auto& in, auto&) {
             in.request.direction = "x";
             in.hold_days = 0;
         },
         "400 Chiều phiếu cọc không hợp lệ — chỉ nhận \"received\" (nhận cọc của khách) hoặc \"paid\" (đặt cọc cho "
         "NCC)"},
        {"bad hold before a missing product",
         [](auto& in, auto& ctx) {
             in.hold_days = 0;
             ctx.products.clear();
         },
         "400 Hạn giữ giá phải sau ngày đặt cọc"},
        {"missing product", [](auto&, auto& ctx) { ctx.products.clear(); }, "404 Hàng hoá của dòng cọc không tồn tại"},
        {"first line's unit before second line's product",
         [](auto& in, auto&) {
             in.units[0] = "thùng";
             in.request.items[1].product_id = "Q";
         },
         "400 Đơn vị 'thùng' không thuộc hàng 'SP1 - Gạch'"},
        {"unit compared exactly", [](auto& in, auto&) { in.units[1] = "hộp "; },
         "400 Đơn vị 'hộp ' không thuộc hàng 'SP1 - Gạch'"},
        {"missing product before missing partner",
         [](auto& in, auto& ctx) {
             in.request.items[1].product_id = "Q";
             ctx.customer_exists = false;
         },
         "404 Hàng hoá của dòng cọc không tồn tại"},
        {"customer missing",
         [](auto&, auto& ctx) {
             // The supplier is made to exist so that the outcome proves the direction decides
             // which partner counts: with no direction sent, only the customer does.
             ctx.customer_exists = false;
             ctx.supplier_exists = true;
         },
         "404 Khách hàng của phiếu cọc không tồn tại"},
        {"supplier missing", [](auto& in, auto&) { in.request.direction = "paid"; },
         "404 Nhà cung cấp của phiếu cọc không tồn tại"},
        {"no money, no account needed",
         [](auto& in, auto& ctx) {
             // The account is both absent and inactive, yet the deposit passes, because the
             // account rules apply only when money is paid.
             in.request.paid_amount.reset();
             in.request.account_id.reset();
             ctx.account_active = false;
         },
         "ok"},
    };
    for (const auto& c : cases) {
        auto in = planned_deposit_body();
        auto ctx = planned_deposit_shop();
        c.change(in, ctx);
        // The plan is thrown away here; only whether it was refused, and with which text, matters
        // in this test.
        EXPECT_EQ(deposit_plan_refusal([&] { plan_create_deposit(in, ctx, kNow); }), c.outcome) << c.what;
    }
}

// Follows accepted deposits into the fields that are saved. The hold ends at the deposit date plus
// the requested days, or plus the shop's 30 when none are given; 7 days add 604'800 seconds.
TEST(DepositPlan, ANewDepositsLinesTotalHoldAndVoucher) {
    struct Case {
        const char* what;
        std::optional<std::string> direction;
        std::optional<double> paid;
        std::optional<std::int64_t> hold_days;
        std::int64_t hold_end;
        bool voucher;
        // Expected only for a placed deposit that also books a voucher: a received one brings
        // money in, and a paid amount of 0.01 moves none.
        bool guard_outflow;
    };
    const Case cases[] = {
        {"received with money", std::nullopt, 500, std::nullopt, kNow + 30 * kDay, true, false},
        {"placed with money", "paid", 500, 7, kNow + 7 * kDay, true, true},
        {"a cent is no voucher", "paid", 0.01, std::nullopt, kNow + 30 * kDay, false, false},
    };
    for (const auto& c : cases) {
        auto in = planned_deposit_body();
        auto ctx = planned_deposit_shop();
        // Needed by the "paid" cases; the customer side already exists, so one context serves both
        // directions.
        ctx.supplier_exists = true;
        in.request.direction = c.direction;
        in.request.paid_amount = c.paid;
        in.hold_days = c.hold_days;
        const auto plan = plan_create_deposit(in, ctx, kNow);
        EXPECT_EQ(plan.deposit_date, kNow) << c.what;
        EXPECT_EQ(plan.direction, c.direction.value_or("received")) << c.what;
        EXPECT_EQ(plan.hold_end, c.hold_end) << c.what;
        EXPECT_EQ(plan.voucher, c.voucher) << c.what;
        EXPECT_EQ(plan.guard_outflow, c.guard_outflow) << c.what;
        EXPECT_EQ(plan.account_id, std::optional<std::string>("A")) << c.what;
        // Stops the test here when the count is wrong, since the lines are indexed just below.
        ASSERT_EQ(plan.lines.size(), 2u) << c.what;
        EXPECT_EQ(plan.lines[0].unit, "viên");
        EXPECT_EQ(plan.lines[0].amount, 200);
        EXPECT_EQ(plan.lines[1].unit, "hộp");
        EXPECT_EQ(plan.lines[1].amount, 50);
        // 2 × 100 + 1 × 50 = 250, independent of the amount paid.
        EXPECT_EQ(plan.total_value, 250);
    }
}

// A received deposit of customer C on account A. Only what is left and the status vary; tests that
// need another direction or no account change the copy they get.
StoredDeposit planned_stored_deposit(double remaining, std::string status = "active") {
    return {remaining, std::move(status), "received", "C", std::string("A"), "DC001"};
}

// Goes through the route's own body reader, so the cases also show that an amount sent as text
// survives reading and is refused only by the plan, after the checks on the deposit itself.
RefundDepositBody planned_refund_body(std::string_view json) {
    return read_refund_deposit_body(boost::json::parse(json));
}

// Covers both ways of giving money back. A refund may name an amount, an account and a note, while
// a cancellation takes whatever remains and ignores the amount sent.
TEST(DepositPlan, APayBackOrCancellation) {
    struct Case {
        const char* what;
        std::optional<StoredDeposit> deposit;
        std::string body;
        bool cancel;
        std::string outcome;  // refusal, or "amount remaining status account description"
    };
    // A cent is the tolerance throughout: with 100 left, 100.005 is cut to 100 and leaves 0, while
    // 100.02 is refused. A deposit with 0.01 left counts as empty for a refund. Taking 40 leaves
    // 60 and keeps the status active.
    const Case cases[] = {
        {"gone", std::nullopt, "{}", false, "404 Phiếu cọc không tồn tại (có thể đã bị xoá)"},
        {"cancelled before anything", planned_stored_deposit(0, "cancelled"), R"({"amount":"x"})", false,
         "409 Cọc DC001 đã huỷ trước đó"},
        {"refunded", planned_stored_deposit(100, "refunded"), "{}", true, "409 Cọc DC001 đã hoàn trước đó"},
        {"nothing left before a bad amount", planned_stored_deposit(0.01), R"({"amount":"x"})", false,
         "400 Cọc DC001 không còn tiền để hoàn"},
        {"amount a text", planned_stored_deposit(100), R"({"amount":"x"})", false, "400 Số tiền hoàn cọc không hợp lệ"},
        {"amount zero", planned_stored_deposit(100), R"({"amount":0})", false, "400 Số tiền hoàn cọc phải lớn hơn 0"},
        {"amount over", planned_stored_deposit(100), R"({"amount":100.02})", false,
         "400 Vượt số cọc còn lại (100đ) — chỉ hoàn được tối đa 100đ."},
        {"within a cent is held to what is left", planned_stored_deposit(100), R"({"amount":100.005})", false,
         "100 0 refunded A Hoàn cọc"},
        {"all by default", planned_stored_deposit(100), "{}", false, "100 0 refunded A Hoàn cọc"},
        {"a part, another account, a note", planned_stored_deposit(100), R"({"amount":40,"account_id":"B","note":"n"})",
         false, "40 60 active B n"},
        {"blank account keeps the deposit's", planned_stored_deposit(100), R"({"amount":40,"account_id":"  "})", false,
         "40 60 active A Hoàn cọc"},
        {"cancel pays back all, ignoring the amount", planned_stored_deposit(100), R"({"amount":"x"})", true,
         "100 0 cancelled A Hoàn cọc khi huỷ hợp đồng DC001"},
        // Below zero nothing can be paid back, not even the nothing of a cancellation.
        {"cancel of an overdrawn deposit", planned_stored_deposit(-5), "{}", true,
         "400 Vượt số cọc còn lại (-5đ) — chỉ hoàn được tối đa -5đ."},
        {"cancel of a used-up deposit moves nothing", planned_stored_deposit(0.005), "{}", true,
         "0.005 0 cancelled A Hoàn cọc khi huỷ hợp đồng DC001"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            const auto p = plan_refund_deposit(planned_refund_body(c.body), c.deposit, c.cancel);
            // The formatter writes a double in its shortest form, so 100.0 becomes "100" and 0.005
            // stays "0.005", which is what the outcomes above spell.
            got = fmt::format("{} {} {} {} {}", p.amount, p.new_remaining, p.new_status, p.account.value_or("-"),
                              p.description);
        } catch (const core::AppError& e) {
            got = std::to_string(e.status()) + " " + e.message();
        }
        EXPECT_EQ(got, c.outcome) << c.what;
    }
    auto no_account = planned_stored_deposit(100);
    // The body names no account either, so there is nothing to fall back on.
    no_account.account_id.reset();
    EXPECT_EQ(deposit_plan_refusal([&] { plan_refund_deposit(planned_refund_body("{}"), no_account, false); }),
              "400 Cần chọn tài khoản để hoàn cọc");
    // The cancellation is accepted, but half a cent is too little to book a voucher for.
    EXPECT_FALSE(plan_refund_deposit(planned_refund_body("{}"), planned_stored_deposit(0.005), true).moves);
    // Only a pay-back to a customer is money leaving the account.
    EXPECT_TRUE(plan_refund_deposit(planned_refund_body("{}"), planned_stored_deposit(100), false).guard_outflow);
    // The same refund of a deposit placed with a supplier brings money back in, so there is no
    // outflow to guard.
    auto placed = planned_stored_deposit(100);
    placed.direction = "paid";
    EXPECT_FALSE(plan_refund_deposit(planned_refund_body("{}"), placed, false).guard_outflow);
}

TEST(DepositPlan, TheRowLockSeesTheDepositAsItWasRead) {
    // The plan carries what was read before the lock, here 100 left and active, and each case
    // below plays the row found once the lock is held.
    const auto plan = plan_refund_deposit(planned_refund_body("{}"), planned_stored_deposit(100), false);
    const std::string changed = "409 Cọc vừa thay đổi, tải lại rồi thử lại";
    struct Case {
        std::optional<LockedDeposit> locked;
        std::string outcome;
    };
    const Case cases[] = {
        {LockedDeposit{100, "active"}, "ok"},       {LockedDeposit{100.009, "active"}, "ok"},
        {LockedDeposit{100.01, "active"}, changed}, {LockedDeposit{100, "refunded"}, changed},
        {LockedDeposit{100, "cancelled"}, changed}, {std::nullopt, changed},
    };
    // A difference of 0.009 passes and one of 0.01 is refused, as is another status or a row that
    // is gone. In a failure message -1 stands for the missing row.
    for (const auto& c : cases)
        EXPECT_EQ(deposit_plan_refusal([&] { refuse_changed_deposit(plan, c.locked); }), c.outcome)
            << (c.locked ? c.locked->remaining : -1);
}

// When several obstacles apply, a used-up deposit is reported first, then the orders it was
// applied to, then money paid back.
TEST(DepositPlan, ADeleteRefusesUsedAppliedThenPaidBack) {
    const std::string applied = "409 Cọc DC001 đã được áp vào đơn [DH1] — không xoá được. Xoá hoặc sửa các đơn dùng "
                                "cọc này trước rồi mới xoá cọc.";
    const std::string paid_back = "409 Cọc DC001 đã hoàn 30đ cho khách/NCC — không xoá được (xoá sẽ làm lệch quỹ). "
                                  "Xoá phiếu hoàn cọc trước nếu thật sự muốn huỷ cọc.";
    struct Case {
        std::string status;
        bool applied;
        std::int64_t paid_back_count;
        std::string outcome;
    };
    // The fourth case has no pay-back voucher at all: the status "refunded" is enough to refuse.
    const Case cases[] = {
        {"active", false, 0, "ok"},
        {"completed", true, 1, "409 Cọc DC001 đã dùng hết vào đơn bán — không xoá được."},
        {"active", true, 1, applied},
        {"refunded", false, 0, paid_back},
        {"active", false, 1, paid_back},
    };
    for (const auto& c : cases) {
        // The last value is the amount paid back, which the refusal quotes as 30đ even when the
        // count is 0.
        DeleteDepositState s{c.status, kNow, "DC001", {}, c.paid_back_count, 30};
        if (c.applied) s.orders = {{core::new_doc_ref("sale", "o1", "DH1")}, 1};
        EXPECT_EQ(deposit_plan_refusal([&] { plan_delete_deposit(s, {}); }), c.outcome)
            << c.status << c.paid_back_count;
    }
    // Deleting reverses each receipt on its own account. The two receipts of A stay separate
    // changes, -100 and -5, rather than one of -105.
    const auto plan = plan_delete_deposit({"active", kNow, "DC001", {}, 0, 0}, {{"A", 100}, {"B", 20}, {"A", 5}});
    ASSERT_EQ(plan.changes.size(), 3u);
    EXPECT_EQ(plan.changes[0].account_id, std::optional<std::string>("A"));
    EXPECT_EQ(plan.changes[0].amount, -100);
    EXPECT_EQ(plan.changes[2].amount, -5);
    // Of the accounts in the receipts, only those not already locked are returned: A and B were
    // locked, so C is left.
    EXPECT_EQ(accounts_locked_late({{"A", 1}, {"C", 2}, {"B", 3}}, {"A", "B"}), std::vector<std::string>{"C"});
}

}  // namespace
}  // namespace mervane::handlers::deposits_api
