// Deposits through the whole router: creation with its voucher, the list and
// detail, the preview's price slots, pay-backs and the delete, each refusal
// leaving nothing behind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <utility>

#include "documents/accounts/account_rules.hpp"
#include "documents/partner_locks/partner_locks.hpp"
#include "money/deposits/deposit_vouchers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/sale_fixture.hpp"

namespace mervane::handlers::deposits_api {
namespace {

using mervane::test::parse;
using mervane::test::str;
using sales_api::test::kSaleDay;
using sales_api::test::SaleShop;

// The sale fixture extended with what deposits need: a supplier, a bank account, an account out of
// use, and two more units of p1. Each test names its own shop.
struct DepositShop : SaleShop {
    explicit DepositShop(const std::string& name) : SaleShop(name) {
        auto c = api.pool->acquire();
        mervane::test::add_supplier(c, "ncc1");
        c.exec("INSERT INTO accounts (id, code, name, type, created_at, updated_at)"
               " VALUES ('bank', 'NH', 'Ngân hàng', 'bank', 0, 0), ('off', 'OFF', 'Cũ', 'cash', 0, 0)");
        // Gives the refusal of an inactive account something to hit, as opposed to an id that does
        // not exist.
        c.exec("UPDATE accounts SET is_active = FALSE WHERE id = 'off'");
        // Money in the test fund, so pay-backs from it pass the balance guard.
        c.exec("UPDATE accounts SET opening_balance = 50000000 WHERE id IN ('tacc', 'bank')");
        // A "thung" holds 12 base units. The factor 0 of "hop" makes it a unit that exists in the
        // table but cannot be used on a deposit line.
        add_unit("p1", "thung", 12);
        add_unit("p1", "hop", 0);
    }
    // Writes the rows of five tables as sorted text, so two equal snapshots mean that nothing was
    // added, removed or changed between them. The document counters are included, so a refused
    // request that used up a number would show as well.
    std::string deposits_snapshot() {
        std::string out;
        auto c = api.pool->acquire();
        for (const char* t : {"deposits", "deposit_items", "receipts", "payments", "doc_counters"})
            out += std::string(t) + ":" +
                   c.query_one(std::string("SELECT COALESCE(string_agg(x::text, '|' ORDER BY x::text), '') FROM ") + t +
                               " x")
                       .get<std::string>(0) +
                   "\n";
        return out;
    }
    // The new deposit's id, failing the test when it was refused.
    std::string deposit(const std::string& body) {
        auto r = owner("POST", "/api/deposits", body);
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void;
        // a refusal therefore marks the test failed and yields an empty id.
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? str(parse(r).at("data"), "id") : "";
    }
    // Reads the first column as a string, so the SQL passed in has to produce text itself, by
    // concatenation or a cast.
    std::string text(const std::string& sql) { return api.pool->acquire().query_one(sql).get<std::string>(0); }
};

// `extra` is pasted behind the items and must therefore start with a comma, or be empty. Both
// arguments are raw JSON, which lets tests send wrongly typed values. The default line is worth 10
// × 90 = 900.
std::string deposit_body(const std::string& extra,
                         const std::string& items = R"([{"product_id":"p1","quantity":10,"unit_price":90}])") {
    return fmt::format(R"({{"deposit_date":{},"items":{}{}}})", kSaleDay, items, extra);
}

// Reduces an answer to "200" or the status with its error text. A body that is not the expected
// JSON is shown as it came, so the comparison fails with something readable instead of an
// exception.
std::string deposit_outcome(const http::Response& r) {
    if (r.status == 200) return "200";
    try {
        return std::to_string(r.status) + " " + str(parse(r), "error");
    } catch (...) {
        return std::to_string(r.status) + " " + r.body;
    }
}

// Follows one deposit from creation through its receipt, the list and the detail, including how a
// later sale reduces what is left of a line.
TEST(DepositRoutes, AReceivedDepositComesWithItsReceiptAndReadsBack) {
    DepositShop shop("deposit_create_read");
    // The hold of 1.9 days is expected to count as 1 whole day, checked below as `kSaleDay` plus
    // 86'400 seconds. The first line sends no unit and the second sends "thung".
    auto r =
        shop.owner("POST", "/api/deposits",
                   deposit_body(R"(,"entity_id":"kh1","account_id":"tacc","paid_amount":500000,"price_hold_days":1.9)",
                                R"([{"product_id":"p1","quantity":10,"unit_price":90},)"
                                R"({"product_id":"p1","quantity":2,"unit_price":1000,"unit":"thung"}])"));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto data = parse(r).at("data");
    const auto id = str(data, "id");
    EXPECT_EQ(str(data, "deposit_no"), "COC-202503-0001");
    EXPECT_EQ(data.at("price_hold_until").to_number<std::int64_t>(), kSaleDay + 86'400);
    // The tag `#DEP:` with the deposit's id at the end of the description ties the receipt to its
    // deposit; deletion finds the voucher through it.
    EXPECT_EQ(
        shop.text("SELECT receipt_type || '|' || receipt_no || '|' || amount || '|' || description FROM receipts"),
        "deposit|PT-202503-0001|500000|Nhận cọc COC-202503-0001 #DEP:" + id);
    // "cai" was never sent: it is the base unit filled in for the line without one.
    EXPECT_EQ(shop.text("SELECT string_agg(unit, ',' ORDER BY unit) FROM deposit_items"), "cai,thung");
    // 10 × 90 + 2 × 1000 = 2900 is the value of the goods, while what remains is the 500000
    // actually paid.
    EXPECT_EQ(shop.text("SELECT total_value || '|' || remaining || '|' || status FROM deposits"), "2900|500000|active");

    // Its own receipt cannot be deleted from the cash book while it exists.
    try {
        auto c = shop.api.pool->acquire();
        // Passing means throwing: the line after this one is reached only when the guard let the
        // receipt go.
        deposits::guard_deposit_voucher(c, "deposit", shop.text("SELECT description FROM receipts"), true);
        ADD_FAILURE() << "the deposit's own receipt was allowed";
    } catch (const core::AppError& e) {
        EXPECT_EQ(e.status(), 409);
        // The refusal must point at the deposit so that the client can lead the user to it; the
        // size is asserted before the first entry is read.
        ASSERT_EQ(e.refs().size(), 1u);
        EXPECT_EQ(e.refs()[0], core::new_doc_ref("deposit", id, "COC-202503-0001"));
    }

    // A negative limit is answered as limit 0: no rows, but still the full total.
    auto l = shop.owner("GET", "/api/deposits?limit=-1");
    ASSERT_EQ(l.status, 200) << l.body;
    EXPECT_EQ(l.body.find(R"("data":[],"total":1,"page":1,"limit":0)") != std::string::npos, true) << l.body;
    // This page is the largest 64-bit integer, so an offset computed as page times limit would not
    // fit. The request must still succeed and report the total of its filters.
    l = shop.owner("GET", "/api/deposits?direction=received&entity_id=kh1&page=9223372036854775807");
    ASSERT_EQ(l.status, 200) << l.body;
    EXPECT_EQ(parse(l).at("total").to_number<std::int64_t>(), 1);
    l = shop.owner("GET", "/api/deposits");
    const auto row = parse(l).at("data").as_array().at(0);
    EXPECT_EQ(str(row, "entity_name"), "kh1");
    EXPECT_EQ(str(row, "account_name"), "Quỹ thử");
    // The list leaves the items null; they come only with the detail of a single deposit.
    EXPECT_TRUE(row.at("items").is_null());

    // A sale order that took 30 base units of the box line: 2.5 boxes used.
    shop.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, total, paid, remaining,"
              " status, created_at, updated_at) VALUES ('o1', 'BH-X', 1, 'kh1', 'twh', 0, 0, 0, 'paid', 1, 1)");
    // The series inserts two sale lines of 15 base units each, so usage has to be added up over
    // several lines: 30 in all.
    shop.api.pool->acquire().exec(
        "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
        " deposit_item_id, deposit_base_qty) SELECT 'o1-' || g, 'o1', 'p1', 'cai', 15, 1, 15, di.id, 15"
        " FROM deposit_items di, generate_series(1, 2) g WHERE di.unit = 'thung'");
    auto d = shop.owner("GET", "/api/deposits/" + id);
    ASSERT_EQ(d.status, 200) << d.body;
    const auto detail = parse(d).at("data");
    for (const auto& line : detail.at("items").as_array()) {
        if (str(line, "unit") == "thung") {
            // 30 base units at 12 to the box make 2.5 boxes, half a box more than the 2 on
            // deposit.
            EXPECT_EQ(line.at("used_qty").to_number<double>(), 2.5);
            EXPECT_EQ(line.at("remaining_qty").to_number<double>(), 0) << "never below zero";
        } else {
            EXPECT_EQ(line.at("used_qty").to_number<double>(), 0);
            // The other line of the same product keeps its full 10, since usage is tied to the
            // deposit line and not to the product.
            EXPECT_EQ(line.at("remaining_qty").to_number<double>(), 10);
        }
    }
    // The order above has sale lines pointing at the deposit's line but no row in
    // `sale_deposit_apps`, and the detail is expected to list no orders for it.
    EXPECT_TRUE(detail.at("orders").as_array().empty());
    EXPECT_TRUE(detail.at("refunds").as_array().empty());
    EXPECT_EQ(deposit_outcome(shop.owner("GET", "/api/deposits/none")),
              "404 Phiếu cọc không tồn tại (có thể đã bị xoá)");
}

// Tries each direction with a partner of the right kind, of the wrong kind and with none at all. A
// customer id on a placed deposit is as unknown as an id that exists nowhere.
TEST(DepositRoutes, DirectionAndPartnerMustAgree) {
    DepositShop shop("deposit_direction_partner");
    struct Case {
        // Raw JSON, so a string brings its own quotes. An absent field and a JSON null both mean
        // "received", whereas an empty string is refused like any other unknown word, and so is a
        // different letter case.
        std::string direction;  // "" = absent
        std::string partner;
        std::string outcome;
    };
    const std::string bad_direction =
        "400 Chiều phiếu cọc không hợp lệ — chỉ nhận \"received\" (nhận cọc của khách) hoặc \"paid\" (đặt cọc cho NCC)";
    const Case cases[] = {
        {"", "kh1", "200"},
        {R"("received")", "kh1", "200"},
        {R"("paid")", "ncc1", "200"},
        {"", "ncc1", "404 Khách hàng của phiếu cọc không tồn tại"},
        {R"("received")", "nobody", "404 Khách hàng của phiếu cọc không tồn tại"},
        {R"("paid")", "kh1", "404 Nhà cung cấp của phiếu cọc không tồn tại"},
        {R"("paid")", "nobody", "404 Nhà cung cấp của phiếu cọc không tồn tại"},
        {R"("Paid")", "ncc1", bad_direction},
        {R"("")", "kh1", bad_direction},
        {R"("supplier")", "ncc1", bad_direction},
        {"null", "kh1", "200"},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, because the accepted ones in between do change the tables.
        const auto before = shop.deposits_snapshot();
        const std::string direction = c.direction.empty() ? "" : R"(,"direction":)" + c.direction;
        const auto got = deposit_outcome(shop.owner(
            "POST", "/api/deposits",
            deposit_body(direction + R"(,"entity_id":")" + c.partner + R"(","account_id":"tacc","paid_amount":1000)")));
        EXPECT_EQ(got, c.outcome) << c.direction << " " << c.partner;
        if (c.outcome != "200") {
            EXPECT_EQ(shop.deposits_snapshot(), before) << c.direction << " " << c.partner;
        }
    }
    // A paid deposit writes a payment, described "Đặt".
    EXPECT_EQ(shop.text("SELECT string_agg(payment_type || ' ' || split_part(description, ' ', 1), ',') FROM payments"),
              "deposit Đặt");
    // The three accepted deposits of the customer are those with the direction absent, "received"
    // and null. Together with the single payment above this shows that each direction books into
    // its own table.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM receipts WHERE description LIKE 'Nhận cọc %'"), 3);
}

// Sends bodies that fail at different depths, from the JSON reader down to the product's units,
// and checks once at the end that none of them left a row or used up a number.
TEST(DepositRoutes, BadCreateBodiesWriteNothing) {
    DepositShop shop("deposit_create_bad");
    const std::string kh = R"(,"entity_id":"kh1")";
    struct Case {
        std::string body;
        std::string outcome;
    };
    // The line of 1e300 × 1e300 is stopped by the reader's limit on quantities, before the plan's
    // overflow check. A hold of 1e17 days would be 8.64e21 seconds, beyond the 9.2e18 a 64-bit
    // integer can hold, and has its own message.
    const Case cases[] = {
        {R"({"items":[]})", "400 Dữ liệu phiếu cọc không hợp lệ: missing field `entity_id`"},
        {R"({"entity_id":"kh1"})", "400 Dữ liệu phiếu cọc không hợp lệ: missing field `items`"},
        {deposit_body(kh, R"([{"product_id":"p1","quantity":"1","unit_price":1}])"),
         "400 Dữ liệu phiếu cọc không hợp lệ: "},
        {deposit_body(kh, R"([["p1",1]])"), "400 Dữ liệu phiếu cọc không hợp lệ: "},
        {deposit_body(kh, "[]"), "400 Phiếu cọc phải có ít nhất 1 dòng hàng"},
        {deposit_body(kh, R"([{"product_id":"p1","quantity":0,"unit_price":1}])"),
         "400 Số lượng cọc phải > 0 và đơn giá không được âm"},
        {deposit_body(kh, R"([{"product_id":"p1","quantity":1e300,"unit_price":1e300}])"),
         "400 Dữ liệu phiếu cọc không hợp lệ: items[0].quantity: invalid value: floating point `1e300`, expected a "
         "quantity within ±10^12"},
        {deposit_body(kh + R"(,"paid_amount":-1)"), "400 Tiền cọc không được âm"},
        {deposit_body(kh + R"(,"paid_amount":0.005)"),
         "400 Có tiền cọc thì phải chọn tài khoản nhận/chi tiền (tiền mặt hoặc ngân hàng) để ghi vào sổ quỹ"},
        {deposit_body(kh + R"(,"account_id":"off")"),
         "400 Tài khoản nhận tiền cọc không tồn tại hoặc đã ngừng sử dụng"},
        {deposit_body(kh + R"(,"price_hold_until":1741582800)"), "400 Hạn giữ giá phải sau ngày đặt cọc"},
        {deposit_body(kh + R"(,"price_hold_days":0)"), "400 Hạn giữ giá phải sau ngày đặt cọc"},
        {deposit_body(kh + R"(,"price_hold_days":1e17)"),
         "400 Hạn giữ giá quá xa — không lưu được, hãy nhập số ngày giữ giá nhỏ hơn"},
        {deposit_body(kh, R"([{"product_id":"nope","quantity":1,"unit_price":1}])"),
         "404 Hàng hoá của dòng cọc không tồn tại"},
        {deposit_body(kh, R"([{"product_id":"p1","quantity":1,"unit_price":1,"unit":"hop"}])"),
         "400 Đơn vị 'hop' không thuộc hàng 'P1 - Hàng p1'"},
        {deposit_body(kh, R"([{"product_id":"p1","quantity":1,"unit_price":1,"unit":""}])"),
         "400 Đơn vị '' không thuộc hàng 'P1 - Hàng p1'"},
    };
    const auto before = shop.deposits_snapshot();
    for (const auto& c : cases) {
        const auto got = deposit_outcome(shop.owner("POST", "/api/deposits", c.body));
        // Compares only the beginning, because some outcomes end after the colon where the
        // reader's own wording follows.
        EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome) << c.body << "\n" << got;
    }
    EXPECT_EQ(shop.deposits_snapshot(), before);
    // A tiny paid amount on an active account is kept without a voucher.
    shop.deposit(deposit_body(kh + R"(,"paid_amount":0.005,"account_id":"tacc")"));
    // With no account the same 0.005 was refused above: any positive amount needs an account, but
    // one this small books no receipt.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM receipts"), 0);
    // The blanks around the number are deliberate: the setting must be read as 45 all the same.
    shop.setting("deposit_price_hold_days", " 45 ");
    auto r = shop.owner("POST", "/api/deposits", deposit_body(kh));
    // The body sends no hold, so the setting supplies it: 45 × 86'400 = 3'888'000 seconds after
    // the deposit date.
    EXPECT_EQ(parse(r).at("data").at("price_hold_until").to_number<std::int64_t>(), kSaleDay + 45 * 86'400);
}

// Takes a customer's deposit through a partial refund, the rest and a repeated attempt, cancels a
// supplier's deposit, and finally undoes a refund.
TEST(DepositRoutes, RefundAndCancelPayBackWhatRemains) {
    DepositShop shop("deposit_refund");
    const auto kh = shop.deposit(deposit_body(R"(,"entity_id":"kh1","account_id":"tacc","paid_amount":1000000)"));
    const auto ncc = shop.deposit(
        deposit_body(R"(,"direction":"paid","entity_id":"ncc1","account_id":"bank","paid_amount":2000000)"));
    auto post = [&](const std::string& id, const std::string& what, const std::string& body) {
        return shop.owner("POST", "/api/deposits/" + id + "/" + what, body);
    };
    struct Case {
        std::string body;
        std::string outcome;
    };
    // One million is left, so 1000000.02 is two cents over and refused. The message shows both
    // amounts rounded and with dots between the thousands.
    const Case refused[] = {
        {R"({"amount":"300000"})", "400 Số tiền hoàn cọc không hợp lệ"},
        {R"({"amount":0})", "400 Số tiền hoàn cọc phải lớn hơn 0"},
        {R"({"amount":1000000.02})", "400 Vượt số cọc còn lại (1.000.000đ) — chỉ hoàn được tối đa 1.000.000đ."},
    };
    const auto before = shop.deposits_snapshot();
    for (const auto& c : refused) EXPECT_EQ(deposit_outcome(post(kh, "refund", c.body)), c.outcome) << c.body;
    EXPECT_EQ(shop.deposits_snapshot(), before);

    // 1000000 - 300000 leaves 700000, so the deposit stays active and can be refunded again.
    auto r = post(kh, "refund", R"({"amount":300000})");
    ASSERT_EQ(r.status, 200) << r.body;
    // The answer as the client reads it, numbers as the JSON writer spells them.
    EXPECT_EQ(r.body, R"({"data":{"new_remaining":700000.0,"refund_amount":300000.0,"status":"active"}})");
    // Money returned to a customer is a payment of type "customer". `refund_deposit_id` is what
    // links it to the deposit and later keeps the deposit from being deleted.
    EXPECT_EQ(shop.text("SELECT payment_type || '|' || entity_id || '|' || amount || '|' || description || '|' ||"
                        " refund_deposit_id FROM payments WHERE refund_deposit_id IS NOT NULL"),
              "customer|kh1|300000|Hoàn cọc|" + kh);
    // A body of null is accepted like an empty object: with no amount named, the remaining 700000
    // goes back and the deposit closes as refunded.
    r = post(kh, "refund", "null");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(parse(r).at("data"), "status"), "refunded");
    EXPECT_EQ(deposit_outcome(post(kh, "refund", "{}")), "409 Cọc COC-202503-0001 đã hoàn trước đó");

