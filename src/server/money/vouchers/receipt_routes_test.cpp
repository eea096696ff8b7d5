// Receipts through the whole router: creation with its allocation, the
// refusals of bad input (nothing written), updates, deletion, list and detail.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/voucher_shop.hpp"

namespace mervane::handlers::receipts_api {
namespace {

using mervane::test::kVoucherDay;
using mervane::test::parse;
using mervane::test::VoucherShop;

// The extra text goes before the closing brace and must be empty or begin with a comma. No
// receipt_type is sent; such a receipt is treated as a customer's and pays the orders of kh1.
// Changing the fixed part also shifts the column told in the money bound case below: with a
// ten-digit date, column 91 is the last digit of the first 1.7e308.
std::string receipt_body(const std::string& extra) {
    return fmt::format(R"({{"receipt_date":{},"entity_id":"kh1","account_id":"tacc"{}}})", kVoucherDay, extra);
}

// The 600 is split as 200 for so-old, 300 for so-new and 100 left over, which goes to the
// customer's opening debt. The deletion at the end has to undo all three parts.
TEST(ReceiptRoutes, AHeaderOnlyReceiptPaysTheOldestOrdersAndTheRestLowersTheOpeningDebt) {
    VoucherShop shop("receipt_create_fifo");
    {
        auto c = shop.api.pool->acquire();
        mervane::test::add_sale_order(c,
                                      {.id = "so-new", .partner_id = "kh1", .date = kVoucherDay - 86400, .total = 300});
        mervane::test::add_sale_order(
            c, {.id = "so-old", .partner_id = "kh1", .date = kVoucherDay - 5 * 86400, .total = 200});
    }
    auto r = shop.owner("POST", "/api/receipts", receipt_body(R"(,"amount":600,"payee":"Chị Ánh")"));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto data = parse(r).at("data");
    EXPECT_EQ(std::string(data.at("receipt_no").as_string()), "PT-202503-0001");
    const std::string id(data.at("id").as_string());
    // The text reads paid, remaining, status, so an order of 200 that is settled in full shows
    // 200, 0 and paid.
    EXPECT_EQ(shop.order("sale_orders", "so-old"), "200 0 paid");
    EXPECT_EQ(shop.order("sale_orders", "so-new"), "300 0 paid");
    // No order is left for the last 100, so the opening debt falls from 0 to -100: the customer is
    // now in credit.
    EXPECT_EQ(shop.number("SELECT opening_remaining FROM customers WHERE id = 'kh1'"), -100);
    // A request without lines is still stored with one: a debt line over the whole amount,
    // numbered 1. The lines therefore add up to the header for this receipt too.
    EXPECT_EQ(shop.text("SELECT string_agg(line_no || ' ' || line_kind || ' ' || amount || ' ' || mirror, ',')"
                        " FROM receipt_lines WHERE voucher_id = '" +
                        id + "'"),
              "1 debt 600 false");
    // Only what went to orders is recorded as an allocation, 200 + 300 = 500; the 100 on the
    // opening debt shows up in the customer's balance alone.
    EXPECT_EQ(shop.number("SELECT SUM(amount) FROM receipt_allocations WHERE receipt_id = '" + id + "'"), 500);
    // fee_affects_debt is fixed at creation from the setting (default: fees are expenses).
    EXPECT_EQ(shop.text("SELECT fee_affects_debt::text FROM receipts WHERE id = '" + id + "'"), "false");

    // The detail shows the lines with their allocations and the version stamp.
    auto d = shop.owner("GET", "/api/receipts/" + id);
    ASSERT_EQ(d.status, 200) << d.body;
    const auto detail = parse(d).at("data");
    // The two allocations are shown twice, once for the whole receipt and once under the line they
    // came from.
    EXPECT_EQ(detail.at("allocate_to_orders").as_array().size(), 2u);
    EXPECT_EQ(detail.at("lines").as_array().size(), 1u);
    EXPECT_EQ(detail.at("lines").at(0).at("allocations").as_array().size(), 2u);
    EXPECT_EQ(detail.at("entity_name"), "Nguyễn Văn Ánh");
    // The receipt has not been changed yet, so its version stamp falls back to the time of
    // creation.
    EXPECT_EQ(detail.at("updated_at"), detail.at("created_at"));
    EXPECT_EQ(detail.at("line_count"), 1);
    EXPECT_EQ(shop.owner("GET", "/api/receipts/khong-co").body, mervane::test::error_body("Không tìm thấy phiếu thu"));

    // Deleting gives every order and the opening debt back.
    auto del = shop.owner("DELETE", "/api/receipts/" + id);
    ASSERT_EQ(del.status, 200) << del.body;
    EXPECT_EQ(del.body, R"({"message":"Đã xoá phiếu thu"})");
    EXPECT_EQ(shop.order("sale_orders", "so-old"), "0 200 pending");
    EXPECT_EQ(shop.number("SELECT opening_remaining FROM customers WHERE id = 'kh1'"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM receipt_lines"), 0);
    // The second delete must find nothing and say so; if it ran again on the same receipt, the
    // orders and the debt would be given back twice.
    EXPECT_EQ(shop.owner("DELETE", "/api/receipts/" + id).body, mervane::test::error_body("Không tìm thấy phiếu thu"));
}

// Posts one faulty body after another and compares the shop before and after. Faults in the shape
// of a body give 422 with the path of the field, broken JSON gives 400, and the business rules
// answer 400 or 404 with their own texts.
TEST(ReceiptRoutes, BadInputIsRefusedWithItsAnswerAndWritesNothing) {
    VoucherShop shop("receipt_bad_input");
    {
        // Each row here serves a case below: so1 is the order with 100 left to pay, so2 belongs to
        // another customer, bank_b is switched off, and January 2025 is locked.
        auto c = shop.api.pool->acquire();
        mervane::test::add_sale_order(c, {.id = "so1", .partner_id = "kh1", .date = kVoucherDay, .total = 100});
        mervane::test::add_sale_order(c, {.id = "so2", .partner_id = "kh2", .date = kVoucherDay, .total = 100});
        c.exec("UPDATE accounts SET is_active = FALSE WHERE id = 'bank_b'");
        // The closed month case uses 1736920800, which is 15 January 2025, 06:00 UTC, and so falls
        // into this lock. The bodies made by receipt_body are dated in March 2025 and are not
        // touched by it.
        c.exec("INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl', 2025, 1, 0)");
    }
    // Taken after the setup, so that the seeded orders and the lock are not counted as changes.
    const auto before = shop.voucher_snapshot();
    struct Case {
        std::string what;
        std::string body;
        int status;
        std::string answer;  // whole body, or its start for the reader's texts
        bool prefix_only = false;
    };
    const std::vector<Case> cases = {
        {"amount as text", receipt_body(R"(,"amount":"150")"), 422,
         "Failed to deserialize the JSON body into the target type: amount: invalid type", true},
        {"line amount as text", receipt_body(R"(,"lines":[{"amount":"5"}])"), 422,
         "Failed to deserialize the JSON body into the target type: lines[0].amount: invalid type", true},
        {"kind and line_kind", receipt_body(R"(,"lines":[{"kind":"debt","line_kind":"debt","amount":5}])"), 422,
         "Failed to deserialize the JSON body into the target type: lines[0]: duplicate field `line_kind`", true},
        {"payee twice", receipt_body(R"(,"amount":5,"payee":"a","payee":"b")"), 422,
         "Failed to deserialize the JSON body into the target type: duplicate field `payee`", true},
        {"no account", "{}", 422,
         "Failed to deserialize the JSON body into the target type: missing field `account_id`", true},
        {"not JSON", "{", 400, "Failed to parse the request body as JSON: ", true},
        {"zero amount", receipt_body(R"(,"amount":0)"), 400, mervane::test::error_body("Số tiền phải lớn hơn 0")},
        {"negative amount", receipt_body(R"(,"amount":-5)"), 400, mervane::test::error_body("Số tiền phải lớn hơn 0")},
        {"tag", receipt_body(R"(,"amount":5,"description":"chỉnh #giamno")"), 400,
         mervane::test::error_body(
             "Thẻ #TANGNO / #GIAMNO chỉ dùng để chỉnh số nợ (không có tiền thật) — hãy lập \\\"Phiếu "
             "điều chỉnh công nợ\\\" ở Thu chi – Tài chính › Điều chỉnh công nợ (quỹ không đổi).")},
        {"unknown account", R"({"entity_id":"kh1","account_id":"khong-co","amount":5})", 404,
         mervane::test::error_body("Tài khoản quỹ không tồn tại hoặc đã ngừng dùng")},
        {"inactive account", R"({"entity_id":"kh1","account_id":"bank_b","amount":5})", 404,
         mervane::test::error_body("Tài khoản quỹ không tồn tại hoặc đã ngừng dùng")},
        {"unknown header code", receipt_body(R"(,"amount":5,"expense_code_id":"khong-co")"), 400,
         mervane::test::error_body("Mã thu/chi không tồn tại — chọn lại mã trong danh mục.")},
        {"header-only unknown type", receipt_body(R"(,"amount":5,"receipt_type":"Customer")"), 400,
         mervane::test::error_body("Loại phiếu thu không hợp lệ")},
        {"lines with unknown type", receipt_body(R"(,"receipt_type":"deposit","lines":[{"amount":5}])"), 400,
         mervane::test::error_body("Loại phiếu thu không hợp lệ")},
        {"zero line", receipt_body(R"(,"lines":[{"amount":5},{"amount":0}])"), 400,
         mervane::test::error_body("Dòng 2: số tiền phải lớn hơn 0.")},
        {"unknown line code", receipt_body(R"(,"lines":[{"kind":"income","expense_code_id":"x","amount":5}])"), 400,
         mervane::test::error_body("Dòng 1: mã thu không tồn tại — chọn lại trong danh mục.")},
        {"line beyond the money bound", receipt_body(R"(,"lines":[{"amount":1.7e308},{"amount":1.7e308}])"), 400,
         "Failed to parse the request body as JSON: lines[0].amount: invalid value: floating point `1.7e308`, expected "
         "a money amount within ±10^15 at line 1 column 91"},
        {"order of another customer", receipt_body(R"(,"amount":5,"sale_order_id":"so2")"), 400,
         mervane::test::error_body("Đơn bán được gắn không thuộc khách hàng của phiếu thu — chọn đúng khách của đơn.")},
        {"over the order's debt", receipt_body(R"(,"lines":[{"amount":5},{"amount":150,"sale_order_id":"so1"}])"), 400,
         mervane::test::error_body("Dòng 2: Số tiền vượt công nợ còn lại của đơn (còn phải thu 100 ₫, thu 150 ₫)")},
        {"unknown order", receipt_body(R"(,"amount":5,"sale_order_id":"khong-co")"), 404,
         mervane::test::error_body("Đơn bán gắn với phiếu thu không tồn tại")},
        {"unknown customer", R"({"entity_id":"khong-co","account_id":"tacc","amount":5})", 404,
         mervane::test::error_body("Không tìm thấy khách hàng")},
        {"closed month", R"({"receipt_date":1736920800,"entity_id":"kh1","account_id":"tacc","amount":5})", 400,
         "{\"error\":\"Kỳ 01/2025 đã khoá sổ", true},
    };
    for (const auto& c : cases) {
        auto r = shop.owner("POST", "/api/receipts", c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        // Texts that go on with details of the reader or of the lock are compared by their start
        // only; a shorter body simply fails to match.
        if (c.prefix_only)
            EXPECT_EQ(r.body.substr(0, c.answer.size()), c.answer) << c.what;
        else
            EXPECT_EQ(r.body, c.answer) << c.what;
    }
    // Sent with its own headers so that the content type can be wrong while the login is right.
    // The body has none of the faults above, so the 415 comes from the type alone.
    auto plain = shop.api.send(
        "POST", "/api/receipts", receipt_body(R"(,"amount":5)"),
        {{"content-type", "text/plain"}, {"authorization", "Bearer " + shop.api.token_for("own", "own", "owner")}});
    EXPECT_EQ(plain.status, 415);
    // Covers the table and the text/plain request together: none of them may leave a trace.
    EXPECT_EQ(shop.voucher_snapshot(), before);
}

// One receipt is changed step by step, and after each accepted change the two orders show that the
// old allocation was taken back before the new one was made. The refusals at the end run against
// the state those changes leave behind.
TEST(ReceiptRoutes, UpdatesRedoTheAllocationAndCheckVersionTypeAndTags) {
    VoucherShop shop("receipt_update");
    {
        auto c = shop.api.pool->acquire();
        mervane::test::add_sale_order(c, {.id = "so1", .partner_id = "kh1", .date = kVoucherDay - 86400, .total = 100});
        mervane::test::add_sale_order(c, {.id = "so2", .partner_id = "kh1", .date = kVoucherDay, .total = 100});
    }
    const auto id = shop.save("/api/receipts", receipt_body(R"(,"amount":80,"sale_order_id":"so2")"));
    ASSERT_FALSE(id.empty());
    // so1 is a day older and would come first if the oldest were paid, but a named order takes the
    // money: 80 of so2's 100.
    EXPECT_EQ(shop.order("sale_orders", "so2"), "80 20 partial");
    // The same fallback as the version the detail shows, since a new receipt may have no
    // updated_at yet.
    const auto version = shop.count("SELECT COALESCE(updated_at, created_at) FROM receipts WHERE id = '" + id + "'");

    // A stale stamp is refused; the header order is kept when the request names none.
    auto stale = shop.owner("PUT", "/api/receipts/" + id,
                            receipt_body(fmt::format(R"(,"amount":90,"expected_updated_at":{})", version - 1)));
    // One less than the current version stands for a copy read before someone else's change; the
    // later 90 on so2 could not tell this request from the next, so the status has to.
    EXPECT_EQ(stale.status, 409) << stale.body;
    auto ok = shop.owner("PUT", "/api/receipts/" + id,
                         receipt_body(fmt::format(R"(,"amount":90,"expected_updated_at":{})", version)));
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(parse(ok).at("data").at("receipt_no"), "PT-202503-0001");
    // The request names no order, yet the 90 stays on so2 and so1 is not touched. It replaces the
    // earlier 80: 90 paid and 10 left, not 170.
    EXPECT_EQ(shop.order("sale_orders", "so2"), "90 10 partial");
    EXPECT_EQ(shop.order("sale_orders", "so1"), "0 100 pending");
    // The stamp has to move strictly forward; if it stayed equal, a second request with the
    // version just used would pass the check and overwrite this change.
    EXPECT_GT(shop.count("SELECT updated_at FROM receipts WHERE id = '" + id + "'"), version);

    // Two lines: the header keeps neither order nor code; FIFO pays so1 first.
    auto two = shop.owner("PUT", "/api/receipts/" + id,
                          receipt_body(R"(,"lines":[{"amount":30},{"amount":50,"sale_order_id":"so2"}])"));
    ASSERT_EQ(two.status, 200) << two.body;
    // The header order is now null and shown as a dash, because a null inside || would turn the
    // whole text into null. The amount is the sum of the lines, 30 + 50 = 80.
    EXPECT_EQ(shop.text("SELECT COALESCE(sale_order_id, '-') || ' ' || amount FROM receipts WHERE id = '" + id + "'"),
              "- 80");
    // The line of 30 names no order and goes to the oldest open one, so1; the line of 50 goes to
    // the so2 it names. The 90 that so2 held before is gone.
    EXPECT_EQ(shop.order("sale_orders", "so1"), "30 70 partial");
    EXPECT_EQ(shop.order("sale_orders", "so2"), "50 50 partial");

    struct Case {
        std::string what;
        std::string target;
        std::string body;
        std::string answer;
    };
    // Ids that do not exist show the order of the checks: a zero amount and an unknown code are
    // told first, and only a body without such faults gets as far as the missing receipt. Payments
    // look up the id before the code.
    const std::vector<Case> cases = {
        {"a new tag", id, receipt_body(R"(,"amount":5,"description":"#TANGNO")"),
         mervane::test::error_body(
             "Thẻ #TANGNO / #GIAMNO chỉ dùng để chỉnh số nợ (không có tiền thật) — hãy lập \\\"Phiếu "
             "điều chỉnh công nợ\\\" ở Thu chi – Tài chính › Điều chỉnh công nợ (quỹ không đổi).")},
        {"header-only unknown type", id, receipt_body(R"(,"amount":5,"receipt_type":"khach")"),
         mervane::test::error_body("Loại phiếu thu không hợp lệ")},
        {"zero amount before the id is looked up", "khong-co", receipt_body(R"(,"amount":0)"),
         mervane::test::error_body("Số tiền phải lớn hơn 0")},
        // A receipt judges its header code before it looks for the receipt.
        {"code before the id", "khong-co", receipt_body(R"(,"amount":5,"expense_code_id":"x")"),
         mervane::test::error_body("Mã thu/chi không tồn tại — chọn lại mã trong danh mục.")},
        {"unknown id", "khong-co", receipt_body(R"(,"amount":5)"),
         mervane::test::error_body("Không tìm thấy phiếu thu")},
        {"moved to an inactive account", id, R"({"entity_id":"kh1","account_id":"bank_x","amount":5})",
         mervane::test::error_body("Tài khoản quỹ không tồn tại hoặc đã ngừng dùng — chọn tài khoản đang sử dụng")},
    };
    // The cases hold only the name bank_x, so it is enough that the account exists before the
    // first of them is sent.
    shop.exec("INSERT INTO accounts (id, code, name, is_active, created_at, updated_at)"
              " VALUES ('bank_x', 'NH-X', 'Cũ', FALSE, 0, 0)");
    const auto before = shop.voucher_snapshot();
    for (const auto& c : cases) {
        auto r = shop.owner("PUT", "/api/receipts/" + c.target, c.body);
        EXPECT_EQ(r.body, c.answer) << c.what;
    }
    // Equal snapshots show that a refused change did not leave the receipt's old allocation half
    // undone.
    EXPECT_EQ(shop.voucher_snapshot(), before);
}

// A receipt of type deposit belongs to its deposit, so a PUT may not change its money or its
// partner. The row is written by SQL to test the update without making a deposit first.
TEST(ReceiptRoutes, ADepositReceiptChangesOnlyItsDateAccountAndPayee) {
    VoucherShop shop("receipt_deposit_path");
    shop.exec(fmt::format("INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id,"
                          " amount, description, created_at, payee) VALUES ('dep', 'PT-D', {}, 'deposit', 'kh1',"
                          " 'tacc', 1000000, '#DEP:coc1', 5, 'An')",
                          kVoucherDay));
    // Off by 1 from the stored 1,000,000, the amount counts as a change and the whole request is
    // refused.
    auto refused =
        shop.owner("PUT", "/api/receipts/dep", R"({"entity_id":"kh1","account_id":"tacc","amount":1000001})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, mervane::test::error_body(
                                "Phiếu này sinh tự động từ phiếu đặt cọc — ở đây chỉ sửa được ngày, tài khoản quỹ, "
                                "người nộp/nhận. Muốn đổi số tiền hay khách/NCC: vào màn Đặt cọc (hoàn, huỷ hoặc xoá "
                                "phiếu cọc rồi lập lại)."));
    // Half a dong of difference is let through as the same amount. The other customer and the
    // other description do not cause a refusal either; they are passed over.
    auto ok = shop.owner("PUT", "/api/receipts/dep",
                         R"({"entity_id":"kh2","account_id":"bank_a","amount":1000000.5,"description":"khác"})");
    ASSERT_EQ(ok.status, 200) << ok.body;
    // Only the account has moved to bank_a; customer, amount and description are as before, and
    // the .5 is not stored. The payee is cleared because the request left it out, so a client that
    // wants to keep it must send it again. COALESCE makes that null visible.
    EXPECT_EQ(shop.text("SELECT receipt_type || ' ' || entity_id || ' ' || account_id || ' ' || amount || ' ' ||"
                        " description || ' ' || COALESCE(payee, '<null>') FROM receipts WHERE id = 'dep'"),
              "deposit kh1 bank_a 1000000 #DEP:coc1 <null>");
}

// A receipt that stays on its account is checked only when it falls, for the
// fall; one that moves is checked on the old account for the whole amount.
TEST(ReceiptRoutes, TheBalanceGuardChecksTheAccountTheMoneyLeaves) {
    struct Case {
        std::string what;
        std::string account;
        double amount;
        int status;
    };
    // 5000 came in and 3000 went out, so bank_a holds 2000. Moving the receipt takes 5000 away and
    // would leave -3000. Lowering it to 3000 takes 2000 and leaves exactly 0, which is allowed;
    // lowering it to 2000 takes 3000 and would leave -1000. Raising it takes nothing away.
    const std::vector<Case> cases = {
        {"moved to another account", "bank_b", 5000, 409},
        {"lowered within the balance", "bank_a", 3000, 200},
        {"lowered below the balance", "bank_a", 2000, 409},
        {"raised", "bank_a", 8000, 200},
    };
    for (const auto& c : cases) {
        // The accepted cases change the balance, so each case starts from its own shop.
        VoucherShop shop("receipt_balance_guard");
        const auto id = shop.save("/api/receipts", fmt::format(R"({{"receipt_date":{},"receipt_type":"other",)"
                                                               R"("account_id":"bank_a","amount":5000}})",
                                                               kVoucherDay));
        auto p = shop.owner("POST", "/api/payments",
                            fmt::format(R"({{"payment_date":{},"payment_type":"other","account_id":"bank_a",)"
                                        R"("amount":3000}})",
                                        kVoucherDay));
        // Without this payment bank_a would hold the whole 5000 and none of the cases could bring
        // it below zero, so a failure here ends the test.
        ASSERT_EQ(p.status, 200) << p.body;
        auto r =
            shop.owner("PUT", "/api/receipts/" + id,
                       fmt::format(R"({{"receipt_type":"other","account_id":"{}","amount":{}}})", c.account, c.amount));
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        if (c.status == 409) {
            EXPECT_EQ(parse(r).at("code"), "negative_balance") << c.what;
            // The same change is sent again with the flag: the guard is a question that can be
            // answered, not a final refusal.
            auto confirmed = shop.owner("PUT", "/api/receipts/" + id,
                                        fmt::format(R"({{"receipt_type":"other","account_id":"{}","amount":{},)"
                                                    R"("confirm_negative_balance":true}})",
                                                    c.account, c.amount));
            EXPECT_EQ(confirmed.status, 200) << c.what << ": " << confirmed.body;
        }
    }
}

// Four receipts are listed under different queries. The page and limit in the answer are the
// values really used after being brought into range, not the ones sent, so a client can rely on
// them for paging.
TEST(ReceiptRoutes, ListPagesEchoTheValuesUsed) {
    VoucherShop shop("receipt_list");
    // Amounts 10, 11 and 12 with the texts "lần 0" to "lần 2" make each receipt findable by sort
    // or search.
    for (int i = 0; i < 3; ++i)
        shop.save("/api/receipts", receipt_body(fmt::format(R"(,"amount":{},"description":"lần {}")", 10 + i, i)));
    // Differs in two ways: its type is not customer, though it names kh1, and it is dated one
    // second later, which puts it just past the date limit used below.
    shop.save("/api/receipts", fmt::format(R"({{"receipt_date":{},"receipt_type":"other","entity_id":"kh1",)"
                                           R"("account_id":"tacc","amount":7}})",
                                           kVoucherDay + 1));
    struct Case {
        std::string query;
        std::string expected;  // "page limit total rows"
    };
    // Without a limit 20 is used; -5 becomes 0, 500 becomes 100 and page 0 becomes 1. Page 2 with
    // 3 rows a page shows the one row left of four. The largest 64-bit page must give an empty
    // page although page times limit does not fit. Blanks alone are no search. The name is found
    // without its accents, but only three times, as the fourth receipt shows no partner name. Both
    // date limits include their own second.
    const std::vector<Case> cases = {
        {"", "1 20 4 4"},
        {"?limit=-5", "1 0 4 0"},
        {"?limit=500", "1 100 4 4"},
        {"?page=0&limit=2", "1 2 4 2"},
        {"?page=2&limit=3", "2 3 4 1"},
        {"?page=9223372036854775807&limit=100", "9223372036854775807 100 4 0"},
        {"?search=%20%20", "1 20 4 4"},
        {"?search=nguyen%20van%20anh", "1 20 3 3"},
        {"?search=L%E1%BA%A7n%201", "1 20 1 1"},
        {"?receipt_type=other", "1 20 1 1"},
        {"?from_date=" + std::to_string(kVoucherDay + 1), "1 20 1 1"},
        {"?to_date=" + std::to_string(kVoucherDay), "1 20 3 3"},
    };
    for (const auto& c : cases) {
        auto r = shop.owner("GET", "/api/receipts" + c.query);
        ASSERT_EQ(r.status, 200) << c.query << ": " << r.body;
        const auto v = parse(r);
        // The four values are joined into one text, so a mismatch shows the whole page at once;
        // total counts the matches on all pages, the last number only the rows sent.
        EXPECT_EQ(fmt::format("{} {} {} {}", v.at("page").as_int64(), v.at("limit").as_int64(),
                              v.at("total").as_int64(), v.at("data").as_array().size()),
                  c.expected)
            << c.query;
    }
    auto sorted = parse(shop.owner("GET", "/api/receipts?sort_by=amount&sort_dir=desc"));
    EXPECT_EQ(sorted.at("data").at(0).at("amount"), 12.0);
    auto other = parse(shop.owner("GET", "/api/receipts?receipt_type=other"));
    // The receipt names kh1, but the customer's name is joined only for the customer type, so here
    // it stays null.
    EXPECT_TRUE(other.at("data").at(0).at("entity_name").is_null());
    // A page that is out of range is corrected, but one that is not a number is refused, in plain
    // text and not as an error object.
    auto bad = shop.owner("GET", "/api/receipts?page=abc");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "Failed to deserialize query string: invalid digit found in string");
}

}  // namespace
}  // namespace mervane::handlers::receipts_api
