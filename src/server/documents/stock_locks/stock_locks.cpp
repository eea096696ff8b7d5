#include "documents/stock_locks/stock_locks.hpp"

#include <vector>

#include "platform/db/session.hpp"
#include "platform/shop_settings/cost_settings.hpp"

namespace mervane::stock_locks {
namespace {

constexpr db::NamedStatement kLockSql{"stock_locks.lock_key",
                                      "SELECT pg_advisory_xact_lock(hashtextextended($1, 7432))"};
// A function scan hands the rows on in array order and each row's lock is
// taken as the row passes, so the keys are locked in the order given.
constexpr db::NamedStatement kManyLocksSql{
    "stock_locks.lock_many_keys",
    "SELECT pg_advisory_xact_lock(hashtextextended(t, 7432)) FROM unnest($1::text[]) AS u(t)"};
constexpr db::NamedStatement kSharedLockSql{"stock_locks.lock_ledger_shared",
                                            "SELECT pg_advisory_xact_lock_shared(hashtextextended($1, 7432))"};

}  // namespace

std::string warehouse_lock_text(const core::StockKey& key) { return "inv|" + key.product_id + "|" + key.warehouse_id; }

std::string product_lock_text(const core::StockKey& key) { return "invp|" + key.product_id; }

void lock_inventory_keys(db::Tx& tx, const std::set<core::StockKey>& keys) {
    if (keys.empty()) return;
    tx.query(kSharedLockSql, kLedgerLockText);
    std::vector<std::string> texts;
    if (shop_settings::company_cost_scope(tx)) {
        // The set is ordered by product first, so equal products are adjacent.
        for (const auto& key : keys)
            if (texts.empty() || texts.back() != product_lock_text(key)) texts.push_back(product_lock_text(key));
    } else {
        for (const auto& key : keys) texts.push_back(warehouse_lock_text(key));
    }
    // One statement for all keys: the server takes them one after the other
    // in the array's (ascending) order, each waiting until it is granted
    // before the next is asked for, as separate statements would, without a
    // round trip per key. (A pipelined batch of statements would not: it
    // holds a later lock's request in flight while an earlier one waits.)
    tx.query(kManyLocksSql, texts);
}

void lock_whole_ledger(db::Tx& tx) { tx.query(kLockSql, kLedgerLockText); }

void lock_stock_keys(db::Tx& tx, const std::unordered_set<core::StockKey>& keys) {
    lock_inventory_keys(tx, std::set<core::StockKey>(keys.begin(), keys.end()));
}

}  // namespace mervane::stock_locks
