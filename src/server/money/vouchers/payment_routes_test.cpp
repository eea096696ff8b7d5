// Payments through the whole router: the generic-value body reader, the
// supplier-overpay question, refusal order on update, deletion.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/voucher_shop.hpp"

namespace mervane::handlers::payments_api {
namespace {

using mervane::test::kVoucherDay;
using mervane::test::parse;
using mervane::test::VoucherShop;

// The extra text is pasted in just before the closing brace, so it must be empty or start with a
// comma: ,"amount":5 gives an object that ends in "account_id":"tacc","amount":5}. Braces inside
// it, as in a lines array, need no doubling, because it is an argument and not part of the format
// text.
std::string payment_body(const std::string& extra) {
    return fmt::format(R"({{"payment_date":{},"entity_id":"ncc1","account_id":"tacc"{}}})", kVoucherDay, extra);
}

// Faults in a field's type or presence come back as 400 with the payment's own prefix, where the
// receipt route answers 422 with a generic text. A body that is not JSON at all is answered in
// plain text without that prefix.
TEST(PaymentRoutes, BadBodiesAreRefusedByTheHandlerWithThePaymentPrefix) {
    VoucherShop shop("payment_bad_input");
    // Taken once before the loop and compared once after it, so a single refused case that still
    // wrote something fails the test, though without telling which one it was.
    const auto before = shop.voucher_snapshot();
    const std::string p = "Dữ liệu phiếu chi không hợp lệ: ";
    struct Case {
        std::string what;
        std::string body;
        int status;
        std::string answer;
        // Set where only the start of the answer is fixed here. Those cases spell out the opening
        // of the error object by hand, since error_body gives a finished body that could not match
        // as a prefix.
        bool prefix_only = false;
    };
    const std::vector<Case> cases = {
        {"empty object", "{}", 400, mervane::test::error_body(p + "missing field `account_id`")},
        {"bare number", "5", 400, "{\"error\":\"" + p + "invalid type", true},
        {"amount as text", payment_body(R"(,"amount":"150000")"), 400, "{\"error\":\"" + p + "invalid type", true},
        // of two faults the first in name order: account_id before amount
        {"two faults", R"({"amount":"1","account_id":5})", 400, "{\"error\":\"" + p + "invalid type", true},
        {"line amount as text", payment_body(R"(,"lines":[{"amount":"5"}])"), 400, "{\"error\":\"" + p + "invalid type",
         true},
        {"not JSON", "{", 400, "Failed to parse the request body as JSON: ", true},
        {"zero amount", payment_body(R"(,"amount":0)"), 400, mervane::test::error_body("Số tiền phải lớn hơn 0")},
        {"type in capitals", payment_body(R"(,"amount":5,"payment_type":"Supplier")"), 400,
         mervane::test::error_body("Loại phiếu chi không hợp lệ")},
        {"lines with a bad type", payment_body(R"(,"payment_type":"x","lines":[{"amount":5}])"), 400,
         mervane::test::error_body("Loại phiếu chi không hợp lệ")},
        {"expense without code", payment_body(R"(,"amount":5,"payment_type":"expense","expense_code_id":" ")"), 400,
         mervane::test::error_body("Phiếu chi loại Chi phí bắt buộc chọn mã chi phí.")},
        {"unknown code", payment_body(R"(,"amount":5,"expense_code_id":"x")"), 400,
         mervane::test::error_body("Mã chi phí không tồn tại — chọn lại mã chi phí trong danh mục.")},
        {"expense line without code",
         payment_body(R"(,"payment_type":"expense","lines":[{"kind":"other","amount":5}])"), 400,
         mervane::test::error_body("Dòng 1: phiếu chi loại Chi phí bắt buộc chọn mã chi phí.")},
        {"unknown order", payment_body(R"(,"amount":5,"purchase_order_id":"x")"), 404,
         mervane::test::error_body("Đơn mua gắn với phiếu chi không tồn tại")},
        {"unknown supplier", R"({"entity_id":"x","account_id":"tacc","amount":5})", 404,
         mervane::test::error_body("Không tìm thấy nhà cung cấp")},
        {"tag", payment_body(R"(,"amount":5,"description":"#TANGNO")"), 400, "{\"error\":\"Thẻ #TANGNO / #GIAMNO",
         true},
    };
    for (const auto& c : cases) {
        auto r = shop.owner("POST", "/api/payments", c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        // A body shorter than the expected start gives a shorter substring and so a plain
        // mismatch; starting at position 0, substr cannot throw even on an empty body.
        if (c.prefix_only)
            EXPECT_EQ(r.body.substr(0, c.answer.size()), c.answer) << c.what << ": " << r.body;
        else
            EXPECT_EQ(r.body, c.answer) << c.what;
    }
    // Of two faults the first in name order is told: account_id before amount.
    const auto two = shop.owner("POST", "/api/payments", R"({"amount":"1","account_id":5})").body;
    // The table's prefix stops at "invalid type" and would fit either fault, so the rest of the
    // text has to tell them apart: account_id wants a string, amount an f64. In the body amount
    // comes first, which shows that the order of the text does not decide.
    EXPECT_NE(two.find("a string"), std::string::npos) << two;
    EXPECT_EQ(two.find("f64"), std::string::npos) << two;
    EXPECT_EQ(shop.voucher_snapshot(), before);
}

// The supplier is owed 1,000,000 on po1 and the payment is 1,000,001, so the excess is 1 and the
// save stops with 409 until it is confirmed. The test then walks through what passes: an excess of
// a half, a confirmed excess, and the setting switched off.
TEST(PaymentRoutes, OverpayingASupplierAsksFirstAndTheQuestionUsesNoNumber) {
    VoucherShop shop("payment_overpay");
    {
        // The inner scope ends the connection handle before the requests below go through the
        // router, which draws on the same pool.
        auto c = shop.api.pool->acquire();
        mervane::test::add_purchase_order(
            c, {.id = "po1", .partner_id = "ncc1", .date = kVoucherDay - 86400, .total = 1000000});
    }
    const auto body = payment_body(R"(,"amount":1000001)");
    // A missing flag, the text "true" and the number 1 all count as not confirmed and get the same
    // question. The JSON value true, used further down, is what lets the payment through.
    for (const std::string flag : {"", R"(,"confirm_overpay":"true")", R"(,"confirm_overpay":1)"}) {
        auto asked = shop.owner("POST", "/api/payments", payment_body(R"(,"amount":1000001)" + flag));
        EXPECT_EQ(asked.status, 409) << flag;
        EXPECT_EQ(asked.body, R"({"code":"supplier_overpay","error":"Cần xác nhận: Đang nợ NCC 1.000.000 ₫, chi )"
                              R"(1.000.001 ₫ — số chi vượt nợ 1 ₫. Ghi phần vượt là tiền trả trước cho NCC?",)"
                              R"("message":"Cần xác nhận: Đang nợ NCC 1.000.000 ₫, chi 1.000.001 ₫ — số chi vượt nợ )"
                              R"(1 ₫. Ghi phần vượt là tiền trả trước cho NCC?"})")
            << flag;
    }
    // The question must come before a number is drawn: a counter row left here would show that a
    // refused save had used one up, and the first payment that is stored could then not be
    // PC-202503-0001.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM doc_counters WHERE scope LIKE 'PC-%'"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payments"), 0);
    // Half a dong over passes without a question; a named order is never asked about.
    auto within = shop.owner("POST", "/api/payments", payment_body(R"(,"amount":1000000.5)"));
    ASSERT_EQ(within.status, 200) << within.body;
    EXPECT_EQ(parse(within).at("data").at("payment_no"), "PC-202503-0001");
    // The text reads paid, remaining, status. Of the 1,000,000.5 paid, po1 takes only the
    // 1,000,000 it was owed; the half goes to the supplier's opening balance, checked below.
    EXPECT_EQ(shop.order("purchase_orders", "po1"), "1000000 0 paid");
    auto confirmed = shop.owner("POST", "/api/payments", payment_body(R"(,"amount":7,"confirm_overpay":true)"));
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    EXPECT_EQ(parse(confirmed).at("data").at("payment_no"), "PC-202503-0002");
    // What no order can take lowers the opening balance below zero: 0 - 0.5 from the first payment
    // - 7 from the confirmed one = -7.5.
    EXPECT_EQ(shop.number("SELECT opening_remaining FROM suppliers WHERE id = 'ncc1'"), -7.5);
    // With the setting at 0 the same kind of excess passes without a flag: nothing is owed any
    // more, yet the 9 is accepted.
    shop.setting("confirm_supplier_overpay", "0");
    EXPECT_EQ(shop.owner("POST", "/api/payments", payment_body(R"(,"amount":9)")).status, 200);
}

