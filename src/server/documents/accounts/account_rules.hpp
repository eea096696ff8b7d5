#pragma once
// The rules every money document applies to a cash or bank account inside
// its own transaction. A balance is never stored: it is the opening balance
// plus receipts minus payments plus transfers in minus transfers out, summed
// from the vouchers on every use, so no stored figure can drift from them.
//
// A caller, in this order, on one transaction: read its old state, lock every
// account it touches (lock_accounts), run the guard, write its rows, commit.
// The locks end with the transaction; nothing here writes a row.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::shop_settings {
class ShopSettings;
}

namespace mervane::db {
class Session;
}

namespace mervane::accounts {

// Money within this of zero counts as zero; a balance is negative only below
// kNegativeFloor.
inline constexpr double kMoneyEpsilon = 0.01;
inline constexpr double kNegativeFloor = -0.5;

struct AccountBalance {
    std::string name;
    std::string type;
    double balance = 0;
};

// The one balance formula, as a derived table (account_id, balance) with a
// row for every account, inactive ones too: opening balance + receipts −
// payments + transfers in − transfers out, summed in double precision. With
// `before` naming a bound parameter or expression ("$2"), only vouchers dated
// before it count (the balance at the start of a report's window). Every
// statement that shows or checks a balance joins this, so the account rules,
// the account list, the dashboard, the deactivation warning and the cash book
// can never disagree on a fund.
std::string account_balances_sql(std::string_view before = {});

// Name, type and balance of the account (inactive ones too). AppError
// NotFound "Tài khoản quỹ không tồn tại"; db::Error.
AccountBalance fetch_account_balance(db::Session& tx, std::string_view account_id);

// The transaction-scoped lock of one account; waits while another holds it.
void lock_account(db::Session& tx, std::string_view account_id);

// The same lock shared: for a write that only puts money into the account.
// Money coming in decides nothing about the balance, so such writes run side
// by side; they still wait for, and hold off, every holder of the lock
// itself (outflows checking the balance, the account's own edits). A
// transaction that holds it shared never asks for it exclusive afterwards:
// two of them would wait on each other.
void lock_account_shared(db::Session& tx, std::string_view account_id);

// Trims the ids, drops blank ones and locks the rest once each in ascending
// byte order: the one global order that keeps two documents touching the same
// accounts from waiting on each other in a circle. The `inflow_ids` are
// locked shared in the same pass, unless also named among `account_ids`.
void lock_accounts(db::Session& tx, const std::vector<std::string>& account_ids,
                   const std::vector<std::string>& inflow_ids = {});

// An outflow of `amount` from the account. Amounts of 0.01 or less and a shop
// with block_negative_cash off pass untouched (no read, no lock). Otherwise
// the account is locked and its balance read: an account already below −0.5
// needs the confirmation; a cash fund ("cash", exactly) that would fall below
// −0.5 is refused whatever the confirmation; any other account needs it.
// AppError NeedsConfirm "negative_balance" / BadRequest / NotFound; db::Error.
void check_negative_balance(db::Session& tx, std::string_view account_id, double amount, bool confirmed);
// The same with the settings the caller read for its request.
void check_negative_balance(db::Session& tx, std::string_view account_id, double amount, bool confirmed,
                            const shop_settings::ShopSettings& shop);

// The rule above once the balance is read, for a write that read it itself
// (after its account locks, while the block_negative_cash switch is on and the
// outflow is above 0.01).
void refuse_negative_balance(const AccountBalance& acct, double amount, bool confirmed);

// A signed change of one account: negative = money leaving it.
struct BalanceChange {
    std::optional<std::string> account_id;
    double amount = 0;
};

// Sums the changes per trimmed id (absent and blank ids skipped) and checks
// each net outflow above 0.01 as check_negative_balance does, in ascending id
// order; the first refusal ends it.
void check_negative_balances(db::Session& tx, const std::vector<BalanceChange>& changes, bool confirmed);
void check_negative_balances(db::Session& tx, const std::vector<BalanceChange>& changes, bool confirmed,
                             const shop_settings::ShopSettings& shop);

// The account that receives or pays an order's paid amount: the given id,
// trimmed, when it names an active account (else NotFound "Tài khoản quỹ
// không tồn tại hoặc đã ngừng dùng"); with none given, BadRequest while
// require_payment_account is on, else the oldest active cash fund, then the
// oldest other active account. Takes no lock.
std::string resolve_payment_account(db::Session& tx, std::optional<std::string_view> account_id);
// The same with the settings the caller read for its request, so the switch
// costs no statement of its own.
std::string resolve_payment_account(db::Session& tx, std::optional<std::string_view> account_id,
                                    const shop_settings::ShopSettings& shop);

}  // namespace mervane::accounts
