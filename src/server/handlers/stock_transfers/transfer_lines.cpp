#include "handlers/stock_transfers/transfer_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/sorted_distinct.hpp"
#include "cost_mode/on_hand_cost.hpp"
#include "core/ulid.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "documents/document_write.hpp"
#include "stock_checks/stock_labels.hpp"

namespace mervane::handlers::stock_transfers_api {

using core::AppError;
using stock_checks::LotKey;

namespace {

// What validation needs of the catalogue, read once for all lines.
struct TransferCatalogue {
    std::unordered_map<std::string, std::string> base_unit;  // product id -> base unit name
    std::map<std::pair<std::string, std::string>, double> factor;  // (product, unit) -> factor above 0
    std::unordered_set<std::string> must_round;  // base unit names that take whole quantities only
};

TransferCatalogue read_transfer_catalogue(db::Session& db, const CreateStockTransferRequest& req) {
    TransferCatalogue cat;
    std::vector<std::string> products;
    for (const auto& item : req.items) products.push_back(item.product_id);
    for (const auto& r : db.query("SELECT id, unit FROM products WHERE id = ANY($1::text[])", products))
        cat.base_unit.emplace(r.get<std::string>(0), r.get<std::optional<std::string>>(1).value_or(""));
    if (cat.base_unit.empty()) return cat;
    // Same rule as db::unit_factor: a line with a factor above 0, else 1.
    for (const auto& r : db.query("SELECT product_id, unit_name, conversion_factor FROM product_units"
                                  " WHERE product_id = ANY($1::text[]) AND conversion_factor > 0",
                                  products))
        cat.factor.emplace(std::pair{r.get<std::string>(0), r.get<std::string>(1)}, r.get<double>(2));
    std::vector<std::string> units;
    for (const auto& [id, unit] : cat.base_unit) units.push_back(unit);
    for (const auto& r : db.query("SELECT DISTINCT unit_name FROM units_must_round WHERE unit_name = ANY($1::text[])",
                                  units))
        cat.must_round.insert(r.get<std::string>(0));
    return cat;
}

std::string transfer_lot_text(const std::optional<std::string>& lot) { return lot.value_or(""); }

// Rows waiting to be written in one batched statement each.
struct TransferRowBatch {
    std::vector<std::string> item_id, item_product, item_unit, item_lot, item_from, item_to;
    std::vector<double> item_qty;
    std::vector<documents::stock_ledger::Movement> movements;
};

void flush_transfer_rows(documents::DocumentWrite& w, const std::string& transfer_id, std::int64_t created_at,
                         TransferRowBatch& b) {
    db::Tx& db = w.tx();
    if (!b.item_id.empty())
        db.exec("INSERT INTO stock_transfer_items (id, transfer_id, product_id, unit, quantity, lot_serial,"
                " from_warehouse_id, to_warehouse_id)"
                " SELECT x.i, $2, x.p, x.u, x.q, NULLIF(x.l, ''), x.f, x.t"
                " FROM unnest($1::text[], $3::text[], $4::text[], $5::float8[], $6::text[], $7::text[], $8::text[])"
                " WITH ORDINALITY AS x(i, p, u, q, l, f, t, n) ORDER BY x.n",
                b.item_id, transfer_id, b.item_product, b.item_unit, b.item_qty, b.item_lot, b.item_from, b.item_to);
    w.post_stock({"transfer", transfer_id, created_at, std::nullopt}, b.movements);
    b = TransferRowBatch{};
}

}  // namespace

std::vector<TransferLine> validate_transfer_request(db::Session& db, const CreateStockTransferRequest& req) {
    if (req.items.empty()) throw AppError::bad_request("Phiếu điều chuyển phải có ít nhất 1 dòng");
    const auto header_from = core::non_blank(req.from_warehouse_id);
    const auto header_to = core::non_blank(req.to_warehouse_id);
    const TransferCatalogue cat = read_transfer_catalogue(db, req);
    std::vector<TransferLine> lines;
    lines.reserve(req.items.size());
    for (const auto& item : req.items) {
        if (!std::isfinite(item.quantity) || item.quantity <= 0)
            throw AppError::bad_request("Số lượng điều chuyển phải lớn hơn 0");
        auto from = core::non_blank(item.from_warehouse_id);
        if (!from) from = header_from;
        if (!from) throw AppError::bad_request("Thiếu kho xuất cho một dòng điều chuyển");
        auto to = core::non_blank(item.to_warehouse_id);
        if (!to) to = header_to;
        if (!to) throw AppError::bad_request("Thiếu kho đích cho một dòng điều chuyển");
        if (*from == *to) throw AppError::bad_request("Kho nguồn và kho đích phải khác nhau");
        auto product = cat.base_unit.find(item.product_id);
        if (product == cat.base_unit.end())
            throw AppError::bad_request("Hàng hoá trên phiếu điều chuyển không tồn tại");
        auto f = cat.factor.find({item.product_id, item.unit});
        const double base_qty = item.quantity * (f == cat.factor.end() ? 1.0 : f->second);
        if (cat.must_round.contains(product->second) && std::fabs(base_qty - std::round(base_qty)) >= 1e-9)
            throw AppError::bad_request(
                fmt::format("Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({}) — đơn vị này bắt buộc làm tròn",
                            product->second, core::format_quantity(base_qty)));
        // The one lot rule of stock documents: trimmed, blank is no lot, so
        // the rows, the movements and the checks all name the same stock.
        lines.push_back({item.product_id, item.unit, std::move(*from), std::move(*to),
                         core::normalize_lot(item.lot_serial), item.quantity, base_qty});
    }
    // An unknown warehouse is the clerk's error, not a failed foreign key.
    std::vector<std::string> warehouses;
    for (const auto& l : lines) {
        warehouses.push_back(l.from_warehouse_id);
        warehouses.push_back(l.to_warehouse_id);
    }
    warehouses = core::sorted_distinct(std::move(warehouses));
    const auto known = db.query_one("SELECT COUNT(*) FROM warehouses WHERE id = ANY($1::text[])", warehouses)
                           .get<std::int64_t>(0);
    if (known != static_cast<std::int64_t>(warehouses.size()))
        throw AppError::bad_request("Kho trên phiếu điều chuyển không tồn tại");
    return lines;
}

void group_transfer_lines(db::Session& db, const std::vector<TransferLine>& lines, bool allow_negative) {
    if (allow_negative) return;
    std::map<LotKey, double> need;
    for (const auto& l : lines) need[LotKey{l.product_id, l.from_warehouse_id, transfer_lot_text(l.lot_serial)}] += l.base_qty;
    // Every source balance in one statement, checked in key order: the first
    // short key is the one refused.
    std::vector<std::string> ps, ws, ls;
    for (const auto& [key, qty] : need) {
        ps.push_back(key.product_id);
        ws.push_back(key.warehouse_id);
        ls.push_back(key.lot);
    }
    std::vector<double> balances;
    for (const auto& r : db.query("SELECT (SELECT COALESCE(SUM(quantity), 0)::float8 FROM inventory"
                                  " WHERE product_id = k.p AND warehouse_id = k.w AND COALESCE(lot_serial,'') = k.l)"
                                  " FROM unnest($1::text[], $2::text[], $3::text[]) WITH ORDINALITY AS k(p, w, l, n)"
                                  " ORDER BY k.n",
                                  ps, ws, ls))
        balances.push_back(r.get<double>(0));
    std::size_t at = 0;
    for (const auto& [key, qty] : need) {
        const double balance = balances.at(at++);
        if (qty > balance + 1e-9) {
            const auto product = stock_checks::product_label(db, key.product_id);
            throw AppError::bad_request(fmt::format(
                "Kho {} không đủ tồn cho hàng {} – {}{} (còn {} {}, cần {} {}). Bật 'Cho phép tồn kho âm' trong Cài "
                "đặt nếu muốn.",
                stock_checks::warehouse_label(db, key.warehouse_id), product.code, product.name,
                key.lot.empty() ? std::string() : " lô " + key.lot, core::format_quantity(balance), product.unit,
                core::format_quantity(qty), product.unit));
        }
    }
}

std::string header_warehouse_fallback(const std::optional<std::string>& header, const std::vector<TransferLine>& lines,
                                      bool source_side) {
    if (header) return *header;
    if (lines.empty()) return "";
    return source_side ? lines.front().from_warehouse_id : lines.front().to_warehouse_id;
}

void add_transfer_lock_pairs(const std::vector<TransferLine>& lines, std::set<core::StockKey>& pairs) {
    for (const auto& l : lines) {
        pairs.insert({l.product_id, l.from_warehouse_id});
        pairs.insert({l.product_id, l.to_warehouse_id});
    }
}

void insert_transfer_items(documents::DocumentWrite& w, const std::string& transfer_id,
                           const std::vector<TransferLine>& lines, std::int64_t created_at) {
    db::Tx& db = w.tx();
    // A line's cost is read from the source balance as the earlier lines of
    // this transfer left it. Only a product already moved by an earlier line
    // can see a different cost (the average spans the product's rows of a
    // warehouse, or of every warehouse under company costing), so the rows are
    // written in batches and the balances of that product rebuilt just before
    // its cost is read; every other rebuild waits for the end, once per key.
    TransferRowBatch batch;
    std::unordered_map<std::string, std::vector<LotKey>> stale;  // product -> keys written, not yet rebuilt
    auto rebuild = [&](const std::vector<LotKey>& keys) {
        w.recompute_now(std::unordered_set<LotKey>(keys.begin(), keys.end()));
    };
    // The costs of a run of lines whose products no line before them in the
    // run moved (nothing of those products is written in between) are read
    // together, in one step, from the balances the run starts on.
    std::vector<double> run_costs;
    std::size_t run_end = 0;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const auto& l = lines[at];
        if (auto it = stale.find(l.product_id); it != stale.end()) {
            flush_transfer_rows(w, transfer_id, created_at, batch);
            rebuild(it->second);
            stale.erase(it);
        }
        if (at == run_end) {
            std::unordered_set<std::string> in_run;
            std::vector<cost_mode::OnHandCostKey> keys;
            while (run_end < lines.size() && !stale.contains(lines[run_end].product_id) &&
                   in_run.insert(lines[run_end].product_id).second) {
                const auto& r = lines[run_end++];
                keys.push_back({r.product_id, r.from_warehouse_id, r.lot_serial});
            }
            run_costs = cost_mode::on_hand_avg_costs(db, keys);
        }
        const double cost = run_costs[run_costs.size() - (run_end - at)];
        const std::string lot = transfer_lot_text(l.lot_serial);
        batch.item_id.push_back(core::new_ulid());
        batch.item_product.push_back(l.product_id);
        batch.item_unit.push_back(l.unit);
        batch.item_qty.push_back(l.quantity);
        batch.item_lot.push_back(lot);
        batch.item_from.push_back(l.from_warehouse_id);
        batch.item_to.push_back(l.to_warehouse_id);
        for (const auto* side : {&l.from_warehouse_id, &l.to_warehouse_id}) {
            batch.movements.push_back({l.product_id, *side, l.lot_serial, side == &l.to_warehouse_id, l.base_qty, cost,
                                       std::nullopt});
            stale[l.product_id].push_back(LotKey{l.product_id, *side, lot});
        }
    }
    flush_transfer_rows(w, transfer_id, created_at, batch);
    std::unordered_set<LotKey> rest;
    for (auto& [product, keys] : stale) rest.insert(keys.begin(), keys.end());
    w.recompute_now(rest);
}

}  // namespace mervane::handlers::stock_transfers_api