// Follows one payment on an order of 500 through its refusals, an accepted change and its
// deletion, reading the order after each step that should move it: 200 paid, then 250, then 0.
TEST(PaymentRoutes, UpdateRefusalsComeInThePaymentsOwnOrderAndDeleteGivesBack) {
    VoucherShop shop("payment_update");
    {
        auto c = shop.api.pool->acquire();
        mervane::test::add_purchase_order(c, {.id = "po1", .partner_id = "ncc1", .date = kVoucherDay, .total = 500});
    }
    const auto id = shop.save("/api/payments", payment_body(R"(,"amount":200,"purchase_order_id":"po1")"));
    // With an empty id the PUT and DELETE paths below would name no payment, so the test stops
    // here rather than go on with misleading failures.
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(shop.order("purchase_orders", "po1"), "200 300 partial");
    // Unlike a receipt, a payment looks for itself before it judges its code.
    auto missing = shop.owner("PUT", "/api/payments/khong-co", payment_body(R"(,"amount":5,"expense_code_id":"x")"));
    EXPECT_EQ(missing.body, mervane::test::error_body("Không tìm thấy phiếu chi"));
    // The same faulty code as in the request before, now on a payment that exists: only here does
    // the check of the code get its turn.
    auto code = shop.owner("PUT", "/api/payments/" + id, payment_body(R"(,"amount":5,"expense_code_id":"x")"));
    EXPECT_EQ(code.body, mervane::test::error_body("Mã chi phí không tồn tại — chọn lại mã chi phí trong danh mục."));
    // expected_updated_at is read leniently: a text is no stamp at all.
    auto text_stamp = shop.owner("PUT", "/api/payments/" + id,
                                 payment_body(R"(,"amount":250,"expected_updated_at":"1","payee":"a","payee":"b")"));
    // The stamp "1" could not match the stored one, so a 200 shows it was ignored. The doubled
    // payee is accepted too and the last value wins, while the receipt route refuses a field given
    // twice.
    ASSERT_EQ(text_stamp.status, 200) << text_stamp.body;
    // The old 200 is taken back before the new 250 is applied; adding without taking back would
    // leave 450 paid and 50 remaining.
    EXPECT_EQ(shop.order("purchase_orders", "po1"), "250 250 partial");
    EXPECT_EQ(shop.text("SELECT payee FROM payments WHERE id = '" + id + "'"), "b");
    // A number does count as a stamp, even one with a fraction, and 1.9 does not match the
    // payment's version, hence the conflict.
    auto stale = shop.owner("PUT", "/api/payments/" + id, payment_body(R"(,"amount":250,"expected_updated_at":1.9)"));
    EXPECT_EQ(stale.status, 409) << stale.body;

    auto del = shop.owner("DELETE", "/api/payments/" + id);
    ASSERT_EQ(del.status, 200) << del.body;
    EXPECT_EQ(del.body, R"({"message":"Đã xoá phiếu chi"})");
    // Deletion undoes the 250: the order owes its full 500 again, returns to pending, and no
    // allocation row may stay behind.
    EXPECT_EQ(shop.order("purchase_orders", "po1"), "0 500 pending");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payment_allocations"), 0);
}

