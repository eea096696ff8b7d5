#include "engines/cost_replay/marked_replay.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "platform/core/ulid.hpp"
#include "platform/db/session.hpp"
#include "engines/valuation/average_cost.hpp"

namespace mervane::cost_replay {
namespace {

// Marks kept per key: the newest after each write, and the few before it that
// an edit of the newest documents falls back to.
constexpr int kMarksKept = 4;

// Each key's latest mark (the keys numbered n in the order given; every
// column null for a key without one) as `mk`.
const std::string& latest_marks_sql() {
    static const std::string sql =
        "WITH k AS (SELECT k.p, k.w, k.l, k.n FROM unnest($1::text[], $2::text[], $3::text[])"
        " WITH ORDINALITY AS k(p, w, l, n)),"
        " mk AS (SELECT k.n, k.p, k.w, k.l, s.doc_date AS md, s.ref_id AS mr, s.reversal AS mv,"
        " s.inbound AS mi, s.created_at AS mc, s.movement_id AS mid, s.quantity AS mq, s.avg_cost AS ma,"
        " s.walk_qty AS wq, s.walk_low AS wl"
        " FROM k LEFT JOIN LATERAL (SELECT * FROM stock_cost_marks s WHERE s.product_id = k.p"
        " AND s.warehouse_id = k.w AND s.lot = k.l ORDER BY s.doc_date DESC, s.ref_id DESC,"
        " s.reversal DESC, s.inbound DESC, s.created_at DESC, s.movement_id DESC LIMIT 1) s ON true)";
    return sql;
}

// The movements `m` of the key of `mk` after its mark, in costing order. The
// row comparison against the mark is a range of the costing-order index, so
// a key's history before its mark is never read (the date bound, implied by
// the row comparison, keeps the range even for a plan that checks the rest
// as a filter); a key without a mark compares against a row below every
// movement (its third member, -1, is below any reversal flag).
const std::string& after_mark_sql() {
    static const std::string sql =
        " FROM inventory_movements m WHERE m.product_id = mk.p AND m.warehouse_id = mk.w"
        " AND COALESCE(m.lot_serial, '') = mk.l AND m.doc_date >= COALESCE(mk.md, -9223372036854775807 - 1)"
        " AND ROW(" +
        db::stored_movement_order_sql("m") +
        ") > ROW(COALESCE(mk.md, -9223372036854775807 - 1), COALESCE(mk.mr, ''), COALESCE(mk.mv, -1),"
        " COALESCE(mk.mi, -1), COALESCE(mk.mc, -9223372036854775807 - 1), COALESCE(mk.mid, ''))";
    return sql;
}

// The stock checks' step of a movement, as their walks read it.
constexpr std::string_view kWalkedSql = "CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity END::FLOAT8";

// The movements after each key's latest mark (every movement of a key
// without one), in costing order, beside that mark.
const std::string& marked_read_sql() {
    static const std::string sql = [] {
        const auto eff = db::effective_movement_sql("m");
        const std::string reversal =
            "CASE WHEN COALESCE(m.ref_type, '') LIKE '%\\_reverse' ESCAPE '\\' THEN 1 ELSE 0 END";
        return latest_marks_sql() +
               " SELECT mk.n, mk.md, mk.mr, mk.mv, mk.mi, mk.mc, mk.mid, mk.mq, mk.ma,"
               " x.d, x.t, x.q, x.c, x.r, x.v, x.i, x.ca, x.id, mk.wq, mk.wl, x.s"
               " FROM mk LEFT JOIN LATERAL (SELECT m.doc_date AS d, " +
               eff.direction + " AS t, " + eff.quantity + " AS q, m.unit_cost AS c, COALESCE(m.ref_id, '') AS r, " +
               reversal + " AS v, CASE WHEN m.movement_type = 'in' THEN 1 ELSE 0 END AS i, m.created_at AS ca, m.id, " +
               std::string(kWalkedSql) + " AS s, row_number() OVER (ORDER BY " + db::stored_movement_order_sql("m") +
               ") AS rn" + after_mark_sql() + ") x ON true ORDER BY mk.n, x.rn";
    }();
    return sql;
}

// Of each key with a mark, the mark's walk and the steps after it.
const std::string& walk_read_sql() {
    static const std::string sql =
        latest_marks_sql() + " SELECT mk.n, mk.wq, mk.wl, x.s FROM mk LEFT JOIN LATERAL (SELECT " +
        std::string(kWalkedSql) + " AS s, row_number() OVER (ORDER BY " + db::stored_movement_order_sql("m") +
        ") AS rn" + after_mark_sql() + ") x ON true WHERE mk.md IS NOT NULL ORDER BY mk.n, x.rn";
    return sql;
}

constexpr db::NamedStatement kMarkedAnchorsSql{
    "cost_replay.marked_anchors",
    "SELECT k.n, s.period_year, s.period_month, s.avg_cost FROM unnest($1::text[], $2::text[], $3::text[])"
    " WITH ORDINALITY AS k(p, w, l, n) JOIN period_inventory_snapshot s ON s.product_id = k.p"
    " AND s.warehouse_id = k.w AND COALESCE(s.lot_serial, '') = k.l JOIN period_locks pl"
    " ON pl.period_year = s.period_year AND pl.period_month = s.period_month"
    " ORDER BY k.n, s.period_year, s.period_month"};

constexpr db::NamedStatement kMarkedUpsertSql{
    "cost_replay.marked_upsert",
    "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) SELECT u.id, u.p, u.w,"
    " NULLIF(u.l, ''), u.q, u.c FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::float8[],"
    " $6::float8[]) AS u(id, p, w, l, q, c) ON CONFLICT(product_id, warehouse_id, COALESCE(lot_serial, '')) DO"
    " UPDATE SET quantity = EXCLUDED.quantity, avg_cost = EXCLUDED.avg_cost"};

constexpr db::NamedStatement kMarkedDeleteSql{
    "cost_replay.marked_delete",
    "DELETE FROM inventory i USING unnest($1::text[], $2::text[], $3::text[]) AS u(p, w, l)"
    " WHERE i.product_id = u.p AND i.warehouse_id = u.w AND COALESCE(i.lot_serial, '') = u.l"};

// The new marks, and of each such key only the newest marks kept (the old
// ones pruned in the same statement, which sees the table without the new).
const std::string& mark_write_sql() {
    static const std::string sql =
        "WITH gone AS (DELETE FROM stock_cost_marks s USING (SELECT x.c FROM unnest($1::text[], $2::text[],"
        " $3::text[]) AS k(p, w, l) CROSS JOIN LATERAL (SELECT s2.ctid AS c FROM stock_cost_marks s2"
        " WHERE s2.product_id = k.p AND s2.warehouse_id = k.w AND s2.lot = k.l ORDER BY s2.doc_date DESC,"
        " s2.ref_id DESC, s2.reversal DESC, s2.inbound DESC, s2.created_at DESC, s2.movement_id DESC OFFSET " +
        std::to_string(kMarksKept - 1) +
        ") x) d WHERE s.ctid = d.c RETURNING 1)"
        " INSERT INTO stock_cost_marks (product_id, warehouse_id, lot, doc_date, ref_id, reversal, inbound,"
        " created_at, movement_id, quantity, avg_cost, walk_qty, walk_low) SELECT u.p, u.w, u.l, u.d, u.r, u.v,"
        " u.i, u.c, u.id, u.q, u.a, CASE WHEN u.hw = 1 THEN u.wq END, CASE WHEN u.hw = 1 THEN u.wl END"
        " FROM unnest($1::text[], $2::text[], $3::text[], $4::int8[], $5::text[], $6::int8[], $7::int8[],"
        " $8::int8[], $9::text[], $10::float8[], $11::float8[], $12::float8[], $13::float8[], $14::int8[])"
        " AS u(p, w, l, d, r, v, i, c, id, q, a, wq, wl, hw) ON CONFLICT DO NOTHING";
    return sql;
}

// The walk a mark row holds in columns `at` and `at + 1`; none when it was
// stored without one.
std::optional<checkpoints::LedgerWalk> stored_walk(const db::Row& r, int at) {
    if (r.is_null(at) || r.is_null(at + 1)) return std::nullopt;
    return checkpoints::LedgerWalk{r.get<double>(at), r.get<double>(at + 1)};
}

double marked_clear_dust(double q) { return std::fabs(q) < kOnHand ? 0.0 : q; }

}  // namespace

KeyReplay continue_replay(const std::optional<CostMark>& from, const std::vector<MarkedRow>& rows,
                          const std::vector<db::PeriodAnchor>& anchors) {
    KeyReplay out;
    Position p = from ? from->state : Position{};
    std::optional<checkpoints::LedgerWalk> walk = from ? from->walk : checkpoints::LedgerWalk{};
    // The replay up to the mark passed, before each movement, every anchor of
    // a month ending before that movement's date, in list order until the
    // first that does not: the anchors from that first one on are still ahead.
    std::size_t first_ahead = 0;
    if (from)
        while (first_ahead < anchors.size() && anchors[first_ahead].period_end < from->at.row.d) ++first_ahead;
    const std::vector<db::PeriodAnchor> ahead(anchors.begin() + static_cast<std::ptrdiff_t>(first_ahead),
                                              anchors.end());
    AnchorCursor cursor(&ahead);
    for (const auto& r : rows) {
        cursor.pass_before(r.row.d, p);
        auto [q, c] = valuation::apply_movement_cost(p.quantity, p.avg_cost, r.row.t, r.row.q, r.row.unit_cost);
        p = {q, c};
        if (walk) walk->add(r.walked);
    }
    if (!rows.empty()) out.mark = CostMark{rows.back(), p, walk};
    out.has_movements = from.has_value() || !rows.empty();
    cursor.pass_all(p);
    p.quantity = marked_clear_dust(p.quantity);
    out.final = p;
    return out;
}

void replay_keys_from_marks(db::Session& db, const std::vector<db::StockPositionKey>& keys) {
    if (keys.empty()) return;
    const auto [ps, ws, ls] = db::stock_key_columns(keys);
    const std::size_t n = keys.size();
    std::vector<std::optional<CostMark>> marks(n);
    std::vector<std::vector<MarkedRow>> rows(n);
    for (const auto& r : db.query(db::NamedStatement{"cost_replay.marked_read", marked_read_sql()}, ps, ws, ls)) {
        const auto at = static_cast<std::size_t>(r.get<std::int64_t>(0) - 1);
        if (!r.is_null(1) && !marks[at])
            marks[at] = CostMark{{{r.get<std::int64_t>(1), "", 0, 0},
                                  r.get<std::string>(2),
                                  r.get<std::int32_t>(3),
                                  r.get<std::int32_t>(4),
                                  r.get<std::int64_t>(5),
                                  r.get<std::string>(6)},
                                 {r.get<double>(7), r.get<double>(8)},
                                 stored_walk(r, 18)};
        if (r.is_null(17)) continue;  // no movement after the mark
        rows[at].push_back({{r.get<std::int64_t>(9), r.get<std::string>(10), r.get<double>(11), r.get<double>(12)},
                            r.get<std::string>(13),
                            r.get<std::int32_t>(14),
                            r.get<std::int32_t>(15),
                            r.get<std::int64_t>(16),
                            r.get<std::string>(17),
                            r.get<double>(20)});
    }
    std::vector<std::vector<db::PeriodAnchor>> anchors(n);
    for (const auto& r : db.query(kMarkedAnchorsSql, ps, ws, ls))
        anchors[static_cast<std::size_t>(r.get<std::int64_t>(0) - 1)].push_back(
            {db::period_end_epoch(r.get<std::int32_t>(1), r.get<std::int32_t>(2)), r.get<double>(3)});

    std::vector<std::string> ids, ups, uws, uls, gps, gws, gls;
    std::vector<double> uqs, ucs;
    std::vector<std::string> mps, mws, mls, mrefs, mids;
    std::vector<std::int64_t> mdates, mrevs, mins, mcreated;
    std::vector<double> mqs, mcs, mwqs, mwls;
    std::vector<std::int64_t> mhws;
    for (std::size_t i = 0; i < n; ++i) {
        KeyReplay k = continue_replay(marks[i], rows[i], anchors[i]);
        if (!k.has_movements) {
            gps.push_back(ps[i]);
            gws.push_back(ws[i]);
            gls.push_back(ls[i]);
            continue;
        }
        ids.push_back(core::new_ulid());
        ups.push_back(ps[i]);
        uws.push_back(ws[i]);
        uls.push_back(ls[i]);
        uqs.push_back(k.final.quantity);
        ucs.push_back(k.final.avg_cost);
        if (!k.mark) continue;
        mps.push_back(ps[i]);
        mws.push_back(ws[i]);
        mls.push_back(ls[i]);
        mdates.push_back(k.mark->at.row.d);
        mrefs.push_back(k.mark->at.ref_id);
        mrevs.push_back(k.mark->at.reversal);
        mins.push_back(k.mark->at.inbound);
        mcreated.push_back(k.mark->at.created_at);
        mids.push_back(k.mark->at.id);
        mqs.push_back(k.mark->state.quantity);
        mcs.push_back(k.mark->state.avg_cost);
        const auto walk = k.mark->walk.value_or(checkpoints::LedgerWalk{});
        mwqs.push_back(walk.quantity);
        mwls.push_back(walk.low);
        mhws.push_back(k.mark->walk ? 1 : 0);
    }
    if (!gps.empty()) db.exec(kMarkedDeleteSql, gps, gws, gls);
    if (!ids.empty()) db.exec(kMarkedUpsertSql, ids, ups, uws, uls, uqs, ucs);
    if (!mps.empty())
        db.exec(db::NamedStatement{"cost_replay.mark_write", mark_write_sql()}, mps, mws, mls, mdates, mrefs, mrevs,
                mins, mcreated, mids, mqs, mcs, mwqs, mwls, mhws);
}

std::vector<std::optional<checkpoints::LedgerWalk>> walks_from_marks(db::Session& db,
                                                                     const std::vector<db::StockPositionKey>& keys) {
    std::vector<std::optional<checkpoints::LedgerWalk>> out(keys.size());
    if (keys.empty()) return out;
    const auto [ps, ws, ls] = db::stock_key_columns(keys);
    std::vector<bool> started(keys.size(), false);
    for (const auto& r : db.query(db::NamedStatement{"cost_replay.walk_read", walk_read_sql()}, ps, ws, ls)) {
        const auto at = static_cast<std::size_t>(r.get<std::int64_t>(0) - 1);
        if (!started[at]) {
            started[at] = true;
            out[at] = stored_walk(r, 1);
        }
        if (out[at] && !r.is_null(3)) out[at]->add(r.get<double>(3));
    }
    return out;
}

}  // namespace mervane::cost_replay
