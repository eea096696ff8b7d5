/*
 * Carries one document save from its locks to its commit on a single transaction.
 * begin_document_write takes the locks in a fixed order, checks the dates and hands the open
 * transaction to a DocumentWrite. Stock postings and cash vouchers are then written at once, while
 * cost rebuilds, customer credit and audit entries are queued. flush runs the queues in that
 * order, and commit flushes before it commits, so a write destroyed without commit leaves nothing
 * behind.
 */
#include "write_kit/document_write.hpp"

#include "documents/named_refs/named_refs.hpp"
#include "engines/debt/credit_application.hpp"
#include "people/audit/audit_writer.hpp"
#include "engines/cost_replay/stock_recompute.hpp"

namespace mervane::write_kit {

DocumentWrite::DocumentWrite(db::Tx tx, std::set<core::StockKey> stock)
    : tx_(std::move(tx)), stock_(std::move(stock)) {}

// The movements are written now, but their costs are only marked for rebuild. A position touched
// by several postings is thus rebuilt once, at the next flush.
documents::stock_ledger::Keys DocumentWrite::post_stock(const documents::stock_ledger::DocRef& doc,
                                                        const std::vector<documents::stock_ledger::Movement>& movements,
                                                        documents::stock_ledger::CostFold fold) {
    auto keys = documents::stock_ledger::post(tx_, doc, movements, fold);
    recost(keys);
    return keys;
}

documents::stock_ledger::Keys
DocumentWrite::post_stock_rebuilt(const documents::stock_ledger::DocRef& doc,
                                  const std::vector<documents::stock_ledger::Movement>& movements) {
    auto keys = documents::stock_ledger::insert_movements(tx_, doc, movements);
    recompute_now(keys);
    // The rebuild wrote the rows; a lot's date follows it into them.
    documents::stock_ledger::carry_lot_expiry(tx_, movements);
    return keys;
}

// The rebuild must follow the delete, so that it works from the movements that remain.
documents::stock_ledger::Keys DocumentWrite::reverse_stock_rebuilt(std::string_view ref_type, std::string_view ref_id) {
    auto keys = documents::stock_ledger::delete_movements(tx_, ref_type, ref_id);
    recompute_now(keys);
    return keys;
}

documents::stock_ledger::Keys DocumentWrite::reverse_stock(std::string_view ref_type, std::string_view ref_id) {
    auto keys = documents::stock_ledger::reverse(tx_, ref_type, ref_id);
    recost(keys);
    return keys;
}

void DocumentWrite::recost(const documents::stock_ledger::Keys& keys) {
    pending_costs_.insert(keys.begin(), keys.end());
}

void DocumentWrite::recost(db::StockPositionKey key) { pending_costs_.insert(std::move(key)); }

cash_vouchers::Booked DocumentWrite::book_cash(const cash_vouchers::LinkedVoucher& voucher) {
    return cash_vouchers::book_linked(tx_, voucher);
}

// Queued, not applied: flush runs it after the pending costs are rebuilt. The settings are kept
// with the entry for that later call.
void DocumentWrite::apply_customer_credit(std::string customer_id, std::int64_t now,
                                          const shop_settings::ShopSettings& shop) {
    credits_.push_back({std::move(customer_id), now, shop});
}

void DocumentWrite::audit(AuditEntry entry) { audits_.push_back(std::move(entry)); }

void DocumentWrite::recompute_now() {
    // Taken out first: a failed rebuild aborts the transaction anyway, and a
    // key is never rebuilt twice for one touch.
    const documents::stock_ledger::Keys keys = std::move(pending_costs_);
    pending_costs_.clear();
    cost_replay::recompute_stock_costs(tx_, keys);
}

// Rebuilds the given positions at once and strikes them off the pending set. With A and B pending
// and B and C given, B and C are rebuilt here and A waits for flush.
void DocumentWrite::recompute_now(const documents::stock_ledger::Keys& keys) {
    for (const auto& k : keys) pending_costs_.erase(k);
    cost_replay::recompute_stock_costs(tx_, keys);
}

// Each queue is emptied before it is worked through, so the flush inside commit does not repeat
// what an earlier explicit flush has written.
void DocumentWrite::flush() {
    recompute_now();
    const auto credits = std::move(credits_);
    credits_.clear();
    for (const auto& c : credits) debt::apply_customer_credit(tx_, c.customer_id, c.now, c.shop);
    const auto audits = std::move(audits_);
    audits_.clear();
    for (const auto& a : audits)
        audit::write_audit_log(tx_, a.user_id, a.method, a.path, a.entity_type, a.entity_id, a.doc_no, a.summary);
}

void DocumentWrite::commit() {
    // If this throws, the commit below is not reached and the document is not saved.
    flush();
    tx_.commit();
}

namespace {

// A transaction-level lock: PostgreSQL releases it at commit or rollback, so there is no unlock
// call. Shared holders do not block each other, only an exclusive holder of the same key.
constexpr db::NamedStatement kDocumentWriteLockProductsShare{
    "document_write.lock_products_share", "SELECT pg_advisory_xact_lock_shared(hashtextextended($1, 7432))"};

// A product that is gone is the caller's to refuse (with its own words);
// here the products are only held against a delete until the write ends.
void hold_products(db::Tx& tx, const std::set<core::StockKey>& stock, const std::vector<std::string>& named) {
    std::vector<std::string> ids = named;
    for (const auto& key : stock) ids.push_back(key.product_id);
    named_refs::hold_named_rows(tx, named_refs::RefTable::product, std::move(ids));
}

}  // namespace

DocumentWrite begin_document_write(db::Pool& pool, const DocLocks& locks, const DocDates& dates,
                                   const DailyLock& daily) {
    db::Tx tx = pool.begin();
    // A copy, because own_row_first receives it by reference and may change the keys before they
    // are locked.
    std::set<core::StockKey> stock = locks.stock;
    if (locks.own_row_first) locks.own_row_first(tx, stock);
    accounts::lock_accounts(tx, locks.accounts, locks.inflow_accounts);
    // Only the first matching branch runs: with whole_ledger set, the single keys are not locked
    // one by one, and the shared lock is taken only when there are no keys.
    if (locks.whole_ledger)
        stock_locks::lock_whole_ledger(tx);
    else if (!stock.empty())
        stock_locks::lock_inventory_keys(tx, stock);
    else if (locks.ledger)
        tx.query(kDocumentWriteLockProductsShare, stock_locks::kLedgerLockText);
    // Sorting gives writes a common order: one naming B, A and another naming A, B both start with
    // A, so they cannot deadlock on these two. Empty ids are skipped.
    for (const auto& id : core::sorted_distinct(locks.customers))
        if (!id.empty()) partner_locks::lock_customer_money(tx, id);
    for (const auto& id : core::sorted_distinct(locks.suppliers))
        if (!id.empty()) partner_locks::lock_supplier_money(tx, id);
    hold_products(tx, stock, locks.products);
    if (locks.rows) locks.rows(tx);
    // Checked once the locks are held, so time spent waiting for them cannot make the answer
    // stale. A refusal drops the transaction, and the locks go with it.
    for (std::int64_t date : dates) period_lock::check_period_lock(tx, date);
    if (!daily.dates.empty()) {
        // The day's close is still judged here, on this transaction and at
        // this moment: a write that queued across the cut-off is refused.
        const shop_settings::ShopSettings read_here =
            daily.shop ? shop_settings::ShopSettings{} : shop_settings::ShopSettings::read(tx);
        // The caller's settings are used when given; otherwise one read serves all the dates.
        const shop_settings::ShopSettings& shop = daily.shop ? *daily.shop : read_here;
        for (std::int64_t date : daily.dates)
            daily_lock::check_daily_lock(tx, shop, daily.user_id, daily.voucher_type, daily.voucher_id, date);
    }
    return DocumentWrite(std::move(tx), std::move(stock));
}

}  // namespace mervane::write_kit
