#pragma once
// Every document that changes stock serialises itself against every other one
// touching the same stock with transaction-scoped advisory locks, taken before
// it reads any stock and held until commit or rollback. Keys are taken in one
// global ascending order, so two documents never wait on each other in a
// cycle. Under company-wide costing the lock is per product (one average
// spans every warehouse); otherwise per product and warehouse.
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/stock_key.hpp"

namespace mervane::db {
class Tx;
}

namespace mervane::stock_locks {

// "inv|<product>|<warehouse>" and "invp|<product>", unescaped: the texts the
// server hashes (hashtextextended, seed 7432) into lock numbers.
std::string warehouse_lock_text(const core::StockKey& key);
std::string product_lock_text(const core::StockKey& key);

// Nothing (not even the scope read) for an empty set. The first failing lock
// throws AppError::internal (a deadlock there answers 409) and leaves the
// later keys unlocked.
void lock_inventory_keys(db::Tx& tx, const std::set<core::StockKey>& keys);
void lock_stock_keys(db::Tx& tx, const std::unordered_set<core::StockKey>& keys);

// The keys of a map, as the ordered set lock_inventory_keys takes.
template <class V>
std::set<core::StockKey> collect_stock_keys(const std::unordered_map<core::StockKey, V>& map) {
    std::set<core::StockKey> keys;
    for (const auto& [key, value] : map) keys.insert(key);
    return keys;
}

}  // namespace mervane::stock_locks
