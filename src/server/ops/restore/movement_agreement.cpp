#include "ops/restore/movement_agreement.hpp"

#include <fmt/format.h>

#include <string>

#include "ops/restore/restore_engine.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::restore {

namespace {

// The check reads every movement once and joins by hashes: the planner,
// which guesses far fewer groups than a ledger has, would otherwise sort
// hundreds of thousands of texts for merge joins or look each group's
// document up one by one (seconds at a million movements). The settings
// hold for the check alone: the steps after it plan as before.
constexpr db::NamedStatement kAgreementPlanSettings{
    "restore.agreement_plan_settings",
    "SELECT current_setting('enable_mergejoin') || ',' || current_setting('enable_nestloop') || ','"
    " || current_setting('enable_sort'), set_config('enable_seqscan', 'on', true),"
    " set_config('enable_mergejoin', 'off', true), set_config('enable_nestloop', 'off', true),"
    " set_config('enable_sort', 'off', true)"};
constexpr db::NamedStatement kAgreementPlanSettingsBack{
    "restore.agreement_plan_settings_back", "SELECT set_config('enable_mergejoin', split_part($1, ',', 1), true),"
                                            " set_config('enable_nestloop', split_part($1, ',', 2), true),"
                                            " set_config('enable_sort', split_part($1, ',', 3), true)"};

// The first movement or document line that disagrees, in one reading of the
// ledger ($1: the white space a lot is trimmed of, as the program trims it).
//
// Every movement counts by what it does to the stock: its stored direction
// gives the sign (a row of negative quantity moves the other way), and a
// reversal row (`…_reverse`, written by older releases) counts for the
// document it undoes. The movements of one document, product, warehouse and
// lot (trimmed and composed: an upgrade that stops halfway composes one side
// only) are summed.
//
// pass 0, a movement that belongs to no document: no kind or no id, a kind
// the program never wrote, or a document the file does not hold whose
// movements do not cancel out (an older release deleted a document by
// reversing its movements: what is left of it moves nothing).
//
// pass 1, a document and its movements apart, what is certain per kind:
// - an opening stock row holds its base quantity and base cost, and its
//   movement carries both (no later step rewrites an opening cost; folded
//   twins keep the sums of both). With a reversal among them the value of
//   what is left is compared;
// - a sale's line takes its product out of its warehouse in its lot, a
//   purchase's line brings it in: each line key of the document and each
//   key its movements move must be one, in the line's direction. Their base
//   quantities depend on a unit factor that may have been edited since and
//   their costs are recomputed by the program (cost of goods) or spread by
//   fees: neither is compared, the rebuild replays them. A sale a
//   consignment report generated took no goods of its own (the hand-over
//   did): its lines are left out, and so are its movements.
constexpr db::NamedStatement kFirstDisagreement{
    "restore.first_disagreeing_movement",
    "WITH consigned AS (SELECT DISTINCT generated_sale_order_id AS id FROM consignment_sales"
    "  WHERE generated_sale_order_id IS NOT NULL),"
    " docs AS (SELECT 'sale'::TEXT AS t, id FROM sale_orders UNION ALL SELECT 'purchase', id FROM purchase_orders"
    "  UNION ALL SELECT 'opening', id FROM opening_stocks UNION ALL SELECT 'sale_return', id FROM sale_returns"
    "  UNION ALL SELECT 'purchase_return', id FROM purchase_returns UNION ALL SELECT 'transfer', id FROM"
    "  stock_transfers UNION ALL SELECT 'disposal', id FROM stock_disposals UNION ALL SELECT 'adjustment', id"
    "  FROM stock_adjustments UNION ALL SELECT 'consignment', id FROM consignment_outs"
    "  UNION ALL SELECT 'consignment_return', id FROM consignment_returns),"
    " g AS (SELECT t, id, product_id, wh, lot, SUM(s) AS net, SUM(abs(s)) AS gross, SUM(s * c) AS val,"
    "  bool_or(rev) AS rev, bool_or(q <> 0) AS moves, MIN(c) FILTER (WHERE q <> 0 AND NOT rev) AS c_lo,"
    "  MAX(c) FILTER (WHERE q <> 0 AND NOT rev) AS c_hi"
    "  FROM (SELECT CASE WHEN m.ref_type LIKE '%\\_reverse' ESCAPE '\\' THEN left(m.ref_type, -8)"
    "  ELSE m.ref_type END AS t, m.ref_type LIKE '%\\_reverse' ESCAPE '\\' AS rev, COALESCE(m.ref_id, '') AS id,"
    "  m.product_id, m.warehouse_id AS wh,"
    "  CASE WHEN m.lot_serial IS NULL THEN '' WHEN btrim(m.lot_serial, $1) IS NFC NORMALIZED THEN btrim(m.lot_serial, "
    "$1) ELSE normalize(btrim(m.lot_serial, $1), NFC) END AS lot,"
    "  CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity END AS s, m.quantity AS q, m.unit_cost AS c"
    "  FROM inventory_movements m) mv GROUP BY 1, 2, 3, 4, 5),"
    " gd AS (SELECT g.*, g.moves AND (COALESCE(g.t, '') = '' OR g.id = ''"
    "  OR g.t NOT IN ('sale', 'purchase', 'opening', 'sale_return', 'purchase_return', 'transfer', 'disposal',"
    "  'adjustment', 'consignment', 'consignment_return')"
    "  OR (d.id IS NULL AND (NOT g.rev OR abs(g.net) > 1e-9 * GREATEST(1, g.gross)))) AS orphan,"
    "  CASE WHEN d.id IS NOT NULL AND g.t IN ('opening', 'sale', 'purchase') AND g.moves"
    "  AND (NOT g.rev OR abs(g.net) > 1e-9 * GREATEST(1, g.gross))"
    "  AND NOT (g.t = 'sale' AND g.id IN (SELECT id FROM consigned)) THEN g.t END AS held"
    "  FROM g LEFT JOIN docs d ON d.t = g.t AND d.id = g.id),"
    " lines AS (SELECT 'opening'::TEXT AS t, os.id, os.product_id, os.warehouse_id AS wh,"
    "  CASE WHEN os.lot_serial IS NULL THEN '' WHEN btrim(os.lot_serial, $1) IS NFC NORMALIZED THEN "
    "btrim(os.lot_serial, $1) ELSE normalize(btrim(os.lot_serial, $1), NFC) END AS lot, os.quantity AS q, os.unit_cost "
    "AS c"
    "  FROM opening_stocks os WHERE abs(os.quantity) > 2.220446049250313e-16"
    "  UNION ALL SELECT 'sale', i.sale_order_id, i.product_id,"
    "  COALESCE(NULLIF(btrim(i.warehouse_id), ''), o.warehouse_id), CASE WHEN i.lot_serial IS NULL THEN '' WHEN "
    "btrim(i.lot_serial, $1) IS NFC NORMALIZED THEN btrim(i.lot_serial, $1) ELSE normalize(btrim(i.lot_serial, $1), "
    "NFC) END,"
    "  -SUM(i.quantity), NULL::FLOAT8 FROM sale_order_items i JOIN sale_orders o ON o.id = i.sale_order_id"
    "  WHERE i.quantity <> 0 AND o.id NOT IN (SELECT id FROM consigned) GROUP BY 1, 2, 3, 4, 5"
    "  UNION ALL SELECT 'purchase', i.purchase_order_id, i.product_id,"
    "  COALESCE(NULLIF(btrim(i.warehouse_id), ''), o.warehouse_id), CASE WHEN i.lot_serial IS NULL THEN '' WHEN "
    "btrim(i.lot_serial, $1) IS NFC NORMALIZED THEN btrim(i.lot_serial, $1) ELSE normalize(btrim(i.lot_serial, $1), "
    "NFC) END,"
    "  SUM(i.quantity), NULL::FLOAT8 FROM purchase_order_items i"
    "  JOIN purchase_orders o ON o.id = i.purchase_order_id WHERE i.quantity <> 0 GROUP BY 1, 2, 3, 4, 5)"
    " SELECT f.pass, f.t, f.id, COALESCE(CASE f.t WHEN 'sale' THEN (SELECT order_no FROM sale_orders WHERE id = f.id)"
    "  WHEN 'purchase' THEN (SELECT order_no FROM purchase_orders WHERE id = f.id) END, f.id),"
    "  COALESCE((SELECT p.code || ' ' || p.name FROM products p WHERE p.id = f.product_id), f.product_id)"
    " FROM (SELECT CASE WHEN h.orphan THEN 0 ELSE 1 END AS pass, COALESCE(l.t, h.t, '') AS t,"
    "  COALESCE(l.id, h.id) AS id, COALESCE(l.product_id, h.product_id) AS product_id"
    "  FROM gd h FULL JOIN lines l ON l.t = h.held AND l.id = h.id AND l.product_id = h.product_id"
    "  AND l.wh = h.wh AND l.lot = h.lot"
    "  WHERE h.orphan OR (h.held IS NOT NULL AND l.t IS NULL) OR (l.t IS NOT NULL AND h.id IS NULL)"
    "  OR (l.t IS NOT NULL AND h.id IS NOT NULL AND ((l.t <> 'opening' AND sign(h.net) <> sign(l.q))"
    "  OR (l.t = 'opening' AND (abs(h.net - l.q) > 1e-9 * GREATEST(1, abs(l.q))"
    "  OR (NOT h.rev AND (abs(h.c_lo - l.c) > 1e-9 * GREATEST(1, abs(l.c))"
    "  OR abs(h.c_hi - l.c) > 1e-9 * GREATEST(1, abs(l.c))))"
    "  OR (h.rev AND abs(h.val - l.q * l.c) > 1e-9 * GREATEST(1, abs(l.q * l.c)))))))"
    "  ORDER BY 1, 2, 3, 4 LIMIT 1) f"};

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
    const std::string& spaces = core::lot_trim_characters();
    const auto before = tx.query_one(kAgreementPlanSettings).get<std::string>(0);
    const auto first = tx.query_opt(kFirstDisagreement, spaces);
    tx.query_one(kAgreementPlanSettingsBack, before);
    if (!first) return;
    const std::string what = document_text(first->get<int>(0), first->get<std::string>(1), first->get<std::string>(3));
    throw core::AppError::bad_request(
        fmt::format("{}{}, sản phẩm {}{}", kMovementDisagreesMessage, what, first->get<std::string>(4), kDataKeptTail));
}

}  // namespace mervane::restore
