/*
 * Checks the quantity text on its own and the guards against a fresh database. One set of rows is
 * seeded for the whole suite; the tests only read it, apart from a setting row that the partner
 * test inserts and deletes again. Each guard's result is reduced to a single string, so warnings,
 * silence and refusals can share one table of cases.
 */
#include "masters/deactivation/deactivation_guards.hpp"

#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::deactivation {
namespace {

// The warning, "" for none, or "<status> <message>" for a refusal.
template <class F> std::string outcome(F&& f) {
    try {
        // The partner checks return void, so coming back without a throw counts as the empty text.
        // The other guards return an optional, whose nullopt maps to the same text.
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            return "";
        } else {
            return f().value_or("");
        }
    } catch (const core::AppError& e) {
        // The leading status keeps a refusal from passing for a warning that has the same words.
        return std::to_string(e.status()) + " " + e.message();
    }
}

TEST(StockQuantityText, ThreeDecimalsGroupedWithoutTrailingZeros) {
    struct Case {
        double quantity;
        const char* text;
    };
    // 12.05 checks that a zero right after the comma survives, -0.25 the sign on a zero integer
    // part, 0.0004 a value that rounds away, and 2.9996 a carry into the integer part.
    const Case cases[] = {
        {1234.5, "1.234,5"}, {12.05, "12,05"}, {3, "3"},      {-0.25, "-0,25"},
        {-2, "-2"},          {0.0004, "0"},    {2.9996, "3"}, {-1234567.1236, "-1.234.567,124"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quantity);
        EXPECT_EQ(stock_quantity_text(c.quantity), c.text);
    }
}

class DeactivationGuards : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so a row added here is seen by all its tests and
    // can change their expected counts and sums.
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("deactivation_guards");
        // The quantities sit on the edges of the warehouse query: w0 holds 0.00000005, below its
        // 0.0000001 limit; w1 splits rice over two lots; w2 has a product with an empty unit; w3
        // has +2 and -2, equal in size. The account and customer amounts do the same for the
        // limits 0.5 and 1.
        pool_->acquire().exec_script(
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES"
            " ('w0', 'K0', 'K0', 0, 0), ('w1', 'K1', 'K1', 0, 0), ('w2', 'K2', 'K2', 0, 0), ('w3', 'K3', 'K3', 0, 0);"
            "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES"
            " ('rice', 'HH1', 'Gạo', 'kg', 0, 0), ('salt', 'HH2', 'Muối', '', 0, 0), ('b', 'HH3', 'B', 'bao', 0, 0),"
            " ('a', 'HH4', 'A', 'bao', 0, 0);"
            "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity) VALUES"
            " ('i0', 'rice', 'w0', NULL, 0.00000005),"
            " ('i1', 'rice', 'w1', 'L1', 3), ('i2', 'rice', 'w1', 'L2', 2), ('i3', 'salt', 'w1', NULL, -2),"
            " ('i4', 'salt', 'w2', NULL, 3),"
            " ('i5', 'b', 'w3', NULL, 2), ('i6', 'a', 'w3', NULL, -2);"
            "INSERT INTO accounts (id, code, name, opening_balance, created_at, updated_at) VALUES"
            " ('a-mix', 'TK1', 'Quỹ', 100, 0, 0), ('a-049', 'TK2', 'Lẻ', 0.49, 0, 0), ('a-05', 'TK3', 'Nửa', 0.5, 0, "
            "0),"
            " ('a-neg', 'TK4', 'Âm', -1500000, 0, 0), ('a-null', 'TK5', 'Rỗng', NULL, 0, 0);"
            "INSERT INTO receipts (id, receipt_no, receipt_date, account_id, amount, created_at) VALUES"
            " ('r1', 'PT-1', 0, 'a-mix', 50, 0);"
            "INSERT INTO payments (id, payment_no, payment_date, account_id, amount, created_at) VALUES"
            " ('p1', 'PC-1', 0, 'a-mix', 30, 0);"
            "INSERT INTO internal_transfers (id, transfer_no, transfer_date, from_account_id, to_account_id, amount, "
            "created_at)"
            " VALUES ('t1', 'CKN-1', 0, 'a-null', 'a-mix', 20, 0), ('t2', 'CKN-2', 0, 'a-mix', 'a-null', 10, 0);"
            "INSERT INTO customers (id, code, name, opening_balance, created_at, updated_at) VALUES"
            " ('c-099', 'KH1', 'A', 0.99, 0, 0), ('c-1', 'KH2', 'B', 1, 0, 0), ('c-pre', 'KH3', 'C', -250000, 0, 0);"
            "INSERT INTO suppliers (id, code, name, opening_balance, created_at, updated_at) VALUES"
            " ('s-1', 'NCC1', 'S', 1200.4, 0, 0);");
    }
    static void TearDownTestSuite() { pool_.reset(); }
    // Static because the suite set-up and tear-down are static and each test runs on its own
    // fixture object.
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(DeactivationGuards, WarehouseWarningNamesTheLargestStock) {
    struct Case {
        const char* id;
        std::string expected;
    };
    // In w1 the rice lots add up to 5, ahead of salt at -2, whose size is 2. The text for w2 shows
    // that an empty unit leaves no double space.
    const Case cases[] = {
        {"w0", ""},
        {"w1", "Kho 'K1' vẫn còn tồn 5 kg Gạo và 1 mặt hàng khác"},
        {"w2", "Kho 'K2' vẫn còn tồn 3 Muối"},
        {"w3", "Kho 'K3' vẫn còn tồn -2 bao A và 1 mặt hàng khác"},  // equal sizes: by product name
        {"nope", "404 Không tìm thấy kho"},
    };
    auto c = pool_->acquire();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(outcome([&] { return check_warehouse_empty(c, k.id); }), k.expected);
    }
}

