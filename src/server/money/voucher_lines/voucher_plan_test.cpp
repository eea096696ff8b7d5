/*
 * Checks the decisions of the voucher plan without a database, from requests and contexts built by
 * hand. Most tests are tables of cases: a loop turns each row into the plan's input and compares
 * the result, written as short text, with the expected text. The first two tables use the same
 * request shape, one for the questions and refusals and one for what the save must read before it
 * can ask them. The later tests follow the money itself: how lines become allocation steps, how an
 * edit gives the stored ones back, and how orders are paid with a tolerance of one cent.
 */
#include "money/voucher_lines/voucher_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/app_error.hpp"

namespace mervane::voucher_lines {
namespace {

constexpr auto kR = voucher_kinds::VoucherKind::receipt;
constexpr auto kP = voucher_kinds::VoucherKind::payment;
// Fixed clock for every request, so that an edit's new stamp can be compared exactly.
constexpr std::int64_t kPlanNow = 1'750'000'000;

// The id is needed only where stored allocation rows point at the line, as "L1" does in the undo
// tests; elsewhere it stays empty. An order makes it a line that names its order, and without one
// its money is spread over open orders or the opening debt.
VoucherLine debt_line(double amount, std::optional<std::string> order = std::nullopt, std::string id = "") {
    VoucherLine l;
    l.id = std::move(id);
    l.line_kind = "debt";
    l.amount = amount;
    l.order_id = std::move(order);
    // Set by hand because these lines skip the preparation a real save does before its locks.
    l.affects_debt = true;
    return l;
}

// A line that moves money but no debt: affects_debt keeps its default, and the allocation table
// below expects such a line to be skipped. Payments built from it take money out of an account
// without raising the overpay question.
VoucherLine income_line(double amount) {
    VoucherLine l;
    l.line_kind = "income";
    l.amount = amount;
    return l;
}

// "ok", or the refusal as "<code or kind> <text>".
template <class F> std::string outcome(F&& f) {
    // Turns a refusal into text so that one comparison covers its kind and its message. Only
    // AppError is caught; another exception goes on to the test framework and fails the test.
    try {
        f();
        return "ok";
    } catch (const core::AppError& e) {
        // The code comes first because a question is recognised by it, as in "supplier_overpay" or
        // "negative_balance". A plain refusal has an empty code and shows as 404 or 400 by its
        // kind.
        const std::string head = !e.code().empty()                              ? e.code()
                                 : e.kind() == core::AppError::Kind::NotFound   ? "404"
                                 : e.kind() == core::AppError::Kind::BadRequest ? "400"
                                                                                : "other";
        return head + " " + e.message();
    }
}

// The stored side of an edit. It names the same party "sup" as the requests of the first two
// tables, so only the type, amount, account and description differ from case to case. The
// description matters because a tag in it changes what the stored version counts for.
VoucherSnapshot stored_voucher(std::string type, double amount, std::string account,
                               std::optional<std::string> description = std::nullopt) {
    VoucherSnapshot s;
    s.number = "PC1";
    s.amount = amount;
    s.voucher_type = std::move(type);
    s.entity_id = "sup";
    s.description = std::move(description);
    s.account_id = std::move(account);
    // Read back in the header test, where the automatic credit must carry the stored voucher's
    // creation time and not the time of the edit.
    s.created_at = 100;
    return s;
}

// NOLINTNEXTLINE(readability-function-size): one table of cases, each row a line, read top to bottom
TEST(VoucherPlan, QuestionsAndRefusalsComeInTheirOrder) {
    // Both accounts hold 100.000 and differ in type, so the same loss of 500.000 shows the two
    // rules side by side: the cash fund refuses, the bank account asks.
    const accounts::AccountBalance cash{"Quỹ", "cash", 100'000};
    const accounts::AccountBalance bank{"NH", "bank", 100'000};
    struct Case {
        const char* name;
        voucher_kinds::VoucherKind kind;
        std::string type;
        std::vector<VoucherLine> lines;
        std::optional<std::string> description;
        bool confirm_overpay, confirm_negative;
        // A value here makes the case an edit; empty means a create.
        std::optional<VoucherSnapshot> stored;
        std::vector<VoucherLine> stored_lines;
        bool block_negative, ask_overpay;
        // What the context would have read. An id paired with an empty optional is an account that
        // no longer exists, which must end in NotFound and not be passed over.
        std::vector<std::pair<std::string, std::optional<accounts::AccountBalance>>> balances;
        std::string expected;
    };
    // The context below gives the supplier a debt of 300.000, so paying 500.000 exceeds it by
    // 200.000.
    const std::string overpay =
        "supplier_overpay Cần xác nhận: Đang nợ NCC 300.000 ₫, chi 500.000 ₫ — số chi vượt nợ 200.000 ₫. Ghi phần "
        "vượt là tiền trả trước cho NCC?";
    // 100.000 less 500.000 is -400.000. The text starts with 400 and has no question code, so
    // there is nothing for the user to confirm.
    const std::string cash_short =
        "400 Quỹ tiền mặt 'Quỹ' chỉ còn 100.000 ₫ — thao tác này làm quỹ giảm 500.000 ₫ và âm 400.000 ₫. Không được "
        "chi vượt quỹ tiền mặt.";
    // The same sum as for the cash fund, but with a code: sending confirm_negative lets the save
    // through, as the confirmed bank case shows.
    const std::string bank_short =
        "negative_balance Cần xác nhận: Tài khoản 'NH' còn 100.000 ₫ — thao tác này làm giảm 500.000 ₫, sẽ âm 400.000 "
        "₫ (thấu chi). Vẫn lưu?";
    // In the edit cases the stored version counts first. A stored 200.000 is given back to the
    // debt of 300.000, so a new 500.000 just fits and no question comes; with the stored one
    // tagged, nothing is given back and the question returns. Balances are netted per account: a
    // receipt lowered from 600.000 to 100.000, or a payment raised from 100.000 to 600.000, costs
    // the account 500.000. A receipt moved away costs its old account the full 600.000, and the
    // stored id " old " must match "old" once trimmed.
    const Case cases[] = {
        {"overpay wins over the balance",
         kP,
         "supplier",
         {debt_line(500'000)},
         {},
         false,
         false,
         {},
         {},
         true,
         true,
         {{"acc", cash}},
         overpay},
        {"overpay confirmed, then the cash fund",
         kP,
         "supplier",
         {debt_line(500'000)},
         {},
         true,
         false,
         {},
         {},
         true,
         true,
         {{"acc", cash}},
         cash_short},
        {"a cash fund refuses even when confirmed",
         kP,
         "expense",
         {income_line(500'000)},
         {},
         false,
         true,
         {},
         {},
         true,
         true,
         {{"acc", cash}},
         cash_short},
        {"a bank account asks",
         kP,
         "expense",
         {income_line(500'000)},
         {},
         false,
         false,
         {},
         {},
         true,
         true,
         {{"acc", bank}},
         bank_short},
        {"a bank account confirmed",
         kP,
         "expense",
         {income_line(500'000)},
         {},
         false,
         true,
         {},
         {},
         true,
         true,
         {{"acc", bank}},
         "ok"},
        {"an account gone",
         kP,
         "expense",
         {income_line(500'000)},
         {},
         false,
         false,
         {},
         {},
         true,
         true,
         {{"acc", std::nullopt}},
         "404 Tài khoản quỹ không tồn tại"},
        {"switches off", kP, "supplier", {debt_line(500'000)}, {}, false, false, {}, {}, false, false, {}, "ok"},
        {"an order named: no overpay question",
         kP,
         "supplier",
         {debt_line(500'000, "po1")},
         {},
         false,
         false,
         {},
         {},
         false,
         true,
         {},
         "ok"},
        {"a new receipt asks nothing",
         kR,
         "customer",
         {debt_line(500'000)},
         {},
         false,
         false,
         {},
         {},
         true,
         true,
         {{"acc", std::nullopt}},
         "ok"},
        {"an edit gives back what the stored version settled",
         kP,
         "supplier",
         {debt_line(500'000)},
         {},
         false,
         true,
         stored_voucher("supplier", 200'000, "acc"),
         {debt_line(200'000)},
         false,
         true,
         {},
         "ok"},
        {"a tagged stored version counts nothing",
         kP,
         "supplier",
         {debt_line(500'000)},
         {},
         false,
         true,
         stored_voucher("supplier", 200'000, "acc", "#GIAMNO"),
         {debt_line(200'000)},
         false,
         true,
         {},
         "supplier_overpay Cần xác nhận: Đang nợ NCC 300.000 ₫, chi 500.000 ₫ — số chi vượt nợ 200.000 ₫. Ghi phần "
         "vượt là tiền trả trước cho NCC?"},
        {"a tagged edit asks no overpay",
         kP,
         "supplier",
         {debt_line(500'000)},
         std::string("#GIAMNO"),
         false,
         false,
         stored_voucher("supplier", 500'000, "acc", "#GIAMNO"),
         {},
         false,
         true,
         {},
         "ok"},
        {"a receipt moved to another account leaves the stored one poorer",
         kR,
         "customer",
         {debt_line(50'000)},
         {},
         false,
         false,
         stored_voucher("customer", 600'000, " old "),
         {},
         true,
         false,
         {{"acc", cash}, {"old", cash}},
         "400 Quỹ tiền mặt 'Quỹ' chỉ còn 100.000 ₫ — thao tác này làm quỹ giảm 600.000 ₫ và âm 500.000 ₫. Không "
         "được chi vượt quỹ tiền mặt."},
        {"a receipt lowered on its account nets the change",
         kR,
         "customer",
         {debt_line(100'000)},
         {},
         false,
         false,
         stored_voucher("customer", 600'000, "acc"),
         {},
         true,
         false,
         {{"acc", cash}},
         cash_short},
        {"a payment raised on its account nets the change",
         kP,
         "expense",
         {income_line(600'000)},
         {},
         false,
         false,
         stored_voucher("expense", 100'000, "acc"),
         {},
         true,
         false,
         {{"acc", cash}},
         cash_short},
    };
    // Request and context are built afresh for each row, so no confirmation or stored version
    // carries over into the next case.
    for (const auto& c : cases) {
        VoucherSaveRequest r;
        r.kind = c.kind;
        r.id = "v1";
        r.voucher_type = c.type;
        r.entity_id = "sup";
        r.account_id = "acc";
        r.description = c.description;
        r.lines = c.lines;
        r.confirm_overpay = c.confirm_overpay;
        r.confirm_negative = c.confirm_negative;
        r.now = kPlanNow;
        VoucherContext ctx;
        ctx.stored = c.stored;
        ctx.stored_lines = c.stored_lines;
        ctx.block_negative_cash = c.block_negative;
        ctx.confirm_supplier_overpay = c.ask_overpay;
        // The same debt for every row, receipts included, so that a case without the question
        // shows the rule at work and not a missing debt.
        ctx.supplier_debt = 300'000;
        ctx.balances = c.balances;
        // The plan itself is dropped here; only whether it refuses, and with which text, is
        // compared. The case name is printed on failure because the rows share one assertion.
        EXPECT_EQ(outcome([&] { plan_voucher(r, ctx); }), c.expected) << c.name;
    }
}

// The context reads an account's balance (a sum over all its vouchers) and
// the supplier's debt only for the questions the plan then asks.
// NOLINTNEXTLINE(readability-function-size): one table of cases, each row a line, read top to bottom
TEST(VoucherPlan, OnlyTheBalancesAndDebtItJudgesAreRead) {
    struct Case {
        const char* name;
        voucher_kinds::VoucherKind kind;
        std::string type;
        std::vector<VoucherLine> lines;
        std::optional<std::string> description;
        bool confirm_overpay, ask_overpay;
        std::optional<VoucherSnapshot> stored;
        // Written as "id amount;" for each account in the order returned; empty when no account
        // ends up poorer.
        std::string losses;
        bool asks_overpay;
    };
    // An account that gains is left out of the losses. The receipt moved from "old" to "acc" costs
    // "old" 600.000 while "acc" gains 50.000, so only "old" is listed; the payment moved the same
    // way gives "old" its 600.000 back and costs "acc" 100.000. The overpay answer turns false for
    // any one of these: the switch off, the overpay confirmed, the only line naming an order, or a
    // tag in the description.
    const Case cases[] = {
        {"a new receipt takes money out of nothing",
         kR,
         "customer",
         {debt_line(500'000)},
         {},
         false,
         true,
         {},
         "",
         false},
        {"a new payment takes it out of its account",
         kP,
         "expense",
         {income_line(500'000)},
         {},
         false,
         true,
         {},
         "acc 500000;",
         false},
        {"a supplier payment without an order asks",
         kP,
         "supplier",
         {debt_line(500'000)},
         {},
         false,
         true,
         {},
         "acc 500000;",
         true},
        {"the question switched off", kP, "supplier", {debt_line(500'000)}, {}, false, false, {}, "acc 500000;", false},
        {"the overpay already confirmed",
         kP,
         "supplier",
         {debt_line(500'000)},
         {},
         true,
         true,
         {},
         "acc 500000;",
         false},
        {"every line names its order",
         kP,
         "supplier",
         {debt_line(500'000, "po1")},
         {},
         false,
         true,
         {},
         "acc 500000;",
         false},
        {"a tagged payment",
         kP,
         "supplier",
         {debt_line(500'000)},
         std::string("#GIAMNO"),
         false,
         true,
         {},
         "acc 500000;",
         false},
        {"a receipt moved to another account",
         kR,
         "customer",
         {debt_line(50'000)},
         {},
         false,
         true,
         stored_voucher("customer", 600'000, " old "),
         "old 600000;",
         false},
        {"a receipt raised on its account",
         kR,
         "customer",
         {debt_line(600'000)},
         {},
         false,
         true,
         stored_voucher("customer", 100'000, "acc"),
         "",
         false},
        {"a receipt lowered on its account",
         kR,
         "customer",
         {debt_line(100'000)},
         {},
         false,
         true,
         stored_voucher("customer", 600'000, "acc"),
         "acc 500000;",
         false},
        {"a payment lowered on its account",
         kP,
         "expense",
         {income_line(100'000)},
         {},
         false,
         true,
         stored_voucher("expense", 600'000, "acc"),
         "",
         false},
        {"a payment moved to another account",
         kP,
         "expense",
         {income_line(100'000)},
         {},
         false,
         true,
         stored_voucher("expense", 600'000, "old"),
         "acc 100000;",
         false},
    };
    for (const auto& c : cases) {
        VoucherSaveRequest r;
        r.kind = c.kind;
        r.id = "v1";
        r.voucher_type = c.type;
        r.entity_id = "sup";
        r.account_id = "acc";
        r.description = c.description;
        r.lines = c.lines;
        r.confirm_overpay = c.confirm_overpay;
        r.now = kPlanNow;
        std::string losses;
        // The stored voucher alone decides between create and edit here; no balance is needed,
        // which is what lets the save call this before reading any.
        for (const auto& [id, amount] : plan_balance_losses(r, c.stored))
            losses += id + " " + std::to_string(static_cast<long long>(amount)) + ";";
        EXPECT_EQ(losses, c.losses) << c.name;
        // Must agree with the question plan_voucher then asks: a false answer where it asks would
        // leave the debt at 0 and make every payment look like an overpay.
        EXPECT_EQ(plan_asks_supplier_overpay(r, c.ask_overpay), c.asks_overpay) << c.name;
    }
}

// One edit followed through the whole plan: a stored receipt of 100, of which 60 went to order
// so1, is replaced by a receipt of 70 that names order so9.
TEST(VoucherPlan, HeaderStampAndTheStoredVersionGivenBack) {
    VoucherSaveRequest r;
    r.kind = kR;
    r.id = "v1";
    r.voucher_type = "customer";
    r.entity_id = "cus";
    r.account_id = "acc";
    r.lines = {debt_line(70, "so9")};
    r.now = kPlanNow;
    VoucherContext ctx;
    auto stored = stored_voucher("customer", 100, "acc");
    stored.entity_id = "cus";
    ctx.stored = stored;
    // The stored stamp is ahead of the clock, so the new one must be one past the stored stamp,
    // kPlanNow + 6, and not the clock's time. Stamps therefore still rise when the clock lags.
    ctx.version = kPlanNow + 5;
    ctx.stored_lines = {debt_line(100, std::nullopt, "L1")};
    // The row refers to its line by id, which is why the stored line is given "L1". It covers 60
    // of the line's 100.
    ctx.stored_allocations = {{"L1", "so1", 60}};
    ctx.auto_credit_orders = {"so1"};
    const auto p = plan_voucher(r, ctx);
    EXPECT_EQ(p.total, 70);
    EXPECT_EQ(p.header_order, "so9");
    EXPECT_EQ(p.updated_at, kPlanNow + 6);
    // A fatal check, because the lines below read through the optional; the other ASSERT lines
    // guard an index or an optional in the same way.
    ASSERT_TRUE(p.auto_credit);
    EXPECT_EQ(p.auto_credit->order_ids, std::vector<std::string>{"so1"});
    EXPECT_EQ(p.auto_credit->created_at, 100);
    ASSERT_TRUE(p.undo);
    ASSERT_EQ(p.undo->rows_taken_back.size(), 1u);
    EXPECT_EQ(p.undo->rows_taken_back[0].order_id, "so1");
    // The 40 the stored line did not place on an order went to the opening debt.
    ASSERT_EQ(p.undo->steps.size(), 1u);
    EXPECT_EQ(p.undo->steps[0].opening->table, "customers");
    EXPECT_EQ(p.undo->steps[0].opening->delta, 40);
    ASSERT_EQ(p.steps.size(), 1u);
    EXPECT_EQ(p.steps[0].kind, AllocationStep::Kind::named_order);
}

// "kind:line:prefix" per step, and "opening table delta".
std::string steps_text(const std::vector<AllocationStep>& steps) {
    // The opening debt is looked at before the kind, and whatever is not fifo prints as "order:".
    // The line index counts from 0 while the prefix shown to users counts from 1, so the fourth
    // line reads "order:3:Dòng 4: ". Amounts lose their fraction, so the cases use whole numbers.
    std::string out;
    for (const auto& s : steps) {
        if (!out.empty()) out += " | ";
        if (s.opening)
            out +=
                "opening " + std::string(s.opening->table) + " " + std::to_string(static_cast<int>(s.opening->delta));
        else
            out +=
                (s.kind == AllocationStep::Kind::fifo ? "fifo:" : "order:") + std::to_string(s.line) + ":" + s.prefix;
    }
    return out;
}

TEST(VoucherPlan, AllocationStepsAndTheirUndo) {
    struct Case {
        const char* name;
        voucher_kinds::VoucherKind kind;
        std::string type;
        DebtTag tag;
        bool opening;
        std::vector<VoucherLine> lines;
        std::string steps;
        // The undo is planned from the header and lines alone in this table, so it has to work out
        // again where each line's money went.
        std::string undo;  // with no stored allocation rows
    };
    // Gives a line its own list of orders to pay. Such a line is allocated ahead of lines without
    // a list, so that these do not use up the listed orders first.
    auto with_list = [](VoucherLine l) {
        l.allocate_to_orders = std::vector<std::string>{"so2"};
        return l;
    };
    const Case cases[] = {
        {"increase tag",
         kR,
         "customer",
         DebtTag::increase,
         false,
         {debt_line(50)},
         "opening customers 50",
         "opening customers -50"},
        {"decrease tag on a supplier receipt",
         kR,
         "supplier",
         DebtTag::decrease,
         false,
         {debt_line(50)},
         "opening suppliers -50",
         "opening suppliers 50"},
        {"opening balance",
         kP,
         "supplier",
         DebtTag::none,
         true,
         {debt_line(30)},
         "opening suppliers -30",
         "opening suppliers 30"},
        {"orders first, then lists, then the rest; non-debt lines skipped",
         kR,
         "customer",
         DebtTag::none,
         false,
         {debt_line(10), income_line(5), with_list(debt_line(20)), debt_line(30, "so1")},
         "order:3:Dòng 4:  | fifo:2:Dòng 3:  | fifo:0:Dòng 1: ",
         "order so1 30 | opening customers 20 | opening customers 10"},
        {"a party type not the kind's: only named orders",
         kP,
         "customer",
         DebtTag::none,
         false,
         {debt_line(10), debt_line(5, "po1")},
         "order:1:Dòng 2: ",
         "order po1 5"},
    };
    for (const auto& c : cases) {
        const AllocationHeader h{std::string("ent"), "v1", c.type, 50, c.tag, c.opening};
        EXPECT_EQ(steps_text(plan_allocation(c.kind, h, c.lines)), c.steps) << c.name;
        // With no stored rows, a named order gets its whole amount back through its step, and a
        // line spread over open orders is taken as having gone to the opening debt in full.
        const auto undo = plan_allocation_undo(c.kind, h, c.lines, {});
        std::string text;
        for (const auto& s : undo.steps) {
            if (!text.empty()) text += " | ";
            // A step carries either an opening move or an order, so the other branch may read the
            // order without a check.
            if (s.opening)
                text += "opening " + std::string(s.opening->table) + " " +
                        std::to_string(static_cast<int>(s.opening->delta));
            else
                text += "order " + s.order_taken_back->order_id + " " +
                        std::to_string(static_cast<int>(s.order_taken_back->amount));
        }
        EXPECT_EQ(text, c.undo) << c.name;
    }
}

// The undo has to use the same one-cent tolerance as the allocation; otherwise it would give back
// a remainder that was never booked, and the opening debt would drift with each edit.
TEST(VoucherPlan, UndoGivesBackOnlyTheRestTheAllocationBooked) {
    const AllocationHeader h{std::string("cus"), "v1", "customer", 100, DebtTag::none, false};
    const std::vector<VoucherLine> lines{debt_line(100, std::nullopt, "L1"), debt_line(40, "so3", "L2")};
    struct Case {
        std::vector<VoucherAllocationRow> rows;
        std::size_t steps;
        double rest;
    };
    // Line L1 is 100. Rows of 99.995 leave 0.005, which is within a cent and makes no step; rows
    // of 99.98 leave 0.02, which does. Line L2 gets a step only in the last case, where it has no
    // row: with a row, its order is already taken back there and a step would count the 40 twice.
    const Case cases[] = {
        {{{"L1", "so1", 99.995}, {"L2", "so3", 40}}, 0, 0},  // a rest of half a cent was never booked
        {{{"L1", "so1", 99.98}, {"L2", "so3", 40}}, 1, 0.02},
        {{{"L1", "so1", 60}}, 2, 40},  // the named order without rows of its own is taken back by the line
    };
    for (const auto& c : cases) {
        const auto u = plan_allocation_undo(kR, h, lines, c.rows);
        EXPECT_EQ(u.rows_taken_back.size(), c.rows.size());
        ASSERT_EQ(u.steps.size(), c.steps);
        // The third case has both sorts of step: 40 to the opening debt for L1 and order so3 for
        // L2.
        for (const auto& s : u.steps)
            if (s.opening)
                EXPECT_NEAR(s.opening->delta, c.rest, 1e-9);
            else
                EXPECT_EQ(s.order_taken_back->order_id, "so3");
    }
}

TEST(VoucherPlan, NamedOrderRefusals) {
    // The spaces around the id are deliberate: the order's "cus" must still count as the same
    // party.
    const AllocationHeader customer{std::string(" cus "), "v1", "customer", 100, DebtTag::none, false};
    // The same party id under the other party type. On a receipt it must be refused although the
    // ids are equal, since the type is part of who the party is.
    const AllocationHeader supplier_type{std::string("cus"), "v1", "supplier", 100, DebtTag::none, false};
    struct Case {
        voucher_kinds::VoucherKind kind;
        AllocationHeader header;
        double amount;
        std::optional<NamedOrder> order;
        std::string prefix;
        std::string expected;
    };
    // A missing order is reported before the party is judged, which the payment with a customer
    // header shows. The tolerance is one cent: 100.005 against 100 passes, 100.02 does not, though
    // the message rounds both sums to 100. An order already overpaid by 5 is shown as owing 0, not
    // -5.
    const Case cases[] = {
        {kR, customer, 100, std::nullopt, "", "404 Đơn bán gắn với phiếu thu không tồn tại"},
        {kP, customer, 100, std::nullopt, "", "404 Đơn mua gắn với phiếu chi không tồn tại"},
        {kR, customer, 100, NamedOrder{500, "other"}, "",
         "400 Đơn bán được gắn không thuộc khách hàng của phiếu thu — chọn đúng khách của đơn."},
        {kR, supplier_type, 100, NamedOrder{500, "cus"}, "",
         "400 Đơn bán được gắn không thuộc khách hàng của phiếu thu — chọn đúng khách của đơn."},
        {kR, customer, 100.005, NamedOrder{100, "cus"}, "", "ok"},
        {kR, customer, 100.02, NamedOrder{100, "cus"},
         "Dòng 2: ", "400 Dòng 2: Số tiền vượt công nợ còn lại của đơn (còn phải thu 100 ₫, thu 100 ₫)"},
        {kR, customer, 50, NamedOrder{-5, "cus"}, "",
         "400 Số tiền vượt công nợ còn lại của đơn (còn phải thu 0 ₫, thu 50 ₫)"},
    };
    for (const auto& c : cases) {
        const auto line = debt_line(c.amount, "o1");
        EXPECT_EQ(outcome([&] { plan_named_order(c.kind, c.header, line, c.prefix, c.order); }), c.expected)
            << c.amount;
    }
}

TEST(VoucherPlan, FifoTakesOldestFirstAndMarksAutomaticCredit) {
    // Oldest first by order date, as the plan expects its batch. The creation times do not follow
    // that order, so the two reasons for automatic credit can be told apart.
    const std::vector<OpenOrder> batch{{"a", 30, 1, 50}, {"b", 50, 2, 150}, {"c", 80, 3, 60}};
    // The receipt dates from 100. Order b was created at 150, so it is newer and counts as
    // automatic credit; c dates from 60 but is named in the list; a meets neither condition.
    const AutoCreditContext credit{{"c"}, 100};
    struct Case {
        double left;
        std::optional<AutoCreditContext> credit;
        std::string takes;
        double rest;
    };
    // 60 pays a in full and half a cent short of nothing remains after 30 of b's 50. 200 pays all
    // three, 160 together, and leaves 40 for the caller. After a takes its 30 out of 30.005, the
    // last 0.005 is too small to touch b, and exactly 0.01 does not count either, since the rest
    // must be more than a cent.
    const Case cases[] = {
        {60, std::nullopt, "a 30 | b 30", 0},
        {200, credit, "a 30 | b 50 auto | c 80 auto", 40},
        {30.005, std::nullopt, "a 30", 0.005},  // half a cent left is not allocated
        {0.01, std::nullopt, "", 0.01},
    };
    for (const auto& c : cases) {
        double left = c.left;
        std::string text;
        // The call runs once, before the first pass, and lowers left by reference, so left already
        // holds the rest when it is compared after the loop.
        for (const auto& t : plan_fifo_batch(left, batch, c.credit)) {
            if (!text.empty()) text += " | ";
            text += t.order_id + " " + std::to_string(static_cast<int>(t.amount)) + (t.auto_credit ? " auto" : "");
        }
        EXPECT_EQ(text, c.takes) << c.left;
        EXPECT_NEAR(left, c.rest, 1e-9) << c.left;
    }
}

}  // namespace
}  // namespace mervane::voucher_lines
