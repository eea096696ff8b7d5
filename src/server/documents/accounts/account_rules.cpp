/*
 * Computes fund balances from the vouchers and refuses or questions changes that would take a fund
 * below zero. A change list is netted per account, then each losing account is locked, its balance
 * read and the result judged by refuse_negative_balance. The locks are advisory and last until the
 * transaction ends, so check and voucher must share one transaction. Accounts are handled in
 * ascending id order, so that two documents touching the same funds do not deadlock. Choosing the
 * account for a payment is separate and takes no lock.
 */
#include "documents/accounts/account_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::accounts {

using core::AppError;

namespace {

// The prefix keeps account locks apart from other uses of the same id text. Two ids with the same
// hash merely wait for each other.
constexpr db::NamedStatement kAccountRulesLockAccount{"account_rules.lock_account",
                                                      "SELECT pg_advisory_xact_lock(hashtext('acct:' || $1))"};
// Shared holders do not block one another, but they do block, and wait for, the exclusive lock on
// the same account.
constexpr db::NamedStatement kAccountRulesLockAccountShared{
    "account_rules.lock_account_shared", "SELECT pg_advisory_xact_lock_shared(hashtext('acct:' || $1))"};
constexpr db::NamedStatement kAccountRulesCountActiveAccount{
    "account_rules.count_active_account", "SELECT COUNT(*) FROM accounts WHERE id = $1 AND is_active = TRUE"};
// DESC puts true before false, so cash accounts come first and the oldest of them is chosen.
constexpr db::NamedStatement kAccountRulesDefaultActiveAccount{
    "account_rules.default_active_account",
    "SELECT id FROM accounts WHERE is_active = TRUE ORDER BY (type = 'cash') DESC, created_at ASC LIMIT 1"};

std::string account_money_text(double v) { return core::format_amount(v); }

}  // namespace

// Returns a parenthesised subquery with account_id and balance, to be joined under an alias. A
// filled before is an SQL expression placed into the text as it stands; the comparison is strict,
// so vouchers on that date are left out. Empty counts all vouchers.
std::string account_balances_sql(std::string_view before) {
    // Grouped sums joined to the accounts rather than correlated per account:
    // one pass over each voucher table serves every account of a list, and a
    // filter on a.id reaches the grouped sums through the join's equality.
    auto sums = [&](std::string_view table, std::string_view account_col, std::string_view date_col) {
        return fmt::format("(SELECT {0} AS account_id, SUM(amount) AS total FROM {1}{2} GROUP BY {0})", account_col,
                           table, before.empty() ? std::string() : fmt::format(" WHERE {} < {}", date_col, before));
    };
    // Opening 100, receipts 50, payments 30, transfers in 20 and out 10 give 130. Each table is
    // summed before the join; joined row by row, 2 receipts and 3 payments would make 6 rows and
    // inflate both sums. LEFT JOIN with COALESCE keeps accounts that have no vouchers.
    return fmt::format(
        "(SELECT a.id AS account_id, (COALESCE(a.opening_balance, 0) + COALESCE(r.total, 0) - COALESCE(p.total, 0)"
        " + COALESCE(ti.total, 0) - COALESCE(tf.total, 0))::FLOAT8 AS balance"
        " FROM accounts a"
        " LEFT JOIN {} r ON r.account_id = a.id"
        " LEFT JOIN {} p ON p.account_id = a.id"
        " LEFT JOIN {} ti ON ti.account_id = a.id"
        " LEFT JOIN {} tf ON tf.account_id = a.id)",
        sums("receipts", "account_id", "receipt_date"), sums("payments", "account_id", "payment_date"),
        sums("internal_transfers", "to_account_id", "transfer_date"),
        sums("internal_transfers", "from_account_id", "transfer_date"));
}