    // The amount of 5 has no effect on a cancellation, which pays back the whole 2000000.
    r = post(ncc, "cancel", R"({"amount":5})");
    ASSERT_EQ(r.status, 200) << r.body;
    // A deposit placed with a supplier comes back as a receipt, since the money returns to the
    // shop.
    EXPECT_EQ(shop.text("SELECT receipt_type || '|' || left(receipt_no, 3) || '|' || amount || '|' || description"
                        " FROM receipts WHERE refund_deposit_id IS NOT NULL"),
              "supplier|PT-|2000000|Hoàn cọc khi huỷ hợp đồng COC-202503-0002");
    EXPECT_EQ(shop.text("SELECT status || '|' || remaining FROM deposits WHERE direction = 'paid'"), "cancelled|0");
    EXPECT_EQ(deposit_outcome(post(ncc, "cancel", "{}")), "409 Cọc COC-202503-0002 đã huỷ trước đó");

    // Deleting a refund voucher gives its money back to the deposit.
    auto tx = shop.api.pool->begin();
    // The deposit has two refund payments by now, 300000 and 700000, so the amount picks out the
    // one to undo.
    const auto voucher = shop.text("SELECT id FROM payments WHERE refund_deposit_id IS NOT NULL AND amount = 300000");
    const auto back = deposits::undo_deposit_refund(tx, doc_tables::kPayments, voucher);
    // Has to come before the status is read below, because `text` uses another connection and
    // would not see uncommitted changes.
    tx.commit();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->deposit_no, "COC-202503-0001");
    // Nothing was left after the second refund, so undoing the first brings the deposit to exactly
    // 300000 and makes it active again.
    EXPECT_EQ(back->remaining, 300000);
    EXPECT_EQ(shop.text("SELECT status FROM deposits WHERE id = '" + kh + "'"), "active");
}

