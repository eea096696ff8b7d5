/*
 * Checks the account rules on a PostgreSQL database of the suite's own. A test adds its accounts,
 * writes vouchers with plain SQL where a balance needs them, calls the rules on a pooled
 * connection or an open transaction, and compares the returned balance, the number of locks held,
 * or the refusal turned into text. The refusals are compared word for word, so the rounding of
 * amounts in the messages is tested too. The last test runs two transactions at once to show that
 * the second waits for the first and then counts its payment.
 */
#include "documents/accounts/account_rules.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::accounts {
namespace {

using core::AppError;

// The database is made once for the suite and shared, so tests stay independent through SetUp,
// which empties the tables they write and removes the two switches they set.
class AccountRules : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pool_ = test::fresh_database("account_rules"); }
    static void TearDownTestSuite() { pool_.reset(); }
    void SetUp() override {
        // Vouchers are deleted before the accounts they name. With their app_config rows gone,
        // both switches fall back to their defaults, which the tests below show to be on.
        pool_->acquire().exec_script(
            "DELETE FROM payments; DELETE FROM receipts; DELETE FROM internal_transfers; DELETE FROM deposits;"
            " DELETE FROM accounts; DELETE FROM app_config WHERE key IN ('block_negative_cash', "
            "'require_payment_account')");
    }
    // The id also serves as the code, and the name is "Quỹ " plus the id, so account "a" shows up
    // as 'Quỹ a' in the expected messages. Pass created_at where the age of an account decides
    // something; otherwise all are equally old.
    static void add_account(const std::string& id, const std::string& type, double opening, bool active = true,
                            std::int64_t created_at = 0) {
        pool_->acquire().exec(
            "INSERT INTO accounts (id, code, name, type, opening_balance, is_active, created_at, updated_at)"
            " VALUES ($1, $1, 'Quỹ ' || $1, $2, $3, $4, $5, 0)",
            id, type, opening, active, created_at);
    }
    // Deletes before it inserts, so a key has one row at most and a table of cases can set it
    // again and again. No value leaves no row at all, which is how the default of a switch is
    // tested.
    static void set(const std::string& key, std::optional<std::string> value) {
        auto c = pool_->acquire();
        c.exec("DELETE FROM app_config WHERE key = $1", key);
        if (value) c.exec("INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, 0)", key, *value);
    }
    // Must run on the session whose locks are wanted: pg_backend_pid() names the backend that runs
    // the query, so locks of other connections are left out.
    static std::int64_t advisory_locks_held(db::Session& s) {
        return s.query_one("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid()")
            .get<std::int64_t>(0);
    }
    // Static because the suite's set-up and the static helpers use it; the thread in the last test
    // also reaches it without a capture.
    static inline std::shared_ptr<db::Pool> pool_;
};

// What the guard answered: "" for accepted, else kind and message.
std::string outcome(const std::function<void()>& f) {
    // Just AppError becomes text. An exception of an unrelated type leaves the function and fails
    // the test instead of passing for a refusal.
    try {
        f();
        return "";
    } catch (const AppError& e) {
        const char* kind = e.kind() == AppError::Kind::NeedsConfirm ? "confirm:"
                           : e.kind() == AppError::Kind::BadRequest ? "bad:"
                           : e.kind() == AppError::Kind::NotFound   ? "missing:"
                                                                    : "other:";
        // The code sits between the two colons. A refusal without one reads "missing::…" or
        // "bad::…", while the request for confirmation reads "confirm:negative_balance:…".
        return kind + e.code() + ":" + e.message();
    }
}