AccountBalance fetch_account_balance(db::Session& tx, std::string_view account_id) {
    // There is no is_active condition, so an account no longer in use still has a balance; only an
    // unknown id throws.
    auto row =
        tx.query_opt(db::NamedStatement::shaped(
                         "account_rules.account_balance",
                         fmt::format("SELECT a.name, a.type, b.balance FROM accounts a JOIN {} b ON b.account_id = a.id"
                                     " WHERE a.id = $1",
                                     account_balances_sql())),
                     account_id);
    if (!row) throw AppError::not_found("Tài khoản quỹ không tồn tại");
    return AccountBalance{row->get<std::string>(0), row->get<std::string>(1), row->get<double>(2)};
}

void lock_account(db::Session& tx, std::string_view account_id) { tx.query(kAccountRulesLockAccount, account_id); }

void lock_account_shared(db::Session& tx, std::string_view account_id) {
    tx.query(kAccountRulesLockAccountShared, account_id);
}

void lock_accounts(db::Session& tx, const std::vector<std::string>& account_ids,
                   const std::vector<std::string>& inflow_ids) {
    // Holds one entry per account. Taking a shared lock first and the exclusive one later could
    // deadlock two transactions that both hold the shared one.
    std::map<std::string, bool> sorted;  // id -> exclusive; std::string compares byte by byte
    for (const auto& id : inflow_ids) {
        auto t = core::trim_unicode_space(id);
        // emplace leaves an existing entry alone, while the loop below overwrites with true, so
        // exclusive wins. Inflows B and A with outflow B lock A shared, then B exclusive.
        if (!t.empty()) sorted.emplace(t, false);
    }
    for (const auto& id : account_ids) {
        auto t = core::trim_unicode_space(id);
        if (!t.empty()) sorted[std::string(t)] = true;
    }
    for (const auto& [id, exclusive] : sorted) exclusive ? lock_account(tx, id) : lock_account_shared(tx, id);
}

void check_negative_balance(db::Session& tx, std::string_view account_id, double amount, bool confirmed) {
    // Repeated from the overload below so that a change taking no money out does not read the
    // settings.
    if (amount <= kMoneyEpsilon) return;
    check_negative_balance(tx, account_id, amount, confirmed, shop_settings::ShopSettings::read(tx));
}

void check_negative_balance(db::Session& tx, std::string_view account_id, double amount, bool confirmed,
                            const shop_settings::ShopSettings& shop) {
    if (amount <= kMoneyEpsilon) return;
    // With the switch off nothing is locked or read, and the fund may go negative without a
    // question.
    if (!shop.on(shop_settings::Flag::block_negative_cash)) return;
    // Lock, then read: a second payment from the same fund waits here and then
    // sees this document's voucher in the balance.
    lock_account(tx, account_id);
    refuse_negative_balance(fetch_account_balance(tx, account_id), amount, confirmed);
}

// Judges a balance the caller has already read; it takes no lock itself. Returning means the
// change may go ahead, and a refusal is always thrown.
void refuse_negative_balance(const AccountBalance& acct, double amount, bool confirmed) {
    const double after = acct.balance - amount;
    if (after >= kNegativeFloor) return;
    // An account already below the floor asks for confirmation whatever its type, so a wrong
    // opening balance does not block a cash fund for good.
    if (acct.balance < kNegativeFloor) {
        if (confirmed) return;
        throw core::needs_confirm(
            "negative_balance", fmt::format("Cần xác nhận: Quỹ '{}' đang âm {} ₫, sau phiếu này còn {} ₫ — kiểm tra số "
                                            "dư đầu quỹ (Danh mục → Tài khoản). Vẫn lưu?",
                                            acct.name, account_money_text(acct.balance), account_money_text(after)));
    }
    // Confirmation does not help here: a cash fund of 100,000 asked for 150,000 would end at
    // -50,000 and is refused. The text shows the shortfall as a positive 50,000.
    if (acct.type == "cash")
        throw AppError::bad_request(fmt::format("Quỹ tiền mặt '{}' chỉ còn {} ₫ — thao tác này làm quỹ giảm {} ₫ và âm "
                                                "{} ₫. Không được chi vượt quỹ tiền mặt.",
                                                acct.name, account_money_text(acct.balance), account_money_text(amount),
                                                account_money_text(-after)));
    // Accounts of other types may be overdrawn once the user has confirmed.
    if (confirmed) return;
    throw core::needs_confirm(
        "negative_balance",
        fmt::format("Cần xác nhận: Tài khoản '{}' còn {} ₫ — thao tác này làm giảm {} ₫, sẽ âm {} ₫ "
                    "(thấu chi). Vẫn lưu?",
                    acct.name, account_money_text(acct.balance), account_money_text(amount),
                    account_money_text(-after)));
}