TEST_F(DeactivationGuards, AccountWarningFromOpeningBalanceAndMovements) {
    struct Case {
        const char* id;
        std::string expected;
    };
    // For a-null the missing opening balance counts as 0, and transfers of 20 out and 10 in leave
    // -10. The 0.5 account warns and its amount is shown rounded, as 1.
    const Case cases[] = {
        {"a-mix", "Tài khoản 'Quỹ' vẫn còn số dư 130 ₫"},  // 100 + 50 − 30 + 20 − 10
        {"a-049", ""},
        {"a-05", "Tài khoản 'Nửa' vẫn còn số dư 1 ₫"},
        {"a-neg", "Tài khoản 'Âm' vẫn còn số dư -1.500.000 ₫"},
        {"a-null", "Tài khoản 'Rỗng' vẫn còn số dư -10 ₫"},
        {"nope", "404 Không tìm thấy tài khoản"},
    };
    auto c = pool_->acquire();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(outcome([&] { return check_account_balance_zero(c, k.id); }), k.expected);
    }
}

TEST_F(DeactivationGuards, PartnerWithDebtStaysActiveWhileTheSettingIsOn) {
    // Any statement with one id parameter and one number will do, so the opening balance serves as
    // the debt and each case is set by a single column.
    constexpr const char* kCustomerDebt = "SELECT opening_balance FROM customers WHERE id = $1";
    const std::string tail = " ₫. Thu/chi hoặc điều chỉnh công nợ về 0 trước khi ngừng giao dịch.";
    struct Case {
        const char* id;
        std::string expected;
    };
    // 0.99 is under the limit and passes, while exactly 1 is refused. A negative debt is refused
    // too, worded as a prepayment and shown without its sign. The id "nobody" matches no row and
    // counts as 0.
    const Case cases[] = {
        {"c-099", ""},
        {"c-1", "409 Không thể chuyển sang Ngừng giao dịch: khách hàng còn nợ 1" + tail},
        {"c-pre", "409 Không thể chuyển sang Ngừng giao dịch: khách hàng còn số dư trả trước 250.000" + tail},
        {"nobody", ""},
    };
    auto c = pool_->acquire();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(outcome([&] { check_customer_debt_cleared(c, k.id, kCustomerDebt); }), k.expected);
    }
    // The debt of 1200.4 is printed as 1.200, since the amount text has no decimals.
    EXPECT_EQ(
        outcome([&] { check_supplier_debt_cleared(c, "s-1", "SELECT opening_balance FROM suppliers WHERE id = $1"); }),
        "409 Không thể chuyển sang Ngừng giao dịch: nhà cung cấp còn nợ 1.200" + tail);

    // Off: the debt is not read at all (a statement that cannot run is never run).
    c.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('block_deactivate_with_debt', 'false', 0)");
    EXPECT_EQ(outcome([&] { check_customer_debt_cleared(c, "c-1", "SELECT no_such_column FROM customers"); }), "");
    // The database is shared by the suite, so the row must go or later tests would run with the
    // check switched off.
    c.exec("DELETE FROM app_config WHERE key = 'block_deactivate_with_debt'");
}

}  // namespace
}  // namespace mervane::deactivation
