#pragma once
// The frame every save of a disposal or a stocktake runs in, written once:
// the line places read from the request, the transaction with the stock
// locks of the new lines and of the stored ones, the stored keys read again
// under the row lock, the stored lines taken back, and the closing checks.
// What a kind does with its lines in between is its own save's business.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "write_kit/document_write.hpp"
#include "platform/db/session.hpp"
#include "engines/checks/lot_key.hpp"
#include "engines/checks/negative_stock.hpp"
#include "stock/disposals/stock_doc_lines.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::stock_disposals_api {

// A save's transaction once its checks before any lock have passed.
struct StockDocWrite {
    // Movements go in and out through it, so their keys are rebuilt.
    write_kit::DocumentWrite doc;
    // An edit: the stored document's keys as read under its row lock, plus
    // those of its movements once taken back.
    std::unordered_set<checks::LotKey> old_keys;
    // An edit: the stock of every key it touches before it changes anything.
    checks::StockSnapshot baseline;
};

// Reads the stored keys of an edited document (to lock them), then begins
// the write with the stock locks of those and of `new_keys` and both dates
// checked again on the transaction (a month closed while the save waited is
// refused). An edit then checks the client's version stamp under the row
// lock and reads the stored keys again: a save committed in between may have
// moved the document onto stock whose lock is not held, which answers
// Conflict "{label} vừa được người khác sửa — tải lại rồi sửa lại.".
// Last, every warehouse the document names (`doc_warehouse`, empty for none,
// and those of `new_keys`) must exist, else BadRequest
// `kind.unknown_warehouse`; they are held against a delete until the end.
StockDocWrite begin_stock_doc_write(db::Pool& pool, const StockDocKind& kind,
                                    const std::optional<StockDocEditTarget>& target, const StockDocDates& dates,
                                    const std::vector<checks::LotKey>& new_keys, std::string_view doc_warehouse);

// An edit gives its stored lines' stock back: their movements reversed, the
// lines deleted, the costs of every key they held rebuilt. Their keys join
// old_keys.
void take_back_stored_lines(StockDocWrite& write, const StockDocKind& kind, const std::string& id);

// Rebuilds the costs of every key the write touched (the stored lines' keys
// included), refuses an edit that leaves stock negative where it was not
// (naming `kind.edit_action`; off when negative stock is allowed), and
// commits.
void finish_stock_doc_write(StockDocWrite& write, const StockDocKind& kind, bool edit, bool allow_negative);

}  // namespace mervane::handlers::stock_disposals_api