namespace {

// The net change per trimmed id, in ascending id order.
std::vector<std::pair<std::string, double>> net_account_changes(const std::vector<BalanceChange>& changes) {
    std::vector<std::pair<std::string, double>> totals;
    // Changes of A -500, B +500 and " A " +200 net to A -300 and B +500. Netting first keeps a
    // document that moves money out of and back into one fund from being refused for the outflow
    // alone. Missing and blank ids are skipped.
    for (const auto& c : changes) {
        if (!c.account_id) continue;
        auto id = core::trim_unicode_space(*c.account_id);
        if (id.empty()) continue;
        auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == id; });
        if (it == totals.end())
            totals.emplace_back(std::string(id), c.amount);
        else
            it->second += c.amount;
    }
    // The order matters because the checks lock one account after another; it matches the order
    // used by lock_accounts.
    std::sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return totals;
}

// Every account the netted changes leave poorer, in ascending id order.
void check_netted_losses(db::Session& tx, const std::vector<std::pair<std::string, double>>& totals, bool confirmed,
                         const shop_settings::ShopSettings& shop) {
    // Losses are negative here, while check_negative_balance expects the outflow as a positive
    // amount. The first refused account throws, and the later ones are not checked.
    for (const auto& [id, total] : totals)
        if (total < -kMoneyEpsilon) check_negative_balance(tx, id, -total, confirmed, shop);
}

}  // namespace

void check_negative_balances(db::Session& tx, const std::vector<BalanceChange>& changes, bool confirmed) {
    const auto totals = net_account_changes(changes);
    // The switch is read only when some account loses money.
    if (std::none_of(totals.begin(), totals.end(), [](const auto& t) { return t.second < -kMoneyEpsilon; })) return;
    check_netted_losses(tx, totals, confirmed, shop_settings::ShopSettings::read(tx));
}

void check_negative_balances(db::Session& tx, const std::vector<BalanceChange>& changes, bool confirmed,
                             const shop_settings::ShopSettings& shop) {
    // The settings are already at hand, so no early exit is needed; without a loss the loop does
    // nothing.
    check_netted_losses(tx, net_account_changes(changes), confirmed, shop);
}

std::string resolve_payment_account(db::Session& tx, std::optional<std::string_view> account_id) {
    // The settings are read even when an account is given, although only the fallback uses them.
    return resolve_payment_account(tx, account_id, shop_settings::ShopSettings::read(tx));
}

std::string resolve_payment_account(db::Session& tx, std::optional<std::string_view> account_id,
                                    const shop_settings::ShopSettings& shop) {
    // A given account must exist and be active; it is never silently replaced by the default. Null
    // and blank both count as not given, and the trimmed id is returned.
    if (account_id) {
        std::string id(core::trim_unicode_space(*account_id));
        if (!id.empty()) {
            auto n = tx.query_one(kAccountRulesCountActiveAccount, id).get<std::int64_t>(0);
            if (n == 0) throw AppError::not_found("Tài khoản quỹ không tồn tại hoặc đã ngừng dùng");
            return id;
        }
    }
    // Checked only once no account was given, and before the default is looked up, so the switch
    // turns the fallback off.
    if (shop.on(shop_settings::Flag::require_payment_account))
        throw AppError::bad_request("Có nhập số tiền đã thanh toán thì phải chọn tài khoản (tiền mặt hay ngân hàng) — "
                                    "vui lòng chọn tài khoản.");
    auto row = tx.query_opt(kAccountRulesDefaultActiveAccount);
    if (!row) throw AppError::bad_request("Chưa có tài khoản quỹ nào đang dùng — tạo tài khoản trước.");
    return row->get<std::string>(0);
}

}  // namespace mervane::accounts