// A payment that stays on its account needs cover only for the increase, while one that moves
// needs its whole amount on the new account. Raising 3000 to 5000 takes 2000 more, exactly what
// bank_a holds, and passes; 6000 would take 3000 and is refused. bank_b has received nothing here,
// so moving 3000 there fails.
TEST(PaymentRoutes, TheBalanceGuardChecksTheAccountTheMoneyLeaves) {
    struct Case {
        std::string what;
        std::string account;
        double amount;
        int status;
    };
    // bank_a holds 2000 after a receipt of 5000 and this payment of 3000.
    const std::vector<Case> cases = {
        {"moved to another account", "bank_b", 3000, 409},
        {"raised within the balance", "bank_a", 5000, 200},
        {"raised beyond the balance", "bank_a", 6000, 409},
        {"lowered", "bank_a", 1000, 200},
    };
    for (const auto& c : cases) {
        // A new shop for each case keeps the starting balance at 2000; a shared one would carry
        // the accepted changes into the next case.
        VoucherShop shop("payment_balance_guard");
        shop.save("/api/receipts", fmt::format(R"({{"receipt_date":{},"receipt_type":"other","account_id":"bank_a",)"
                                               R"("amount":5000}})",
                                               kVoucherDay));
        const auto id = shop.save("/api/payments", fmt::format(R"({{"payment_date":{},"payment_type":"other",)"
                                                               R"("account_id":"bank_a","amount":3000}})",
                                                               kVoucherDay));
        auto r =
            shop.owner("PUT", "/api/payments/" + id,
                       fmt::format(R"({{"payment_type":"other","account_id":"{}","amount":{}}})", c.account, c.amount));
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        if (c.status == 409) {
            // Other refusals, such as a stale stamp or an overpaid supplier, also answer 409, so
            // the code is checked as well as the status.
            EXPECT_EQ(parse(r).at("code"), "negative_balance") << c.what;
        }
    }
}