// Prepares three deposits for three fates: `a` is deleted, `b` has been paid back and `c` has been
// applied to a sale, so the last two must be refused.
TEST(DepositRoutes, DeleteRemovesItsOwnVoucherAndRefusesUsedOrPaidBackDeposits) {
    DepositShop shop("deposit_delete");
    const auto a = shop.deposit(deposit_body(R"(,"entity_id":"kh1","account_id":"tacc","paid_amount":400000)"));
    const auto b = shop.deposit(deposit_body(R"(,"entity_id":"kh1","account_id":"tacc","paid_amount":1500000)"));
    const auto c = shop.deposit(deposit_body(R"(,"entity_id":"kh1","account_id":"tacc","paid_amount":100000)"));
    // Another deposit's voucher and an untagged deposit receipt stay.
    const auto untouched = shop.text("SELECT string_agg(id, ',' ORDER BY id) FROM receipts WHERE description NOT LIKE "
                                     "'%#DEP:" +
                                     a + "%'");
    // The refund writes a payment and no receipt, so the list of receipts collected above stays
    // valid.
    ASSERT_EQ(shop.owner("POST", "/api/deposits/" + b + "/refund", "{}").status, 200);
    shop.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, total, paid, remaining,"
              " status, created_at, updated_at) VALUES ('o1', 'BH-X1', 1, 'kh1', 'twh', 0, 0, 0, 'paid', 1, 1)");
    // This row alone marks `c` as applied; its remaining amount and status are left as they were,
    // so the refusal must come from the application itself.
    shop.api.pool->acquire().exec(
        "INSERT INTO sale_deposit_apps (id, sale_order_id, deposit_id, amount) VALUES ('a1', 'o1', $1, 100)", c);

    auto r = shop.owner("DELETE", "/api/deposits/" + a);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"message":"Đã xoá"})");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM deposits WHERE id = '" + a + "'"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM deposit_items WHERE deposit_id = '" + a + "'"), 0);
    // Pay-back receipts are left out of the comparison; what remains must be exactly the receipts
    // that did not belong to `a`.
    EXPECT_EQ(shop.text("SELECT string_agg(id, ',' ORDER BY id) FROM receipts WHERE refund_deposit_id IS NULL"),
              untouched);

    // Taken after the successful deletion, so that it covers just the three refused ones that
    // follow.
    const auto before = shop.deposits_snapshot();
    EXPECT_EQ(
        deposit_outcome(shop.owner("DELETE", "/api/deposits/" + b)),
        "409 Cọc COC-202503-0002 đã hoàn 1.500.000đ cho khách/NCC — không xoá được (xoá sẽ làm lệch quỹ). Xoá phiếu "
        "hoàn cọc trước nếu thật sự muốn huỷ cọc.");
    r = shop.owner("DELETE", "/api/deposits/" + c);
    EXPECT_EQ(deposit_outcome(r),
              "409 Cọc COC-202503-0003 đã được áp vào đơn [BH-X1] — không xoá được. Xoá hoặc sửa các đơn dùng cọc này "
              "trước rồi mới xoá cọc.");
    // The refusal carries the blocking order as a reference besides naming its number in the text.
    EXPECT_EQ(str(parse(r).at("refs").as_array()[0], "id"), "o1");
    // Deleting the same deposit a second time is a plain 404.
    EXPECT_EQ(deposit_outcome(shop.owner("DELETE", "/api/deposits/" + a)),
              "404 Phiếu cọc không tồn tại (có thể đã bị xoá)");
    EXPECT_EQ(shop.deposits_snapshot(), before);
}

