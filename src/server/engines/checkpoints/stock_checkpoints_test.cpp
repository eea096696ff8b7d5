// Month checkpoints of the stock replay: a ledger read from checkpoints plus
// the rows after them gives what the whole ledger gives, for every range,
// both cost scopes, with closed months anchoring the averages on the way.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/inventory_ledger.hpp"
#include "engines/cost_replay/position_replay.hpp"
#include "engines/valuation/stock_valuation.hpp"
#include "engines/valuation/valuation_ledger.hpp"
#include "tests/support/random_shop_ledger.hpp"

namespace mervane::checkpoints {
namespace {

// Builds random shops from fixed seeds and replays each one twice per case: once from every
// movement up to a cutoff, once with an opening set, a closing set, both or neither handed over as
// a ledger start. The sets are cut from the full ledger itself, so that ledger must be built first
// and in the same cost scope. Both ledgers then go through the same valuation calls, and the
// helpers compare summaries, closing positions and newly made checkpoints. Exact ids and small
// numeric tolerances decide whether the two replays agree.
constexpr std::int64_t kSpreadBase = 1'700'000'000;
// As a cutoff it lets every movement through, since no date can exceed it. The test also compares
// against it to swap in a finite date where one is needed.
constexpr std::int64_t kSpreadNever = std::numeric_limits<std::int64_t>::max();

// A random shop spread over about a year and a half (one document every five
// days), with a few closed months anchoring some keys.
struct CpSpreadShop {
    test::RandomShop shop;
    // Keyed by product, warehouse and lot. Each list holds month end and cost pairs in ascending
    // date order, because the months are added in that order.
    db::AllPeriodAnchors anchors;
    // Latest movement date after stretching; it bounds the random dates the test draws.
    std::int64_t last = 0;
};

CpSpreadShop cp_spread_shop(std::uint32_t seed) {
    CpSpreadShop s{test::random_shop(seed, 110), {}, 0};
    for (auto& m : s.shop.movements) {
        // Scaling the distance from the base keeps the order of movements and any equal dates. A
        // movement 3600 seconds after the base lands 432000 seconds after it, which is five days.
        m.date = kSpreadBase + (m.date - kSpreadBase) * 120;
        s.last = std::max(s.last, m.date);
    }
    // A generator of its own, seeded from the shop's seed, so a failing seed gives the same
    // anchors again.
    std::mt19937 rng(seed * 7 + 1);
    for (int month : {12, 14, 17}) {
        // Months count on from January 2023: 12 gives December 2023, 14 gives 2023 + 13 / 12 =
        // 2024 and 13 % 12 + 1 = 2, February, and 17 gives May 2024.
        const std::int64_t end = db::period_end_epoch(2023 + (month - 1) / 12, (month - 1) % 12 + 1);
        // About two keys in three get an anchor for each month, at a cost from 40 to 129, so some
        // keys have gaps between anchors or none.
        for (const auto& [key, position] : s.shop.positions)
            if (rng() % 3 != 0)
                s.anchors[{key.product_id, key.warehouse_id, key.lot}].push_back(
                    {end, 40.0 + static_cast<double>(rng() % 90)});
    }
    return s;
}

// The shop's movements read up to `cutoff`, in replay order.
std::vector<valuation::ValuationLedgerRow> cp_arrived_rows(valuation::ValuationLedger& ledger,
                                                           const test::RandomShop& shop, std::int64_t cutoff) {
    std::vector<valuation::ValuationLedgerRow> out;
    std::int64_t seq = 0;
    for (const auto& m : shop.movements) {
        // The cutoff is inclusive: a movement dated exactly on it is kept.
        if (m.date > cutoff) continue;
        valuation::ValuationLedgerRow r;
        // Interned ids belong to the ledger passed in, so the rows may only be placed into that
        // same ledger.
        r.product = ledger.intern(m.product_id);
        r.warehouse = ledger.intern(m.warehouse_id);
        r.lot = ledger.intern(m.lot);
        r.doc_date = m.date;
        // Counts kept movements only. Two ledgers built with the same cutoff therefore number
        // their rows alike, and ties on date break the same way.
        r.seq = ++seq;
        r.quantity = m.quantity;
        r.unit_cost = m.true_cost;
        r.is_in = m.type == "in";
        r.is_transfer = m.ref_type == "transfer";
        out.push_back(r);
    }
    return out;
}

// Every row up to the cutoff is handed over whatever the start says; taking account of the
// checkpoints is left to place_ledger_rows. An empty start gives the full replay.
valuation::ValuationLedger cp_ledger_of(const CpSpreadShop& s, std::int64_t cutoff,
                                        const valuation::LedgerStart& start) {
    valuation::ValuationLedger ledger;
    auto rows = cp_arrived_rows(ledger, s.shop, cutoff);
    place_ledger_rows(ledger, std::move(rows), s.anchors, cutoff, start);
    return ledger;
}

void cp_expect_same_summaries(const std::vector<valuation::StockPeriodSummary>& got,
                              const std::vector<valuation::StockPeriodSummary>& want, const std::string& what) {
    // Stops this helper before the loop could index past the shorter list; the calling test
    // carries on. Rows are paired by index, so the order of the summaries is checked too.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& g = got[i];
        const auto& w = want[i];
        SCOPED_TRACE(what + " " + w.product_id + "/" + w.warehouse_id);
        EXPECT_EQ(g.product_id, w.product_id);
        EXPECT_EQ(g.warehouse_id, w.warehouse_id);
        for (auto [a, b] : {std::pair{g.opening_qty, w.opening_qty},
                            {g.in_qty, w.in_qty},
                            {g.out_qty, w.out_qty},
                            {g.closing_qty, w.closing_qty}})
            EXPECT_NEAR(a, b, 1e-9);
        for (auto [a, b] : {std::pair{g.opening_value, w.opening_value},
                            {g.in_value, w.in_value},
                            {g.out_value, w.out_value},
                            {g.closing_value, w.closing_value}})
            EXPECT_NEAR(a, b, 1e-6);
    }
}

// Takes both lists by value so that sorting them leaves the caller's untouched, and so that the
// order in which checkpoints come out doesn't matter.
void cp_expect_same_checkpoints(std::vector<valuation::StockCheckpoint> got,
                                std::vector<valuation::StockCheckpoint> want, const std::string& what) {
    auto by_key = [](const valuation::StockCheckpoint& a, const valuation::StockCheckpoint& b) {
        return std::tie(a.product_id, a.warehouse_id, a.lot) < std::tie(b.product_id, b.warehouse_id, b.lot);
    };
    std::sort(got.begin(), got.end(), by_key);
    std::sort(want.begin(), want.end(), by_key);
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(what + " " + want[i].product_id + "/" + want[i].warehouse_id + "/" + want[i].lot);
        EXPECT_EQ(got[i].product_id, want[i].product_id);
        EXPECT_EQ(got[i].warehouse_id, want[i].warehouse_id);
        EXPECT_EQ(got[i].lot, want[i].lot);
        EXPECT_NEAR(got[i].quantity, want[i].quantity, 1e-9);
        // With no stock left, an average cost has nothing to value, so the two replays need not
        // agree on it.
        if (std::fabs(want[i].quantity) > 1e-9) {
            EXPECT_NEAR(got[i].avg_cost, want[i].avg_cost, 1e-6);
        }
        EXPECT_NEAR(got[i].company_qty, want[i].company_qty, 1e-9);
        EXPECT_NEAR(got[i].in_qty, want[i].in_qty, 1e-9);
        EXPECT_NEAR(got[i].in_value, want[i].in_value, 1e-6);
        EXPECT_NEAR(got[i].out_qty, want[i].out_qty, 1e-9);
    }
}

