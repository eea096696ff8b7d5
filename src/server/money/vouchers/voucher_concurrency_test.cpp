// Two clerks paying one order at the same moment: the first voucher's
// transaction is held open while the second, sent through the router, queues
// on its lock; the second then spends only what the first left.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "engines/debt/credit_application.hpp"
#include "money/voucher_lines/allocation.hpp"
#include "money/voucher_lines/line_writes.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/voucher_shop.hpp"

namespace mervane::handlers::receipts_api {
namespace {

using mervane::test::kVoucherDay;
using mervane::test::VoucherShop;
namespace vl = voucher_lines;

// One variant of the race, with the second clerk's expected answer and the balances left once both
// are done.
struct ParallelCase {
    std::string what;
    bool receipt;
    bool named;            // both vouchers name the order; else both go FIFO
    bool first_takes_key;  // the held transaction holds the party's money key too
    int status;
    // Compared byte for byte, so the 20 left and the 80 asked for must appear exactly as the
    // server formats them.
    std::string answer;  // of the second voucher ("" when saved)
    double opening;      // the party's opening_remaining afterwards
};

TEST(VoucherConcurrency, TwoVouchersOnOneOrderNeverSpendTheSameRemaining) {
    // Covers receipt or payment, named or FIFO, with or without the money key. The expected
    // results are the same with and without the key, so the row locks alone must also keep the
    // second voucher from spending a stale remaining.
    const std::vector<ParallelCase> cases = {
        {"receipts, named order", true, true, true, 400,
         mervane::test::error_body("Số tiền vượt công nợ còn lại của đơn (còn phải thu 20 ₫, thu 80 ₫)"), 0},
        {"receipts, named order, row lock only", true, true, false, 400,
         mervane::test::error_body("Số tiền vượt công nợ còn lại của đơn (còn phải thu 20 ₫, thu 80 ₫)"), 0},
        {"receipts, FIFO", true, false, true, 200, "", -60},
        {"receipts, FIFO, row lock only", true, false, false, 200, "", -60},
        {"payments, named order", false, true, true, 400,
         mervane::test::error_body("Số tiền vượt công nợ còn lại của đơn (còn phải trả 20 ₫, chi 80 ₫)"), 0},
        {"payments, named order, row lock only", false, true, false, 400,
         mervane::test::error_body("Số tiền vượt công nợ còn lại của đơn (còn phải trả 20 ₫, chi 80 ₫)"), 0},
        {"payments, FIFO", false, false, true, 200, "", -60},
        {"payments, FIFO, row lock only", false, false, false, 200, "", -60},
    };
    for (const auto& c : cases) {
        // The sums below run over whole tables, so every case starts from its own shop.
        VoucherShop shop("voucher_parallel");
        const std::string party = c.receipt ? "kh1" : "ncc1";
        const std::string orders = c.receipt ? "sale_orders" : "purchase_orders";
        const std::string alloc = c.receipt ? "receipt_allocations" : "payment_allocations";
        const auto kind = c.receipt ? voucher_kinds::VoucherKind::receipt : voucher_kinds::VoucherKind::payment;
        {
            // The order is written outside the held transaction; inserted inside it, the row would
            // be invisible to the second request until the commit.
            auto s = shop.api.pool->acquire();
            mervane::test::OrderRow o{.id = "o1", .partner_id = party, .date = kVoucherDay - 86400, .total = 100};
            if (c.receipt)
                mervane::test::add_sale_order(s, o);
            else
                mervane::test::add_purchase_order(s, o);
        }
        // The first clerk's voucher, saved but not yet committed.
        auto first = shop.api.pool->begin();
        // With the key held, the second save stops at the party's money key, before it reads any
        // balance. Without it, the second gets further and stops at a row the first has locked.
        if (c.first_takes_key)
            first.advisory_lock(c.receipt ? debt::customer_money_lock_key(party)
                                          : debt::supplier_money_lock_key(party));
        mervane::test::VoucherRow v{.id = "v1",
                                    .type = c.receipt ? "customer" : "supplier",
                                    .entity_id = party,
                                    .date = kVoucherDay,
                                    .lines = {{80, true, std::nullopt}}};
        if (c.receipt)
            mervane::test::add_receipt(first, v);
        else
            mervane::test::add_payment(first, v);
        std::vector<vl::VoucherLine> lines(1);
        lines[0].line_kind = "debt";
        lines[0].amount = 80;
        lines[0].affects_debt = true;
        // Left unset, the line names no order and the allocation picks by FIFO, which here finds
        // only o1.
        if (c.named) lines[0].order_id = "o1";
        vl::save_voucher_lines(first, "v1", party, lines, kind);
        // Takes 80 of the order's 100 inside the open transaction, so the 20 left is not yet
        // visible to others.
        vl::allocate_voucher(first, kind, {party, "v1", v.type, 80, vl::DebtTag::none, false}, lines, 1);

        const std::string order_field = c.receipt ? "sale_order_id" : "purchase_order_id";
        // The party ids repeat the value of `party` above and must change with it. Doubled braces
        // are fmt escapes, and the optional order field brings its own leading comma. A named
        // payment is still refused although confirm_overpay is true.
        const std::string body =
            c.receipt ? fmt::format(R"({{"receipt_date":{},"entity_id":"kh1","account_id":"tacc","amount":80{}}})",
                                    kVoucherDay, c.named ? R"(,"sale_order_id":"o1")" : "")
                      : fmt::format(R"({{"payment_date":{},"entity_id":"ncc1","account_id":"tacc","amount":80,)"
                                    R"("confirm_overpay":true{}}})",
                                    kVoucherDay, c.named ? R"(,"purchase_order_id":"o1")" : "");
        // Filled by the thread, so it is read only after join().
        http::Response second;
        std::thread clerk([&] { second = shop.owner("POST", c.receipt ? "/api/receipts" : "/api/payments", body); });
        mervane::test::wait_until_someone_waits(*shop.api.pool);
        // Proves the second request is really queued before the commit; otherwise the two would
        // merely run one after the other. EXPECT rather than ASSERT, because returning early would
        // destroy a joinable thread and terminate the program.
        EXPECT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool)) << c.what;
        first.commit();
        clerk.join();

        EXPECT_EQ(second.status, c.status) << c.what << ": " << second.body;
        // A saved voucher's answer carries a generated id and number, so only refusals are
        // compared in full.
        if (!c.answer.empty()) {
            EXPECT_EQ(second.body, c.answer) << c.what;
        }
        // Never paid beyond the total, and the allocations add up to what is paid.
        EXPECT_EQ(shop.order(orders, "o1"), c.named ? "80 20 partial" : "100 0 paid") << c.what;
        // Named: the second is refused, leaving 80. FIFO: 80 from the first plus the last 20 from
        // the second makes 100.
        EXPECT_EQ(shop.number("SELECT SUM(amount) FROM " + alloc), c.named ? 80 : 100) << c.what;
        // Under FIFO the second voucher's other 60 (80 - 20) has no order to go to and shows as
        // -60 on the party's opening balance; a refused voucher leaves it at 0.
        EXPECT_EQ(shop.number("SELECT opening_remaining FROM " + std::string(c.receipt ? "customers" : "suppliers") +
                              " WHERE id = '" + party + "'"),
                  c.opening)
            << c.what;
    }
}

}  // namespace
}  // namespace mervane::handlers::receipts_api