// Checks which deposits the sale form offers a customer and how much of each line is still held at
// its price, counted in base units.
TEST(DepositRoutes, PreviewSlotsPerUnit) {
    DepositShop shop("deposit_preview");
    // Only d1 and d2 are to be offered. d3 is a placed deposit, although it bears the customer's
    // id, and d4 has just 0.01 left. The hold of d1 ends at 1000 and that of d2 at 10, on either
    // side of an order dated 1000.
    shop.exec("INSERT INTO deposits (id, deposit_no, deposit_date, direction, entity_id, total_value, paid_amount,"
              " remaining, status, created_at, price_hold_until) VALUES"
              " ('d1', 'COC-1', 1, 'received', 'kh1', 0, 900, 900, 'active', 1, 1000),"
              " ('d2', 'COC-2', 2, 'received', 'kh1', 0, 500, 500, 'active', 1, 10),"
              " ('d3', 'COC-3', 3, 'paid', 'kh1', 0, 500, 500, 'active', 1, NULL),"
              " ('d4', 'COC-4', 4, 'received', 'kh1', 0, 500, 0.01, 'active', 1, NULL)");
    // The units cover the ways a line can be converted: a known factor, blanks only, a factor of
    // 0, the base unit itself, and NULL on the deposit whose hold is over.
    shop.exec("INSERT INTO deposit_items (id, deposit_id, product_id, quantity, unit_price, amount, unit) VALUES"
              " ('i1', 'd1', 'p1', 2, 1000, 2000, 'thung'), ('i2', 'd1', 'p1', 5, 90, 450, '  '),"
              " ('i3', 'd1', 'p1', 5, 90, 450, 'hop'), ('i4', 'd1', 'p2', 3, 50, 150, 'cai'),"
              " ('i5', 'd2', 'p2', 1, 50, 50, NULL), ('i6', 'd1', 'p1', 1, 90, 90, 'cai')");
    shop.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, total, paid, remaining,"
              " status, created_at, updated_at) VALUES ('o1', 'BH-X', 1, 'kh1', 'twh', 0, 0, 0, 'paid', 1, 1)");
    // Four base units are taken from the box line i1, and the single unit of i6 is used up.
    shop.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
              " deposit_item_id, deposit_base_qty) VALUES ('s1', 'o1', 'p1', 'cai', 4, 1, 4, 'i1', 4),"
              " ('s2', 'o1', 'p1', 'cai', 1, 1, 1, 'i6', 1)");
    auto r = shop.owner("GET", "/api/sales/deposit-preview/kh1?order_date=1000");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto preview = parse(r);
    const auto& list = preview.at("data").at("deposits").as_array();
    // The list holds references into `preview`, which is why the parsed answer is kept in a
    // variable and not used as a temporary.
    ASSERT_EQ(list.size(), 2u);
    const auto& d1 = list[0];
    EXPECT_EQ(str(d1, "id"), "d1");
    // The hold ends at 1000 and the order is dated 1000, so the last moment still counts as held.
    EXPECT_EQ(d1.at("price_hold_active").as_bool(), true);
    std::string slots;
    // Collects the slots in the order they arrive, so the comparison also fixes that order. For i1
    // it is 2 × 12 - 4 = 20.
    for (const auto& s : d1.at("price_slots").as_array())
        slots += fmt::format("{}:{}:{}:{} ", str(s, "deposit_item_id"),
                             s.at("unit").is_null() ? "null" : std::string(s.at("unit").as_string()),
                             s.at("unit_price").to_number<double>(), s.at("remaining_base_qty").to_number<double>());
    // Boxes of 12 less the 4 sold; a blank unit counts 1; an unknown factor holds nothing; used up is gone.
    EXPECT_EQ(slots, "i1:thung:1000:20 i2:null:90:5 i4:cai:50:3 ");
    // Products are listed once each however many lines they have: p1 has four lines and p2 one,
    // which makes 2.
    EXPECT_EQ(d1.at("product_ids").as_array().size(), 2u);
    const auto& d2 = list[1];
    EXPECT_EQ(str(d2, "id"), "d2");
    // Once the hold is over the deposit's money can still be used, so d2 stays in the list with
    // its product but offers no prices.
    EXPECT_EQ(d2.at("price_hold_active").as_bool(), false);
    EXPECT_TRUE(d2.at("price_slots").as_array().empty());
    EXPECT_EQ(d2.at("product_ids").as_array().size(), 1u);
    EXPECT_EQ(shop.owner("GET", "/api/sales/deposit-preview/kh1?order_date=abc").status, 400);
    // A customer without deposits, even one that does not exist, gets an empty list and no error.
    r = shop.owner("GET", "/api/sales/deposit-preview/nobody");
    EXPECT_EQ(r.body, R"({"data":{"deposits":[]}})");
}