// Both transfers touch both accounts in opposite directions, so a swapped sign or a mixed-up side
// would change both results. Receipt r2 belongs to b and must not reach a.
TEST_F(AccountRules, BalanceCountsEveryVoucherOfTheAccount) {
    add_account("a", "cash", 1000);
    add_account("b", "bank", 0);
    auto c = pool_->acquire();
    c.exec("INSERT INTO receipts (id, receipt_no, receipt_date, account_id, amount, created_at) VALUES"
           " ('r1', 'r1', 0, 'a', 300, 0), ('r2', 'r2', 0, 'b', 999, 0)");
    c.exec("INSERT INTO payments (id, payment_no, payment_date, account_id, amount, created_at) VALUES"
           " ('p1', 'p1', 0, 'a', 50.5, 0)");
    c.exec("INSERT INTO internal_transfers (id, transfer_no, transfer_date, from_account_id, to_account_id, amount,"
           " created_at) VALUES ('t1', 't1', 0, 'b', 'a', 200, 0), ('t2', 't2', 0, 'a', 'b', 75, 0)");
    // An opening balance of NULL has to count as zero; otherwise the whole sum for b would become
    // NULL.
    c.exec("UPDATE accounts SET opening_balance = NULL WHERE id = 'b'");
    auto a = fetch_account_balance(c, "a");
    EXPECT_EQ(a.name, "Quỹ a");
    EXPECT_EQ(a.type, "cash");
    // That is 1374.5: transfer t1 brings 200 in and t2 takes 75 out. For b below, the same two
    // transfers give 999 - 200 + 75 = 874.
    EXPECT_DOUBLE_EQ(a.balance, 1000 + 300 - 50.5 + 200 - 75);
    EXPECT_DOUBLE_EQ(fetch_account_balance(c, "b").balance, 999 - 200 + 75);
    EXPECT_EQ(outcome([&] { fetch_account_balance(c, "zz"); }), "missing::Tài khoản quỹ không tồn tại");
}

TEST_F(AccountRules, NegativeBalanceGuard) {
    add_account("cash100", "cash", 100);
    add_account("bank100", "bank", 100);
    // The type differs from "cash" in its capital letter alone, to show that the comparison is
    // exact.
    add_account("Cash100", "Cash", 100);
    add_account("cashneg", "cash", -100);
    add_account("cashedge", "cash", -0.5);
    add_account("off", "inactive-cash", 0, false);
    // The account was added inactive under another type; this makes it an inactive cash fund,
    // which the guard must treat like an active one.
    pool_->acquire().exec("UPDATE accounts SET type = 'cash' WHERE id = 'off'");
    struct Case {
        std::optional<std::string> setting;
        std::string account;
        double amount;
        bool confirmed;
        std::string expected;
    };
    // 100 - 100.6 leaves -0.6, just below the floor of -0.5. The message shows whole đồng, so
    // 100.6 reads as 101 and 0.6 as 1. An outflow of 100.5 ends at exactly -0.5 and passes.
    const std::string cash_refusal =
        "bad::Quỹ tiền mặt 'Quỹ cash100' chỉ còn 100 ₫ — thao tác này làm quỹ giảm 101 ₫ và"
        " âm 1 ₫. Không được chi vượt quỹ tiền mặt.";
    const std::string bank_ask = "confirm:negative_balance:Cần xác nhận: Tài khoản 'Quỹ bank100' còn 100 ₫ — thao tác "
                                 "này làm giảm 101 ₫, sẽ âm 1 ₫ (thấu chi). Vẫn lưu?";
    // The first column is the text of block_negative_cash, whose spelling counts: no row, "1" and
    // "TRUE" leave the guard on, while "false", "True" and "0" turn it off. For cashedge, -0.5 - 1
    // gives -1.5, and halves are shown rounded away from zero: -0.5 as -1 and 1.5 as 2.
    const Case cases[] = {
        // Amounts of 0.01 or less are not even read: an unknown account passes.
        {std::nullopt, "nobody", 0.01, false, ""},
        {std::nullopt, "nobody", 0.011, false, "missing::Tài khoản quỹ không tồn tại"},
        {std::nullopt, "cash100", 100.5, false, ""},
        {std::nullopt, "cash100", 100.6, false, cash_refusal},
        {std::nullopt, "cash100", 100.6, true, cash_refusal},
        {std::nullopt, "bank100", 100.6, false, bank_ask},
        {std::nullopt, "bank100", 100.6, true, ""},
        // Only the exact text "cash" is a cash fund.
        {std::nullopt, "Cash100", 100.6, true, ""},
        {std::nullopt, "cashneg", 50, false,
         "confirm:negative_balance:Cần xác nhận: Quỹ 'Quỹ cashneg' đang âm -100 ₫, sau phiếu này còn -150 ₫ — kiểm tra "
         "số dư đầu quỹ (Danh mục → Tài khoản). Vẫn lưu?"},
        {std::nullopt, "cashneg", 50, true, ""},
        // Exactly −0.5 is not yet negative: the type rule judges it.
        {std::nullopt, "cashedge", 1, true,
         "bad::Quỹ tiền mặt 'Quỹ cashedge' chỉ còn -1 ₫ — thao tác này làm quỹ giảm 1 ₫ và âm 2 ₫. Không được chi vượt "
         "quỹ tiền mặt."},
        // An inactive fund is still guarded.
        {std::nullopt, "off", 1, true,
         "bad::Quỹ tiền mặt 'Quỹ off' chỉ còn 0 ₫ — thao tác này làm quỹ giảm 1 ₫ và âm 1 ₫. Không được chi vượt quỹ "
         "tiền "
         "mặt."},
        {std::string(""), "cash100", 100.6, false, cash_refusal},
        {std::string("1"), "cash100", 100.6, false, cash_refusal},
        {std::string("TRUE"), "cash100", 100.6, false, cash_refusal},
        {std::string("false"), "cash100", 100.6, false, ""},
        {std::string("True"), "cash100", 100.6, false, ""},
        {std::string("0"), "nobody", 1e9, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("<no row>") + " " + c.account + " " + std::to_string(c.amount));
        set("block_negative_cash", c.setting);
        // A transaction per case keeps the account lock taken by one case out of the next.
        auto tx = pool_->begin();
        EXPECT_EQ(outcome([&] { check_negative_balance(tx, c.account, c.amount, c.confirmed); }), c.expected);
    }
}

