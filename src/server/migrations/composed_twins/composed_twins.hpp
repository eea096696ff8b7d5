#pragma once
// The repair after the composing step: the keyed rows it left split in two
// (stock, opening and closed-month rows of one lot; a product's two units of
// one look-alike name) made one, or told apart, and the stock rows of those
// products replayed from their ledger.
#include <cstdint>
#include <string>
#include <vector>

namespace mervane::db {
class Tx;
}

namespace mervane::composed_twins {

// Once per database, after composed_texts_v1, inside the one-shot's
// transaction: sql/composed_twins.sql, then every stock row of the products
// it touched written as today's replay of their ledger gives it (a stock row
// is the ledger's figure, never a step's). Returns what it merged and
// renamed, each also logged. Failures throw.
std::vector<std::string> join_composed_twins(db::Tx& tx, std::int64_t now);

}  // namespace mervane::composed_twins
