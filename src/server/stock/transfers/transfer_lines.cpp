#include "stock/transfers/transfer_lines.hpp"
#include "stock/transfers/transfer_reads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "write_kit/document_write.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/sorted_distinct.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "engines/checks/stock_labels.hpp"
#include "engines/cost_mode/on_hand_cost.hpp"

namespace mervane::handlers::stock_transfers_api {

using core::AppError;

namespace {

constexpr db::NamedStatement kInsertTransferLines{
    "stock_transfers.insert_lines",
    "INSERT INTO stock_transfer_items (id, transfer_id, product_id, unit, quantity, lot_serial,"
    " from_warehouse_id, to_warehouse_id)"
    " SELECT x.i, $2, x.p, x.u, x.q, NULLIF(x.l, ''), x.f, x.t"
    " FROM unnest($1::text[], $3::text[], $4::text[], $5::float8[], $6::text[], $7::text[], $8::text[])"
    " WITH ORDINALITY AS x(i, p, u, q, l, f, t, n) ORDER BY x.n"};

// Rows waiting to be written in one batched statement each.
struct TransferRowBatch {
    std::vector<std::string> item_id, item_product, item_unit, item_lot, item_from, item_to;
    std::vector<double> item_qty;
    std::vector<documents::stock_ledger::Movement> movements;
};

// The lines and their movements written, and every key they name rebuilt
// from the ledger, so the next cost read sees the rows as the ledger has them.
void flush_transfer_rows(write_kit::DocumentWrite& w, const TransferDoc& doc, TransferRowBatch& b) {
    db::Tx& db = w.tx();
    if (!b.item_id.empty())
        db.exec(kInsertTransferLines, b.item_id, doc.id, b.item_product, b.item_unit, b.item_qty, b.item_lot,
                b.item_from, b.item_to);
    // The transfer's date is the movements' date: stamped here, the table
    // need not look the header up for every movement.
    w.post_stock_rebuilt({"transfer", doc.id, doc.created_at, doc.transfer_date}, b.movements);
    b = TransferRowBatch{};
}

}  // namespace

void check_transfer_sources(db::Session& db, const std::vector<TransferLine>& lines, bool allow_negative) {
    if (allow_negative) return;
    const auto needs = transfer_source_needs(lines);
    const auto shortfall = first_transfer_shortfall(needs, read_transfer_source_balances(db, needs));
    if (!shortfall) return;
    const auto product = checks::product_label(db, shortfall->key.product_id);
    throw AppError::bad_request(
        transfer_shortfall_message(*shortfall, product, checks::warehouse_label(db, shortfall->key.warehouse_id)));
}

void insert_transfer_items(write_kit::DocumentWrite& w, const TransferDoc& doc,
                           const std::vector<TransferLine>& lines) {
    db::Tx& db = w.tx();
    // A line's cost is read from the source balance as the earlier lines of
    // this transfer left it. Only a product already moved by an earlier line
    // can see a different cost (the average spans the product's rows of a
    // warehouse, or of every warehouse under company costing), so the rows are
    // written in batches, a batch written (and its keys rebuilt) just before
    // the cost of a product it moved is read again; a transfer that moves
    // each product once writes one batch and rebuilds each key once.
    TransferRowBatch batch;
    std::unordered_set<std::string> in_batch;  // products the batch moves
    // The costs of a run of lines whose products no line before them in the
    // run moved (nothing of those products is written in between) are read
    // together, in one step, from the balances the run starts on.
    std::vector<double> run_costs;
    std::size_t run_end = 0;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const auto& l = lines[at];
        if (in_batch.contains(l.product_id)) {
            flush_transfer_rows(w, doc, batch);
            in_batch.clear();
        }
        if (at == run_end) {
            std::unordered_set<std::string> in_run;
            std::vector<cost_mode::OnHandCostKey> keys;
            while (run_end < lines.size() && !in_batch.contains(lines[run_end].product_id) &&
                   in_run.insert(lines[run_end].product_id).second) {
                const auto& r = lines[run_end++];
                keys.push_back({r.product_id, r.from_warehouse_id, r.lot_serial});
            }
            run_costs = cost_mode::on_hand_avg_costs(db, keys);
        }
        const double cost = run_costs[run_costs.size() - (run_end - at)];
        batch.item_id.push_back(core::new_ulid());
        batch.item_product.push_back(l.product_id);
        batch.item_unit.push_back(l.unit);
        batch.item_qty.push_back(l.quantity);
        batch.item_lot.push_back(l.lot_serial.value_or(""));
        batch.item_from.push_back(l.from_warehouse_id);
        batch.item_to.push_back(l.to_warehouse_id);
        for (const auto* side : {&l.from_warehouse_id, &l.to_warehouse_id})
            batch.movements.push_back(
                {l.product_id, *side, l.lot_serial, side == &l.to_warehouse_id, l.base_qty, cost, std::nullopt});
        in_batch.insert(l.product_id);
    }
    flush_transfer_rows(w, doc, batch);
}

}  // namespace mervane::handlers::stock_transfers_api