// A transaction of someone else holds the deposit's row; the request queues
// behind it and must decide on what that transaction committed.
template <class Held>
http::Response deposit_race(DepositShop& shop, Held held_work, std::string method, const std::string& target,
                            std::string body = {}) {
    // The row is locked and changed in an open transaction before the request starts, so the
    // request meets the lock for certain and not by luck of timing.
    auto held = shop.api.pool->begin();
    held_work(held);
    // The launch policy forces a thread of its own. A deferred call would not run until `get`,
    // after the commit, and there would be no race left to test.
    auto queued =
        std::async(std::launch::async, [&] { return shop.owner(std::move(method), target, std::move(body)); });
    // Committing before the request has reached the lock would let it read the new state from the
    // start, and the test would pass without touching the waiting path.
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    held.commit();
    return queued.get();
}

// The refund reads 900 left and active, then waits for the row. When the lock is granted it finds
// nothing left and the status completed, and has to give up instead of paying from the old
// figures.
TEST(DepositConcurrency, ARefundRacingASaleThatSpendsTheDepositIsRefused) {
    DepositShop shop("deposit_race_sale");
    const auto id = shop.deposit(deposit_body(R"(,"entity_id":"kh1","account_id":"tacc","paid_amount":900)"));
    auto r = deposit_race(
        shop,
        [&](db::Tx& tx) {
            tx.exec("SELECT id FROM deposits WHERE id = $1 FOR UPDATE", id);
            tx.exec("UPDATE deposits SET remaining = 0, used_amount = 900, status = 'completed' WHERE id = $1", id);
        },
        "POST", "/api/deposits/" + id + "/refund", "{}");
    EXPECT_EQ(deposit_outcome(r), "409 Cọc vừa thay đổi, tải lại rồi thử lại");
    // The sale has spent the money, so a payment here would hand out the same 900 a second time.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(shop.text("SELECT status FROM deposits"), "completed");
}