TEST(StockCheckpoints, CheckpointsPlusTheTailReplayLikeTheWholeLedger) {
    for (std::uint32_t seed : {3u, 17u, 29u, 64u}) {
        const CpSpreadShop s = cp_spread_shop(seed);
        std::mt19937 rng(seed);
        // Both ends are included: 10 and 12 give modulus 3 and a result of 10, 11 or 12. It needs
        // lo <= hi, as hi = lo - 1 would make the modulus zero.
        auto some_time = [&](std::int64_t lo, std::int64_t hi) {
            return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
        };
        for (int round = 0; round < 12; ++round) {
            // The end may fall up to 40 days after the last movement, so ranges with a quiet tail
            // are covered.
            std::int64_t from = some_time(kSpreadBase, s.last), to = some_time(kSpreadBase, s.last + 86400 * 40);
            if (from > to) std::swap(from, to);
            if (round == 0) from = 0;  // the whole range: nothing before it
            if (round == 1) to = kSpreadNever;
            for (bool company : {false, true}) {
                const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round) +
                                         (company ? " company" : " warehouse");
                const valuation::ValuationLedger full = cp_ledger_of(s, to, {});
                valuation::LedgerStart start;
                start.from = from;
                // Rounds 2, 5, 8 and 11 go without an opening set, and so does round 0, whose
                // start is 0. The set is dated at most from - 1, so it never covers a movement
                // inside the range.
                if (round % 3 != 2 && from > kSpreadBase) {
                    const std::int64_t at = some_time(kSpreadBase - 86400, from - 1);
                    start.opening = valuation::LedgerCheckpoints{at, checkpoints_from_ledger(full, at, company)};
                }
                const std::int64_t closing_lo = std::max(from, start.opening ? start.opening->at : from);
                // Rounds 3, 7 and 11 have no closing set, which leaves round 11 with neither. The
                // cap a day after the last movement keeps the draw finite when the range has no
                // end, and the strict comparison keeps it from being empty.
                if (round % 4 != 3 && closing_lo < std::min(to, s.last + 86400)) {
                    const std::int64_t at = some_time(closing_lo, std::min(to, s.last + 86400));
                    start.closing = valuation::LedgerCheckpoints{at, checkpoints_from_ledger(full, at, company)};
                }
                // A back-dated change took a product out of a set: it is
                // replayed from its first row, its rows in the other set
                // left aside.
                auto make_stale = [&](std::optional<valuation::LedgerCheckpoints>& set) {
                    if (!set || set->rows.empty()) return;
                    // Copied, not referenced, because the erase below removes the very row it
                    // comes from. The product goes from the set in every warehouse and lot.
                    const std::string product = set->rows[rng() % set->rows.size()].product_id;
                    std::erase_if(set->rows,
                                  [&](const valuation::StockCheckpoint& c) { return c.product_id == product; });
                    set->stale.push_back(product);
                };
                // Odd rounds thin the opening set and rounds 1, 4, 7 and 10 the closing one, where
                // the set exists. Round 1 can do both, with products drawn separately.
                if (round % 2 == 1) make_stale(start.opening);
                if (round % 3 == 1) make_stale(start.closing);
                const valuation::ValuationLedger tail = cp_ledger_of(s, to, start);
                // Allows at most one extra row per checkpoint: with 100 full rows and 5
                // checkpoints, 105 passes and 106 fails.
                EXPECT_LT(tail.rows.size(), full.rows.size() + tail.checkpoints.size() + 1) << what;
                cp_expect_same_summaries(value_stock_from_ledger(tail, from, to, company),
                                         value_stock_from_ledger(full, from, to, company), what);
                // What the close takes: the positions at the end.
                if (company) {
                    auto a = company_closing_positions(tail), b = company_closing_positions(full);
                    ASSERT_EQ(a.size(), b.size()) << what;
                    for (std::size_t i = 0; i < a.size(); ++i) {
                        EXPECT_EQ(a[i].product_id + a[i].warehouse_id + a[i].lot,
                                  b[i].product_id + b[i].warehouse_id + b[i].lot)
                            << what;
                        EXPECT_NEAR(a[i].quantity, b[i].quantity, 1e-9) << what;
                        if (std::fabs(b[i].quantity) > 1e-9) {
                            EXPECT_NEAR(a[i].avg_cost, b[i].avg_cost, 1e-6) << what;
                        }
                    }
                } else {
                    auto a = closing_positions_from_ledger(tail), b = closing_positions_from_ledger(full);
                    ASSERT_EQ(a.size(), b.size()) << what;
                    for (std::size_t i = 0; i < a.size(); ++i) {
                        EXPECT_EQ(a[i].product_id + a[i].warehouse_id + a[i].lot,
                                  b[i].product_id + b[i].warehouse_id + b[i].lot)
                            << what;
                        EXPECT_NEAR(a[i].quantity, b[i].quantity, 1e-9) << what;
                        if (std::fabs(b[i].quantity) > 1e-9) {
                            EXPECT_NEAR(a[i].avg_cost, b[i].avg_cost, 1e-6) << what;
                        }
                    }
                }
                // A later checkpoint made from the checkpointed ledger is the one
                // the whole ledger gives.
                const std::int64_t later = to == kSpreadNever ? s.last : to;
                cp_expect_same_checkpoints(checkpoints_from_ledger(tail, later, company),
                                           checkpoints_from_ledger(full, later, company), what + " later");
            }
        }
    }
}

}  // namespace
}  // namespace mervane::checkpoints
