#pragma once
// The one way a document write gets its transaction. Every document takes its
// locks in the one order of the whole program, so no two writes ever wait on
// each other in a circle:
//   cash/bank account keys (sorted) -> the ledger-wide key (shared) ->
//   stock keys (sorted) -> the partner's money key (customer, then supplier)
//   -> the rows the document locks itself (deposit rows, its own row, ...),
// and then repeats the closed-month and daily-lock checks of every date it
// writes on that same transaction: a month close holds the ledger key
// exclusive, so a write that queued behind a close sees the closed month here
// and is refused; a day that closed (or a grant that ran out) while the write
// waited for its locks refuses it too.
// Nothing here borrows a second pooled connection: a pool of one connection
// serves a whole document write.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "accounts/account_rules.hpp"
#include "app_settings/shop_settings.hpp"
#include "core/sorted_distinct.hpp"
#include "core/stock_key.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/pool.hpp"
#include "db/session.hpp"
#include "partners/partner_locks.hpp"
#include "period_lock/period_lock.hpp"
#include "stock_locks/stock_locks.hpp"

namespace mervane::documents {

struct DocLocks {
    // Cash or bank accounts the document moves money in or out of (blank
    // ids are dropped; each is locked once, in ascending order).
    std::vector<std::string> accounts;
    // The ledger-wide key shared, for a write that changes stock without
    // naming a key yet (stock keys imply it).
    bool ledger = false;
    // The ledger-wide key exclusive, for a write over the whole ledger (the
    // cost tools): it then takes no stock key, since it holds them all.
    bool whole_ledger = false;
    std::set<core::StockKey> stock;
    // Partners whose debt the document changes.
    std::vector<std::string> customers;
    std::vector<std::string> suppliers;
    // Row locks the document takes itself (deposit rows, its own row): run
    // after every key above.
    std::function<void(db::Tx&)> rows;
    // A document that locks its own row before any key (a stock transfer: no
    // other write locks that row while holding stock keys) does it here, first
    // on the new transaction; it adds the stock keys it read under that lock
    // to the ones above. A document with account keys never uses it.
    std::function<void(db::Tx&, std::set<core::StockKey>&)> own_row_first;
};

// The ledger key exclusive and nothing else: for a write over the whole
// ledger (the cost tools, a month's close or reopening), so no document saves
// stock on a read that write is about to rewrite.
inline DocLocks whole_ledger_locks() {
    DocLocks locks;
    locks.whole_ledger = true;
    return locks;
}

// The daily edit lock of a document: who writes which document, and the
// dates it is checked for (the stored date of an edit first, then its new
// date). No dates: the document kind is not under the lock.
struct DailyLock {
    std::string user_id;
    std::string voucher_type;
    std::string voucher_id;
    std::vector<std::int64_t> dates;
    // The settings the write read once for its request (the switch, the
    // cut-off and the grace time are taken from it). Without one, the record
    // is read once on the new transaction for all the dates.
    const app_settings::ShopSettings* shop = nullptr;
};

// Dates the document writes (the stored date of an edit and its new date):
// each is checked against the closed months on the new transaction.
using DocDates = std::vector<std::int64_t>;

// Begins the transaction, takes the locks in the one order, then checks the
// dates. Throws the period or daily-lock refusal (the transaction rolled back)
// or a lock failure (AppError; a deadlock answers 409).
// (Defined here: a few lines over light headers, so no source file of its own.)
inline db::Tx begin_document_write(db::Pool& pool, const DocLocks& locks, const DocDates& dates,
                                   const DailyLock& daily = {}) {
    db::Tx tx = pool.begin();
    std::set<core::StockKey> stock = locks.stock;
    if (locks.own_row_first) locks.own_row_first(tx, stock);
    accounts::lock_accounts(tx, locks.accounts);
    if (locks.whole_ledger) stock_locks::lock_whole_ledger(tx);
    else if (!stock.empty()) stock_locks::lock_inventory_keys(tx, stock);
    else if (locks.ledger)
        tx.query("SELECT pg_advisory_xact_lock_shared(hashtextextended($1, 7432))", stock_locks::kLedgerLockText);
    for (const auto& id : core::sorted_distinct(locks.customers))
        if (!id.empty()) partners::lock_customer_money(tx, id);
    for (const auto& id : core::sorted_distinct(locks.suppliers))
        if (!id.empty()) partners::lock_supplier_money(tx, id);
    if (locks.rows) locks.rows(tx);
    for (std::int64_t date : dates) period_lock::check_period_lock(tx, date);
    if (!daily.dates.empty()) {
        // The day's close is still judged here, on this transaction and at
        // this moment: a write that queued across the cut-off is refused.
        const app_settings::ShopSettings read_here =
            daily.shop ? app_settings::ShopSettings{} : app_settings::ShopSettings::read(tx);
        const app_settings::ShopSettings& shop = daily.shop ? *daily.shop : read_here;
        for (std::int64_t date : daily.dates)
            daily_lock::check_daily_lock(tx, shop, daily.user_id, daily.voucher_type, daily.voucher_id, date);
    }
    return tx;
}

}  // namespace mervane::documents