// Plays both orders of the same conflict, each in a shop of its own so that the counts at the end
// start from nothing.
TEST(DepositConcurrency, ADeleteAndARefundOfOneDepositNeverBothSucceed) {
    {
        // The delete commits first: the refund finds no deposit to pay back.
        DepositShop shop("deposit_race_delete_first");
        const auto id = shop.deposit(deposit_body(R"(,"entity_id":"kh1","account_id":"tacc","paid_amount":900)"));
        auto r = deposit_race(
            shop,
            [&](db::Tx& tx) {
                tx.exec("SELECT id FROM deposits WHERE id = $1 FOR UPDATE", id);
                tx.exec("DELETE FROM receipts WHERE description LIKE '%#DEP:' || $1 || '%'", id);
                tx.exec("DELETE FROM deposits WHERE id = $1", id);
            },
            "POST", "/api/deposits/" + id + "/refund", "{}");
        // The answer is 409 and not 404: the first read, made without a lock, still found the
        // deposit, and only the locked read came back empty.
        EXPECT_EQ(deposit_outcome(r), "409 Cọc vừa thay đổi, tải lại rồi thử lại");
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payments WHERE refund_deposit_id IS NOT NULL"), 0);
    }
    {
        // The refund commits first: the delete sees its voucher under the row lock.
        DepositShop shop("deposit_race_refund_first");
        const auto id = shop.deposit(deposit_body(R"(,"entity_id":"kh1","account_id":"tacc","paid_amount":900)"));
        auto r = deposit_race(
            shop,
            [&](db::Tx& tx) {
                tx.exec("SELECT id FROM deposits WHERE id = $1 FOR UPDATE", id);
                // Written by hand with `refund_deposit_id` set, the column by which the delete
                // counts what was paid back.
                tx.exec("INSERT INTO payments (id, payment_no, payment_date, payment_type, entity_id, account_id,"
                        " amount, created_at, refund_deposit_id) VALUES ('pay', 'PC-X', 1, 'customer', 'kh1', 'tacc',"
                        " 900, 1, $1)",
                        id);
                tx.exec("UPDATE deposits SET remaining = 0, status = 'refunded' WHERE id = $1", id);
            },
            "DELETE", "/api/deposits/" + id);
        // The 900 in the message comes from the payment committed while the delete was waiting, so
        // the vouchers were read after the lock was obtained.
        EXPECT_EQ(
            deposit_outcome(r),
            "409 Cọc COC-202503-0001 đã hoàn 900đ cho khách/NCC — không xoá được (xoá sẽ làm lệch quỹ). Xoá phiếu "
            "hoàn cọc trước nếu thật sự muốn huỷ cọc.");
        // The refused delete must leave both the deposit and its original receipt in place.
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM deposits"), 1);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM receipts WHERE receipt_type = 'deposit'"), 1);
    }
}