// The filter has to look into the lines: the first payment carries the code phi on one of its two
// lines, the second payment has no code, and only the first may be found.
TEST(PaymentRoutes, ListFiltersByLineCodesAndNamesTheCodes) {
    VoucherShop shop("payment_list");
    // The debt line of 7 meets a supplier with no order to pay, so it would raise the overpay
    // question; the flag is there to get the payment stored. The header amount becomes 5 + 7 = 12.
    shop.save("/api/payments", payment_body(R"(,"confirm_overpay":true,"lines":[{"kind":"expense",)"
                                            R"("expense_code_id":"phi","amount":5},{"kind":"debt","amount":7}])"));
    shop.save("/api/payments", payment_body(R"(,"amount":3,"confirm_overpay":true)"));
    auto r = parse(shop.owner("GET", "/api/payments?expense_code_id=phi"));
    EXPECT_EQ(r.at("total"), 1);
    EXPECT_EQ(r.at("data").at(0).at("expense_code_name"), "Phí vận chuyển");
    EXPECT_EQ(r.at("data").at(0).at("line_count"), 2);
    EXPECT_EQ(r.at("data").at(0).at("amount"), 12.0);
    auto all = parse(shop.owner("GET", "/api/payments?limit=-1"));
    EXPECT_EQ(all.at("total"), 2);
    // A negative limit is raised to 0: the page is empty, but the total still counts both
    // payments.
    EXPECT_EQ(all.at("limit"), 0);
    EXPECT_EQ(all.at("data").as_array().size(), 0u);
    auto detail = parse(shop.owner("GET", "/api/payments/" + std::string(r.at("data").at(0).at("id").as_string())));
    // The request names this field kind and the answer names it line_kind; the lines come back in
    // the order they were sent.
    EXPECT_EQ(detail.at("data").at("lines").at(0).at("line_kind"), "expense");
    EXPECT_EQ(detail.at("data").at("lines").at(1).at("line_kind"), "debt");
    EXPECT_EQ(shop.owner("GET", "/api/payments/khong-co").body, mervane::test::error_body("Không tìm thấy phiếu chi"));
}

// The deposit of 500 has had 300 refunded, so it stands at 200 and refunded. The rows are written
// by SQL with matching figures, because the test is about deletion and not about how deposits and
// refunds are made.
TEST(PaymentRoutes, DeletingARefundGivesTheMoneyBackToItsDepositAndADepositVoucherIsKept) {
    VoucherShop shop("payment_deposit_delete");
    shop.exec("INSERT INTO deposits (id, deposit_no, deposit_date, entity_id, total_value, paid_amount, remaining,"
              " status, created_at) VALUES ('coc1', 'COC-202503-0001', 1, 'kh1', 500, 500, 200, 'refunded', 1)");
    shop.exec(fmt::format("INSERT INTO payments (id, payment_no, payment_date, payment_type, entity_id, account_id,"
                          " amount, description, refund_deposit_id, created_at) VALUES ('refund', 'PC-R', {},"
                          " 'customer', 'kh1', 'tacc', 300, 'Trả cọc', 'coc1', 5)",
                          kVoucherDay));
    shop.exec(fmt::format("INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id,"
                          " amount, description, created_at) VALUES ('depr', 'PT-D', {}, 'deposit', 'kh1', 'tacc',"
                          " 500, 'Cọc #DEP:coc1', 5)",
                          kVoucherDay));
    // The deposit receipt must survive a direct delete, since the deposit it belongs to still
    // exists.
    auto kept = shop.owner("DELETE", "/api/receipts/depr");
    EXPECT_EQ(kept.status, 409) << kept.body;
    EXPECT_EQ(parse(kept).at("code"), "blocked_by_docs");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM receipts WHERE id = 'depr'"), 1);

    auto del = shop.owner("DELETE", "/api/payments/refund");
    ASSERT_EQ(del.status, 200) << del.body;
    EXPECT_EQ(del.body, R"({"message":"Đã xoá phiếu chi — cọc COC-202503-0001 còn lại 500 ₫"})");
    // Deleting the refund puts its 300 back: 200 + 300 = 500, and the status turns from refunded
    // to active again.
    EXPECT_EQ(shop.text("SELECT remaining::text || ' ' || status FROM deposits WHERE id = 'coc1'"), "500 active");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payments"), 0);
}

}  // namespace
}  // namespace mervane::handlers::payments_api
