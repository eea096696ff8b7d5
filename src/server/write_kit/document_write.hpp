#pragma once
// The one way a document write gets its transaction. Every document takes its
// locks in the one order of the whole program, so no two writes ever wait on
// each other in a circle:
//   cash/bank account keys (sorted) -> the ledger-wide key (shared) ->
//   stock keys (sorted) -> the partner's money key (customer, then supplier)
//   -> the products it names (key share, sorted)
//   -> the rows the document locks itself (deposit rows, its own row, ...),
// and then repeats the closed-month and daily-lock checks of every date it
// writes on that same transaction: a month close holds the ledger key
// exclusive, so a write that queued behind a close sees the closed month here
// and is refused; a day that closed (or a grant that ran out) while the write
// waited for its locks refuses it too.
// Nothing here borrows a second pooled connection: a pool of one connection
// serves a whole document write. The write it hands back (DocumentWrite) is
// then the document's only way to stock and linked money, and settles the
// cost rebuild, the credit application and its audit entries at commit.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "documents/accounts/account_rules.hpp"
#include "write_kit/cash_vouchers.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "documents/order_settlement.hpp"
#include "documents/partner_locks/partner_locks.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_ledger.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "platform/core/sorted_distinct.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::write_kit {

struct DocLocks {
    // Cash or bank accounts the document moves money in or out of (blank
    // ids are dropped; each is locked once, in ascending order).
    std::vector<std::string> accounts;
    // Accounts the document only puts money into (a sale's pay-now receipt):
    // locked shared in the same pass, so two such saves do not wait on each
    // other; the document then never takes the same key exclusive.
    std::vector<std::string> inflow_accounts;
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
    // Products the document names beyond those of its stock keys (a line
    // that moves no stock). Every product of both is held against a delete
    // (FOR KEY SHARE, after the keys above) until the write ends, so a
    // product seen by the save cannot vanish under it; a product that does
    // not exist is left to the document's own check.
    std::vector<std::string> products;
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
    const shop_settings::ShopSettings* shop = nullptr;
};

// Dates the document writes (the stored date of an edit and its new date):
// each is checked against the closed months on the new transaction.
using DocDates = std::vector<std::int64_t>;

// An audit entry the document writes itself (an owner's confirmation kept
// with the document), as audit::write_audit_log takes it.
struct AuditEntry {
    std::string user_id;
    std::string method;
    std::string path;
    std::string entity_type;
    std::string entity_id;
    std::string doc_no;
    std::string summary;
};

// A document write in progress: the transaction with its locks, and what
// the document still owes the books before it may commit. The document runs
// its own statements on tx(); it moves stock and books linked money only
// through here, so the keys whose cost must be rebuilt are never forgotten.
// commit() settles what is owed in one fixed order:
//   1. the cost rebuild of every stock key touched (cost_replay), so the
//      averages that stay are the ledger's, never the provisional ones the
//      stock writer left;
//   2. the customer-credit application, which spreads free money over the
//      orders as they stand after every other change of the write;
//   3. the audit entries the document recorded;
// then COMMIT. A write dropped before commit rolls all of it back.
class DocumentWrite {
public:
    DocumentWrite(db::Tx tx, std::set<core::StockKey> stock);
    DocumentWrite(DocumentWrite&&) noexcept = default;
    DocumentWrite& operator=(DocumentWrite&&) = delete;

    db::Tx& tx() noexcept { return tx_; }
    // The stock keys whose locks the write holds.
    const std::set<core::StockKey>& stock_keys() const noexcept { return stock_; }

    // documents::stock_ledger::post / reverse, their keys kept for the rebuild.
    documents::stock_ledger::Keys
    post_stock(const documents::stock_ledger::DocRef& doc,
               const std::vector<documents::stock_ledger::Movement>& movements,
               documents::stock_ledger::CostFold fold = documents::stock_ledger::CostFold::keep);
    documents::stock_ledger::Keys reverse_stock(std::string_view ref_type, std::string_view ref_id);
    // The movements posted and their keys rebuilt from the ledger at once,
    // for a write that reads their balances or costs next: the stock rows
    // are written by the rebuild alone, never first with provisional
    // figures. Movements without an expiry only (documents::stock_ledger::insert_movements).
    documents::stock_ledger::Keys post_stock_rebuilt(const documents::stock_ledger::DocRef& doc,
                                                     const std::vector<documents::stock_ledger::Movement>& movements);
    // The document's movements deleted and their keys rebuilt from the
    // ledger at once, the way back of post_stock_rebuilt: the stock rows are
    // written by the rebuild alone (documents::stock_ledger::delete_movements).
    documents::stock_ledger::Keys reverse_stock_rebuilt(std::string_view ref_type, std::string_view ref_id);
    // Keys whose cost the write changed another way (a cost spread over
    // movements already posted, a key a stored line names): rebuilt with the
    // others.
    void recost(const documents::stock_ledger::Keys& keys);
    void recost(db::StockPositionKey key);

    // The linked receipt or payment (cash_vouchers::book_linked).
    cash_vouchers::Booked book_cash(const cash_vouchers::LinkedVoucher& voucher);

    // An order's paid, remaining and status after money or a total moved on
    // it, by the one settlement rule of that event; false when the order is
    // gone.
    bool settle(documents::OrderKind kind, documents::SettleEvent event, const documents::OrderChange& change,
                std::int64_t now) {
        return documents::settle_order(tx_, kind, event, change, now);
    }

    // Spreads the customer's free money at commit (debt::apply_customer_credit,
    // with the switch of these settings).
    void apply_customer_credit(std::string customer_id, std::int64_t now, const shop_settings::ShopSettings& shop);
    // Written at commit, on this transaction: it exists exactly when the document does.
    void audit(AuditEntry entry);

    // Rebuilds now the costs of every key touched so far (or of `keys`
    // only), for a write that reads a rebuilt cost or quantity before it
    // ends: a later line's cost, a stock check, an answer with costs. The
    // keys rebuilt are not rebuilt again at commit unless touched again.
    void recompute_now();
    void recompute_now(const documents::stock_ledger::Keys& keys);

    // Runs the steps commit() runs, without committing, for a write that
    // reads its answer back after them (paid and remaining after the credit
    // application): read back, then commit().
    void flush();
    // flush(), then COMMIT (db::Tx::commit: a transaction the server rolled
    // back throws instead of reporting the write saved).
    void commit();

private:
    struct CreditApplication {
        std::string customer_id;
        std::int64_t now = 0;
        shop_settings::ShopSettings shop;
    };

    db::Tx tx_;
    std::set<core::StockKey> stock_;
    documents::stock_ledger::Keys pending_costs_;
    std::vector<CreditApplication> credits_;
    std::vector<AuditEntry> audits_;
};

// Begins the transaction, takes the locks in the one order, then checks the
// dates. Throws the period or daily-lock refusal (the transaction rolled back)
// or a lock failure (AppError; a deadlock answers 409).
DocumentWrite begin_document_write(db::Pool& pool, const DocLocks& locks, const DocDates& dates,
                                   const DailyLock& daily = {});

}  // namespace mervane::write_kit
