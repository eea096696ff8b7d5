#pragma once
// Every document that changes stock serialises itself against every other one
// touching the same stock with transaction-scoped advisory locks, taken before
// it reads any stock and held until commit or rollback. Keys are taken in one
// global ascending order, so two documents never wait on each other in a
// cycle. Under company-wide costing the lock is per product (one average
// spans every warehouse); otherwise per product and warehouse.
//
// Above the per-key keys sits one ledger-wide key. Every stock writer takes it
// shared before its per-key keys, so writers never block each other on it;
// whatever rewrites the whole ledger at once (month close and reopening, the
// cost tools, a cost-scope switch) takes it exclusive and then no other key,
// so it waits for the writers in flight and holds back the ones after it.
// Nothing takes the ledger key after a per-key key, so no cycle can form.
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/stock_key.hpp"

namespace mervane::db {
class Tx;
}

namespace mervane::stock_locks {

// The ledger-wide key's text, hashed like the per-key texts.
inline constexpr std::string_view kLedgerLockText = "inv-ledger";

// "inv|<product>|<warehouse>" and "invp|<product>", unescaped: the texts the
// server hashes (hashtextextended, seed 7432) into lock numbers.
std::string warehouse_lock_text(const core::StockKey& key);
std::string product_lock_text(const core::StockKey& key);

// Nothing (not even the scope read) for an empty set. Otherwise the ledger key
// shared first, then the cost scope is read (a scope switch holds the ledger
// key exclusive, so the granularity cannot change under a writer), then the
// per-key keys in ascending order. The first failing lock throws db::Error
// (a deadlock there answers 409) and leaves the later keys
// unlocked.
void lock_inventory_keys(db::Tx& tx, const std::set<core::StockKey>& keys);
void lock_stock_keys(db::Tx& tx, const std::unordered_set<core::StockKey>& keys);

// The ledger key exclusive: waits until every stock writer in flight has
// committed or rolled back, and keeps new ones waiting until this transaction
// ends. Take it first in the transaction, before any other lock or row.
void lock_whole_ledger(db::Tx& tx);

// The keys of a map, as the ordered set lock_inventory_keys takes.
template <class V> std::set<core::StockKey> collect_stock_keys(const std::unordered_map<core::StockKey, V>& map) {
    std::set<core::StockKey> keys;
    for (const auto& [key, value] : map) keys.insert(key);
    return keys;
}

}  // namespace mervane::stock_locks