TEST_F(AccountRules, GuardLocksOnlyWhenItReadsABalance) {
    add_account("a", "cash", 100);
    struct Case {
        std::optional<std::string> setting;
        double amount;
        std::int64_t locks;
    };
    // An amount of 0.01 stops before the lock, 5 with the default setting takes one lock, and 5
    // with the switch off takes none.
    const Case cases[] = {{std::nullopt, 0.01, 0}, {std::nullopt, 5, 1}, {std::string("off"), 5, 0}};
    for (const auto& c : cases) {
        set("block_negative_cash", c.setting);
        auto tx = pool_->begin();
        check_negative_balance(tx, "a", c.amount, false);
        EXPECT_EQ(advisory_locks_held(tx), c.locks) << c.amount;
    }
    // lock_accounts locks whatever the setting says.
    auto tx = pool_->begin();
    // Six entries come down to two locks: "  a " trims to "a", the blank ones drop out, and
    // repeats count once. Account b was not added here, so a lock needs no account row behind it.
    lock_accounts(tx, {"b", "  a ", "", " ", "a", "b"});
    EXPECT_EQ(advisory_locks_held(tx), 2);
    auto empty = pool_->begin();
    lock_accounts(empty, {});
    EXPECT_EQ(advisory_locks_held(empty), 0);
}

// The changes are summed before any check, so money coming in and going out of one account in the
// same document is judged by its net effect.
TEST_F(AccountRules, ChangesOverSeveralAccountsAreNettedPerAccount) {
    add_account("A", "cash", 100);
    add_account("B", "cash", 0);
    add_account("C", "cash", 0);
    struct Case {
        std::vector<BalanceChange> changes;
        std::string expected;
    };
    // In the first case 300 - 500 is a net outflow of 200, which takes the fund from 100 to -100.
    // In the second, " A " joins "A" and the net is -200.6, shown as 201 and ending at -100.6,
    // shown as 101. In the last, B nets +0.005, which is no outflow, though -10 alone would be
    // refused.
    const Case cases[] = {
        {{{"A", 300}, {"A", -500}},
         "bad::Quỹ tiền mặt 'Quỹ A' chỉ còn 100 ₫ — thao tác này làm quỹ giảm 200 ₫ và âm 100 "
         "₫. Không được chi vượt quỹ tiền mặt."},
        {{{"A", 300}, {" A ", -500}, {"A", -0.6}},
         "bad::Quỹ tiền mặt 'Quỹ A' chỉ còn 100 ₫ — thao tác này làm quỹ giảm 201 "
         "₫ và âm 101 ₫. Không được chi vượt quỹ tiền mặt."},
        {{{"A", -0.005}, {std::nullopt, -1000}, {"", -1000}}, ""},
        // Both refused: the lower id is reported.
        {{{"C", -10}, {"B", -10}},
         "bad::Quỹ tiền mặt 'Quỹ B' chỉ còn 0 ₫ — thao tác này làm quỹ giảm 10 ₫ và âm 10 ₫. "
         "Không được chi vượt quỹ tiền mặt."},
        {{{"B", -10}, {"B", 10.005}}, ""},
    };
    for (const auto& c : cases) {
        auto tx = pool_->begin();
        // Confirmed is true throughout, yet the cash funds are still refused: confirmation does
        // not help a fund that would fall below the floor.
        EXPECT_EQ(outcome([&] { check_negative_balances(tx, c.changes, true); }), c.expected);
    }
}