// Money coming into an account moves its balance as surely as money leaving
// it: a deposit received into an account, and a placed deposit paid back into
// one, wait for whatever holds that account (a transfer out checking the
// balance), then book their voucher there.
TEST(DepositConcurrency, MoneyIntoAnAccountQueuesBehindWhatHoldsIt) {
    DepositShop shop("deposit_account_queue");
    // This one is booked as a payment, so it adds nothing to the receipts counted for either case.
    const auto placed = shop.deposit(
        deposit_body(R"(,"direction":"paid","entity_id":"ncc1","account_id":"bank","paid_amount":2000000)"));
    struct Case {
        const char* name;
        const char* account;
        std::string path, body;
        // Counts just the kind of receipt its case is meant to write, so exactly 1 proves that the
        // voucher was booked once and on the right account.
        const char* vouchers;  // receipts of the account afterwards
    };
    const Case cases[] = {
        {"received deposit", "tacc", "/api/deposits",
         deposit_body(R"(,"entity_id":"kh1","account_id":"tacc","paid_amount":500000)"),
         "SELECT COUNT(*) FROM receipts WHERE account_id = 'tacc' AND receipt_type = 'deposit'"},
        {"placed deposit paid back", "bank", "/api/deposits/" + placed + "/refund", R"({"amount":400000})",
         "SELECT COUNT(*) FROM receipts WHERE account_id = 'bank' AND refund_deposit_id IS NOT NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = shop.api.pool->begin();
        // Plays another write that is using the account; the request must queue here until the
        // holder commits.
        accounts::lock_account(holder, c.account);
        // Runs on its own thread, because this one has to stay free to release the lock the
        // request is waiting for.
        auto write = std::async(std::launch::async, [&] { return shop.owner("POST", c.path, c.body); });
        mervane::test::wait_until_someone_waits(*shop.api.pool);
        // EXPECT matters here: a fatal assertion would leave the loop body and destroy `write`
        // before `holder`, and the future's destructor would wait for a request that is itself
        // waiting for the holder's lock.
        EXPECT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
        // Still no answer after 200 ms: a request that skipped the account lock would normally
        // have finished by then.
        EXPECT_EQ(write.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        holder.commit();
        auto r = write.get();
        EXPECT_EQ(r.status, 200) << r.body;
        // The count is cast because `text` reads a string.
        EXPECT_EQ(shop.text(std::string("SELECT ") + "(" + c.vouchers + ")::text"), "1");
    }
}

// A refund books its voucher to the customer or supplier: it waits for a
// write that holds that party's money key (a return or receipt rewriting what
// the party owes) instead of booking beside it.
TEST(DepositConcurrency, ARefundQueuesBehindAWriteHoldingThePartysMoneyKey) {
    DepositShop shop("deposit_party_queue");
    const auto received = shop.deposit(deposit_body(R"(,"entity_id":"kh1","account_id":"tacc","paid_amount":1000000)"));
    const auto placed = shop.deposit(
        deposit_body(R"(,"direction":"paid","entity_id":"ncc1","account_id":"bank","paid_amount":2000000)"));
    struct Case {
        const char* name;
        std::string deposit;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*hold)(db::Tx&, std::string_view);
        const char* party;
    };
    // The party key depends on the direction: refunding a received deposit waits for the
    // customer's, refunding a placed one for the supplier's.
    const Case cases[] = {
        {"customer", received,
         [](db::Tx& t, std::string_view id) { mervane::partner_locks::lock_customer_money(t, id); }, "kh1"},
        {"supplier", placed, [](db::Tx& t, std::string_view id) { mervane::partner_locks::lock_supplier_money(t, id); },
         "ncc1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = shop.api.pool->begin();
        // Holds nothing but the party's key. Neither the deposit's row nor the account is locked
        // by the holder, so the wait below can only come from that key.
        c.hold(holder, c.party);
        auto write = std::async(std::launch::async, [&] {
            // A part of the deposit is enough, as any refund that moves money books a voucher to
            // the party.
            return shop.owner("POST", "/api/deposits/" + c.deposit + "/refund", R"({"amount":100000})");
        });
        mervane::test::wait_until_someone_waits(*shop.api.pool);
        EXPECT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
        EXPECT_EQ(write.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        // Ending the transaction releases the key. It has to come before `get`, which would
        // otherwise block this thread for good.
        holder.commit();
        auto r = write.get();
        // Waiting must not turn into a refusal: the holder changed nothing about the deposit, so
        // the refund goes through.
        EXPECT_EQ(r.status, 200) << r.body;
    }
}

}  // namespace
}  // namespace mervane::handlers::deposits_api
