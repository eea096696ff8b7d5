#include "ops/restore/movement_agreement.hpp"

#include <fmt/format.h>

#include <string>

#include "ops/restore/restore_engine.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::restore {

namespace {

// Settings, which cannot be prepared: sent as plain text. The check reads
// every movement once, by hash joins.
constexpr std::string_view kAgreementScansAllowed = "SET LOCAL enable_seqscan = on";

// The first movement or document line that disagrees, in one reading of the
// ledger: pass 0 a movement naming no document, or a document of a kind the
// program writes movements for that the file does not hold; pass 1 a
// document line and the movements it gives, keyed by document, product,
// warehouse, lot (trimmed, composed: an upgrade composes one side only
// when it stops halfway) and direction.
//
// What is certain per kind, and only that is compared:
// - an opening stock row holds its base quantity and base cost, and its one
//   movement carries both (no later step rewrites an opening cost);
// - a sale's line takes its product out of its warehouse in its lot, a
//   purchase's line brings it in. Their base quantities depend on a unit's
//   factor that may have been edited since, and their costs are recomputed
//   by the program (cost of goods) or spread by fees (purchases): neither is
//   compared, the rebuild replays them.
// A document whose movements an older release reversed by a movement of its
// own (`…_reverse`) is left out: its movements no longer follow its lines.
constexpr db::NamedStatement kFirstDisagreement{
    "restore.first_disagreeing_movement",
    "WITH rev AS (SELECT DISTINCT ref_id FROM inventory_movements"
    "  WHERE ref_type LIKE '%\\_reverse' ESCAPE '\\' AND ref_id IS NOT NULL),"
    " docs AS (SELECT 'sale'::TEXT AS t, id FROM sale_orders UNION ALL SELECT 'purchase', id FROM purchase_orders"
    "  UNION ALL SELECT 'opening', id FROM opening_stocks UNION ALL SELECT 'sale_return', id FROM sale_returns"
    "  UNION ALL SELECT 'purchase_return', id FROM purchase_returns UNION ALL SELECT 'transfer', id FROM"
    "  stock_transfers UNION ALL SELECT 'disposal', id FROM stock_disposals UNION ALL SELECT 'adjustment', id"
    "  FROM stock_adjustments),"
    " orphan AS (SELECT 0 AS pass, COALESCE(m.ref_type, '') AS t, COALESCE(m.ref_id, '') AS id, m.product_id"
    "  FROM inventory_movements m WHERE (COALESCE(m.ref_type, '') = '' OR COALESCE(m.ref_id, '') = ''"
    "  OR (m.ref_type IN ('sale', 'purchase', 'opening', 'sale_return', 'purchase_return', 'transfer', 'disposal',"
    "  'adjustment') AND NOT EXISTS (SELECT 1 FROM docs d WHERE d.t = m.ref_type AND d.id = m.ref_id)))"
    "  AND NOT EXISTS (SELECT 1 FROM rev WHERE rev.ref_id = m.ref_id)),"
    " mv AS (SELECT m.ref_type AS t, m.ref_id AS id, m.product_id, m.warehouse_id AS wh,"
    "  normalize(btrim(COALESCE(m.lot_serial, '')), NFC) AS lot, m.movement_type AS dir, SUM(m.quantity) AS q,"
    "  MIN(m.unit_cost) AS c_lo, MAX(m.unit_cost) AS c_hi FROM inventory_movements m"
    "  WHERE m.ref_type IN ('opening', 'sale', 'purchase') AND m.quantity > 0 GROUP BY 1, 2, 3, 4, 5, 6),"
    " lines AS (SELECT 'opening'::TEXT AS t, os.id, os.product_id, os.warehouse_id AS wh,"
    "  normalize(btrim(COALESCE(os.lot_serial, '')), NFC) AS lot, 'in'::TEXT AS dir, os.quantity AS q,"
    "  os.unit_cost AS c FROM opening_stocks os WHERE os.quantity > 2.220446049250313e-16"
    "  UNION ALL SELECT DISTINCT 'sale', i.sale_order_id, i.product_id, COALESCE(i.warehouse_id, o.warehouse_id),"
    "  normalize(btrim(COALESCE(i.lot_serial, '')), NFC), 'out', NULL::FLOAT8, NULL::FLOAT8 FROM sale_order_items i"
    "  JOIN sale_orders o ON o.id = i.sale_order_id WHERE i.quantity > 0"
    "  UNION ALL SELECT DISTINCT 'purchase', i.purchase_order_id, i.product_id,"
    "  COALESCE(i.warehouse_id, o.warehouse_id), normalize(btrim(COALESCE(i.lot_serial, '')), NFC), 'in',"
    "  NULL::FLOAT8, NULL::FLOAT8 FROM purchase_order_items i JOIN purchase_orders o ON o.id = i.purchase_order_id"
    "  WHERE i.quantity > 0),"
    " diff AS (SELECT 1 AS pass, COALESCE(l.t, mv.t) AS t, COALESCE(l.id, mv.id) AS id,"
    "  COALESCE(l.product_id, mv.product_id) AS product_id FROM lines l FULL JOIN mv ON mv.t = l.t AND mv.id = l.id"
    "  AND mv.product_id = l.product_id AND mv.wh = l.wh AND mv.lot = l.lot AND mv.dir = l.dir"
    "  WHERE (l.t IS NULL OR mv.t IS NULL OR (l.q IS NOT NULL AND (abs(mv.q - l.q) > 1e-9 * GREATEST(1, abs(l.q))"
    "  OR abs(mv.c_lo - l.c) > 1e-9 * GREATEST(1, abs(l.c)) OR abs(mv.c_hi - l.c) > 1e-9 * GREATEST(1, abs(l.c)))))"
    "  AND NOT EXISTS (SELECT 1 FROM rev WHERE rev.ref_id = COALESCE(l.id, mv.id))"
    "  AND (l.t IS NOT NULL OR EXISTS (SELECT 1 FROM docs d WHERE d.t = mv.t AND d.id = mv.id))),"
    " first AS (SELECT * FROM (SELECT * FROM orphan UNION ALL SELECT * FROM diff) x"
    "  ORDER BY pass, t, id, product_id LIMIT 1)"
    " SELECT f.pass, f.t, f.id, COALESCE(CASE f.t WHEN 'sale' THEN (SELECT order_no FROM sale_orders WHERE id = f.id)"
    "  WHEN 'purchase' THEN (SELECT order_no FROM purchase_orders WHERE id = f.id) END, f.id),"
    "  COALESCE((SELECT p.code || ' ' || p.name FROM products p WHERE p.id = f.product_id), f.product_id)"
    " FROM first f"};

// The document as the shop knows it: a sale or purchase by its number, an
// opening stock row as such, a movement of no document by what it names.
std::string document_text(int pass, const std::string& kind, const std::string& doc) {
    if (pass == 0) {
        if (kind.empty() || doc.empty()) return "dòng không thuộc chứng từ nào";
        return fmt::format("dòng ghi chứng từ không có trong tệp ({} {})", kind, doc);
    }
    if (kind == "sale") return "đơn bán " + doc;
    if (kind == "purchase") return "đơn mua " + doc;
    return "tồn đầu kỳ";
}

}  // namespace

void check_movement_agreement(db::Session& tx) {
    tx.exec(kAgreementScansAllowed);
    const auto first = tx.query_opt(kFirstDisagreement);
    if (!first) return;
    const std::string what = document_text(first->get<int>(0), first->get<std::string>(1), first->get<std::string>(3));
    throw core::AppError::bad_request(
        fmt::format("{}{}, sản phẩm {}{}", kMovementDisagreesMessage, what, first->get<std::string>(4), kDataKeptTail));
}

}  // namespace mervane::restore