TEST_F(AccountRules, PaymentAccountChoice) {
    // The creation times set the traps: the bank account is older than both active cash funds, and
    // the oldest of all is an inactive cash fund. Choosing by age alone would give the wrong
    // account.
    add_account("bank_old", "bank", 0, true, 1);
    add_account("cash_new", "cash", 0, true, 5);
    add_account("cash_old", "cash", 0, true, 3);
    add_account("cash_off", "cash", 0, false, 0);
    auto c = pool_->acquire();
    EXPECT_EQ(resolve_payment_account(c, std::string_view(" cash_new\t")), "cash_new");
    EXPECT_EQ(outcome([&] { resolve_payment_account(c, std::string_view("cash_off")); }),
              "missing::Tài khoản quỹ không tồn tại hoặc đã ngừng dùng");
    EXPECT_EQ(outcome([&] { resolve_payment_account(c, std::string_view("nobody")); }),
              "missing::Tài khoản quỹ không tồn tại hoặc đã ngừng dùng");
    const std::string must_choose = "bad::Có nhập số tiền đã thanh toán thì phải chọn tài khoản (tiền mặt hay ngân "
                                    "hàng) — vui lòng chọn tài khoản.";
    // No row for require_payment_account means it is on, so an absent id is refused, and a blank
    // one counts as absent.
    EXPECT_EQ(outcome([&] { resolve_payment_account(c, std::nullopt); }), must_choose);
    EXPECT_EQ(outcome([&] { resolve_payment_account(c, std::string_view("  ")); }), must_choose);
    set("require_payment_account", "false");
    // Cash comes before age: cash_old (3) wins over cash_new (5) and over the older bank_old (1).
    // The bank account is chosen below once no cash fund is active.
    EXPECT_EQ(resolve_payment_account(c, std::nullopt), "cash_old");
    c.exec("UPDATE accounts SET is_active = FALSE WHERE type = 'cash'");
    EXPECT_EQ(resolve_payment_account(c, std::nullopt), "bank_old");
    c.exec("UPDATE accounts SET is_active = FALSE");
    EXPECT_EQ(outcome([&] { resolve_payment_account(c, std::nullopt); }),
              "bad::Chưa có tài khoản quỹ nào đang dùng — tạo tài khoản trước.");
}

// Two documents over the same two accounts, listing them in opposite orders:
// the second queues behind the first instead of deadlocking, and its guard
// then sees the first one's voucher.
TEST_F(AccountRules, OppositeLockOrdersQueueAndSeeTheFirstVoucher) {
    add_account("a", "cash", 100);
    add_account("b", "cash", 100);
    auto first = pool_->begin();
    lock_accounts(first, {"b", "a"});
    // 100 - 80 leaves 20, so this passes. The guard asks again for a lock its own transaction
    // already holds, which PostgreSQL grants at once.
    check_negative_balance(first, "a", 80, false);
    first.exec("INSERT INTO payments (id, payment_no, payment_date, account_id, amount, created_at)"
               " VALUES ('p1', 'p1', 0, 'a', 80, 0)");

    // Runs on a second thread and connection, since lock_accounts blocks there until the first
    // transaction ends. The guard reads the balance after that wait, not before it.
    auto second = std::async(std::launch::async, [] {
        auto tx = pool_->begin();
        lock_accounts(tx, {"a", "b"});
        return outcome([&] { check_negative_balance(tx, "a", 80, false); });
    });
    // Waits until a session is really queued on a lock; without it the check below could pass
    // merely because the thread had not started yet.
    test::wait_until_someone_waits(*pool_);
    ASSERT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The commit makes the payment visible and releases the locks together, so the second
    // transaction goes on with a balance of 20, and 20 - 80 gives the -60 of its refusal.
    first.commit();
    EXPECT_EQ(second.get(), "bad::Quỹ tiền mặt 'Quỹ a' chỉ còn 20 ₫ — thao tác này làm quỹ giảm 80 ₫ và âm 60 ₫. Không "
                            "được chi vượt quỹ tiền mặt.");
}

}  // namespace
}  // namespace mervane::accounts
