#include "engines/cost_replay/marked_replay.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "documents/stock_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "engines/checks/stock_use.hpp"
#include "engines/cost_replay/company_replay.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/ledger_seed.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/seeded_suite.hpp"

namespace mervane::cost_replay {
namespace {

namespace sl = documents::stock_ledger;
using Key = db::StockPositionKey;

class IncrementalCostDb : public test::SeededSuite<IncrementalCostDb> {
protected:
    friend class test::SeededSuite<IncrementalCostDb>;
    static constexpr const char* kSuiteDatabase = "incremental_cost";
    static void seed_suite(db::Tx& tx) { tx.exec_script(test::kLedgerSeedSql); }

    static void set_scope(db::Session& tx, const std::string& scope) {
        tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', $1, 1) ON CONFLICT (key) "
                "DO UPDATE SET value = $1",
                scope);
    }

    // Every key the ledger or the stock table names.
    static std::set<Key> all_keys(db::Session& tx) {
        std::set<Key> keys;
        for (const auto& r : tx.query("SELECT product_id, warehouse_id, COALESCE(lot_serial, '') FROM "
                                      "inventory_movements UNION SELECT product_id, warehouse_id, "
                                      "COALESCE(lot_serial, '') FROM inventory"))
            keys.insert({r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)});
        return keys;
    }

    // The stock row of every key against the whole-ledger replay of that key
    // (company-wide: of its product), exactly: same row presence, same bits.
    static void expect_full_replay_figures(db::Session& tx, bool company, const std::string& step) {
        for (const auto& k : all_keys(tx)) {
            SCOPED_TRACE(step + " " + k.product_id + "/" + k.warehouse_id + "/" + k.lot);
            std::optional<Position> want;
            if (company && k.lot.empty()) {
                CompanyPosition c = company_replay(tx, k.product_id, std::nullopt);
                auto wh = c.warehouse_quantities.find(k.warehouse_id);
                if (wh != c.warehouse_quantities.end()) want = Position{wh->second, c.avg_cost};
            } else {
                std::optional<std::string_view> lot;
                if (!k.lot.empty()) lot = k.lot;
                auto rows = db::ledger_rows(tx, k.product_id, k.warehouse_id, lot, std::nullopt);
                if (!rows.empty()) want = replay_key(rows, db::period_anchors(tx, k.product_id, k.warehouse_id, lot));
            }
            auto got = tx.query_opt("SELECT quantity, avg_cost FROM inventory WHERE product_id = $1 AND "
                                    "warehouse_id = $2 AND COALESCE(lot_serial, '') = $3",
                                    k.product_id, k.warehouse_id, k.lot);
            ASSERT_EQ(got.has_value(), want.has_value());
            if (!want) continue;
            EXPECT_EQ(got->get<double>(0), want->quantity);
            EXPECT_EQ(got->get<double>(1), want->avg_cost);
        }
    }

    // The stock checks' walk of every key from its mark against the walk of
    // its whole ledger, exactly; how many keys had a mark to go on from.
    static std::size_t expect_walks_from_marks(db::Session& tx, const std::string& step) {
        const auto set = all_keys(tx);
        const std::vector<Key> keys(set.begin(), set.end());
        const auto walks = walks_from_marks(tx, keys);
        const auto lows = checks::ledger_lows(tx, keys);
        std::size_t marked = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(step + " " + keys[i].product_id + "/" + keys[i].warehouse_id + "/" + keys[i].lot);
            checkpoints::LedgerWalk whole;
            for (const auto& m : checks::lot_movement_ledger(tx, keys[i])) whole.add(m.quantity);
            EXPECT_EQ(lows.at(keys[i]), whole.low);
            if (!walks[i]) continue;
            ++marked;
            EXPECT_EQ(walks[i]->quantity, whole.quantity);
            EXPECT_EQ(walks[i]->low, whole.low);
        }
        return marked;
    }

    // New unit costs on the rows of one document; the keys they name go into `keys`.
    static void recost_document(db::Tx& tx, std::mt19937& rng, const std::string& type, const std::string& id,
                                sl::Keys& keys) {
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        std::vector<std::pair<Key, double>> costs;
        for (const auto& r : tx.query("SELECT DISTINCT product_id, warehouse_id, COALESCE(lot_serial, '') "
                                      "FROM inventory_movements WHERE ref_type = $1 AND ref_id = $2",
                                      type, id)) {
            Key k{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)};
            costs.emplace_back(k, 5 + pick(500) / 3.0);
            keys.insert(k);
        }
        sl::set_unit_costs(tx, type, id, costs);
    }

    // A month over the history closed with snapshots of some keys, or the
    // newest closed month reopened; which one it was.
    static std::string close_or_reopen_a_month(db::Tx& tx, std::mt19937& rng, std::int64_t today, int step) {
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto open = tx.query_opt("SELECT id FROM period_locks ORDER BY period_year DESC, period_month DESC "
                                 "LIMIT 1");
        if (open && pick(3) == 0) {
            tx.exec("DELETE FROM period_locks WHERE id = $1", open->get<std::string>(0));
            return "reopen";
        } else {
            std::int64_t at = today - 3600 * pick(600);
            auto ym = tx.query_one("SELECT EXTRACT(YEAR FROM t)::INT, EXTRACT(MONTH FROM t)::INT FROM (SELECT "
                                   "(to_timestamp($1) AT TIME ZONE 'UTC') + INTERVAL '7 hours' AS t) x",
                                   at);
            const auto y = ym.get<std::int32_t>(0), m = ym.get<std::int32_t>(1);
            tx.exec("INSERT INTO period_locks (id, period_year, period_month, locked_at) SELECT $3, $1, $2, 1 "
                    "WHERE NOT EXISTS (SELECT 1 FROM period_locks WHERE period_year = $1 AND period_month = $2)",
                    y, m, "pl" + std::to_string(step));
            // A month closed again is snapshotted anew.
            tx.exec("DELETE FROM period_inventory_snapshot WHERE period_year = $1 AND period_month = $2", y, m);
            for (const auto& k : all_keys(tx))
                if (pick(2))
                    tx.exec("INSERT INTO period_inventory_snapshot (id, period_year, period_month, product_id, "
                            "warehouse_id, lot_serial, quantity, avg_cost, created_at) VALUES ($1, $2, $3, $4, "
                            "$5, NULLIF($6, ''), 1, $7, 1)",
                            "ps" + std::to_string(step) + k.product_id + k.warehouse_id + k.lot, y, m, k.product_id,
                            k.warehouse_id, k.lot, 20 + pick(300) / 9.0);
            return "close " + std::to_string(y) + "-" + std::to_string(m);
        }
    }
};

struct RandomDoc {
    std::string type, id;
    std::int64_t date = 0;
};

// Random writes through the stock ledger writer, each followed by the cost
// step, as the document handlers do: forward documents, documents dated in the
// past, several on one second (their order then comes from the document id and
// the creation time), reversal kinds, documents taken back, edited (taken back
// and written anew, also on another date), re-dated and re-costed, months
// closed and reopened over the history, and the cost scope switched. After
// every write the stock rows carry exactly what the full replay gives.
TEST_F(IncrementalCostDb, IncrementalCostEqualsTheFullReplayOnRandomLedgers) {
    const std::vector<std::string> kinds = {
        "purchase", "sale", "adjustment", "transfer", "sale_return", "adjustment_reverse", "disposal_reverse"};
    const std::vector<double> quantities = {1, 2, 7, 0.1, 0.2, 0.3, 1.0 / 3, 2.5, 0.7};
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto tx = pool_->begin();
        bool company = seed % 3 == 0;
        set_scope(tx, company ? "company" : "warehouse");
        std::vector<RandomDoc> docs;
        std::int64_t today = 1'700'000'000, created = 1'700'000'000;
        int serial = 0;
        std::size_t walked_from_marks = 0;
        auto random_key = [&]() -> Key {
            std::string p = "p" + std::to_string(1 + pick(3));
            std::string lot = p == "p3" ? std::vector<std::string>{"", "L1", "L2"}[pick(3)] : "";
            return {p, "w" + std::to_string(1 + pick(3)), lot};
        };
        auto movements_of = [&](const std::string& type) {
            std::vector<sl::Movement> out;
            for (int i = 0, n = 1 + pick(4); i < n; ++i) {
                Key k = random_key();
                double q = quantities[static_cast<std::size_t>(pick(static_cast<int>(quantities.size())))];
                double cost = 10 + pick(1000) / 7.0;
                std::optional<std::string> lot;
                if (!k.lot.empty()) lot = k.lot;
                if (type == "transfer") {
                    std::string to = k.warehouse_id == "w1" ? "w2" : "w1";
                    out.push_back({k.product_id, k.warehouse_id, lot, false, q, cost, std::nullopt});
                    out.push_back({k.product_id, to, lot, true, q, cost, std::nullopt});
                } else {
                    bool in = type == "purchase" || type == "sale_return" ? true : type == "sale" ? false : pick(2);
                    out.push_back({k.product_id, k.warehouse_id, lot, in, q, cost, std::nullopt});
                }
            }
            return out;
        };
        auto next_date = [&]() -> std::int64_t {
            int how = pick(20);
            if (how < 4 && !docs.empty())
                return docs[static_cast<std::size_t>(pick(static_cast<int>(docs.size())))].date;
            if (how < 8) return today - 3600 * (1 + pick(400));  // back-dated
            if (how < 11) return today;                          // the same second as the last
            today += 60 * (1 + pick(600));
            return today;
        };
        auto next_created = [&] { return pick(3) == 0 ? created : ++created; };
        auto post = [&](const RandomDoc& d, sl::Keys& keys) {
            for (const auto& k : sl::post(tx, {d.type, d.id, next_created(), d.date}, movements_of(d.type)))
                keys.insert(k);
        };

        for (int step = 0; step < 150; ++step) {
            int op = pick(100);
            sl::Keys keys;
            std::string what;
            if (op < 55 || docs.empty()) {
                RandomDoc d{kinds[static_cast<std::size_t>(pick(static_cast<int>(kinds.size())))],
                            "d" + std::to_string(pick(1000)) + "-" + std::to_string(++serial), next_date()};
                post(d, keys);
                docs.push_back(d);
                what = "post " + d.id;
            } else if (op < 65) {
                auto at = static_cast<std::size_t>(pick(static_cast<int>(docs.size())));
                keys = sl::reverse(tx, docs[at].type, docs[at].id);
                what = "reverse " + docs[at].id;
                docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(at));
            } else if (op < 80) {
                // Edits fall mostly on the newest documents, as clerks' do.
                int n = static_cast<int>(docs.size());
                auto at = static_cast<std::size_t>(pick(3) ? std::max(0, n - 1 - pick(3)) : pick(n));
                RandomDoc& d = docs[at];
                keys = sl::reverse(tx, d.type, d.id);
                if (pick(4) == 0) d.date = next_date();
                post(d, keys);
                what = "edit " + d.id;
            } else if (op < 86) {
                RandomDoc& d = docs[static_cast<std::size_t>(pick(static_cast<int>(docs.size())))];
                d.date = next_date();
                tx.exec("UPDATE inventory_movements SET doc_date = $3 WHERE ref_type = $1 AND ref_id = $2", d.type,
                        d.id, d.date);
                for (const auto& r : tx.query("SELECT product_id, warehouse_id, COALESCE(lot_serial, '') FROM "
                                              "inventory_movements WHERE ref_type = $1 AND ref_id = $2",
                                              d.type, d.id))
                    keys.insert({r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)});
                what = "re-date " + d.id;
            } else if (op < 92) {
                const RandomDoc& d = docs[static_cast<std::size_t>(pick(static_cast<int>(docs.size())))];
                recost_document(tx, rng, d.type, d.id, keys);
                what = "re-cost " + d.id;
            } else if (op < 97) {
                // A month over the history closed with snapshots of some keys,
                // or the newest closed month reopened; the close then rewrites
                // every key, as the period close does.
                what = close_or_reopen_a_month(tx, rng, today, step);
                for (const auto& k : all_keys(tx)) keys.insert(k);
            } else {
                company = !company;
                set_scope(tx, company ? "company" : "warehouse");
                for (const auto& k : all_keys(tx)) keys.insert(k);
                what = company ? "company-wide" : "per warehouse";
            }
            recompute_stock_costs(tx, keys);
            expect_full_replay_figures(tx, company, "step " + std::to_string(step) + " " + what);
            walked_from_marks += expect_walks_from_marks(tx, "step " + std::to_string(step) + " " + what);
            if (HasFatalFailure()) return;
        }
        // The forward writes went through the marks, not around them.
        EXPECT_GT(tx.query_one("SELECT COUNT(*) FROM stock_cost_marks").get<std::int64_t>(0), 0);
        EXPECT_GT(walked_from_marks, 0U);
    }
}

// The marks a write leaves are the replay after their movement: a mark that
// no longer holds (its movement went, one before it came, a month closed)
// is gone, the marks before the change stay.
TEST_F(IncrementalCostDb, MarksGoWithTheHistoryTheyHold) {
    auto tx = pool_->begin();
    set_scope(tx, "warehouse");
    auto marks = [&] {
        std::vector<std::string> out;
        for (const auto& r : tx.query("SELECT ref_id FROM stock_cost_marks WHERE product_id = 'p1' ORDER BY doc_date, "
                                      "ref_id, reversal, inbound, created_at, movement_id"))
            out.push_back(r.get<std::string>(0));
        return out;
    };
    auto write = [&](const char* id, std::int64_t date, bool in) {
        recompute_stock_costs(tx, sl::post(tx, {"purchase", id, date, date}, {{"p1", "w1", std::nullopt, in, 2, 10}}));
    };
    write("a", 100, true);
    write("b", 200, true);
    write("c", 300, false);
    EXPECT_EQ(marks(), (std::vector<std::string>{"a", "b", "c"}));
    recompute_stock_costs(tx, sl::reverse(tx, "purchase", "c"));
    EXPECT_EQ(marks(), (std::vector<std::string>{"a", "b"}));
    // Back-dated: the mark of b held a history without z; the replay goes on
    // from a and marks b anew.
    write("z", 150, true);
    EXPECT_EQ(marks(), (std::vector<std::string>{"a", "b"}));
    tx.exec("UPDATE inventory_movements SET doc_date = 90 WHERE ref_id = 'z'");
    EXPECT_EQ(marks(), std::vector<std::string>{});
    write("d", 400, true);
    write("e", 500, true);
    write("f", 600, true);
    write("g", 700, true);
    EXPECT_EQ(marks(), (std::vector<std::string>{"d", "e", "f", "g"}));
    tx.exec("INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl', 2020, 1, 1)");
    EXPECT_EQ(marks(), std::vector<std::string>{});
}

// A mark keeps the stock checks' walk of its key up to its movement, and the
// walk goes on from the latest mark over the movements after it. A mark
// stored without a walk (made before marks kept one) gives none, nor do the
// marks continued from it: the check then reads the key another way.
TEST_F(IncrementalCostDb, MarksKeepTheWalkOfTheirKey) {
    auto tx = pool_->begin();
    set_scope(tx, "warehouse");
    const std::vector<Key> key = {{"p1", "w1", ""}};
    auto write = [&](const char* id, std::int64_t date, bool in, double q) {
        recompute_stock_costs(tx, sl::post(tx, {"purchase", id, date, date}, {{"p1", "w1", std::nullopt, in, q, 10}}));
    };
    write("a", 100, true, 2);
    write("b", 200, false, 5);
    write("c", 300, true, 4);
    EXPECT_EQ(walks_from_marks(tx, key)[0], (checkpoints::LedgerWalk{1, -3}));
    // Movements after the latest mark (a write without its cost step yet).
    sl::post(tx, {"purchase", "d", 400, 400}, {{"p1", "w1", std::nullopt, false, 1.5, 10}});
    EXPECT_EQ(walks_from_marks(tx, key)[0], (checkpoints::LedgerWalk{-0.5, -3}));
    // The newest taken back: the walk goes on from the mark before it.
    recompute_stock_costs(tx, sl::reverse(tx, "purchase", "c"));
    EXPECT_EQ(walks_from_marks(tx, key)[0], (checkpoints::LedgerWalk{-4.5, -4.5}));
    EXPECT_EQ(walks_from_marks(tx, {{"p1", "w2", ""}})[0], std::nullopt);

    tx.exec("UPDATE stock_cost_marks SET walk_qty = NULL, walk_low = NULL");
    EXPECT_EQ(walks_from_marks(tx, key)[0], std::nullopt);
    write("e", 500, true, 1);
    EXPECT_EQ(walks_from_marks(tx, key)[0], std::nullopt);
    EXPECT_EQ(checks::ledger_lows(tx, key).at(key[0]), -4.5);
}

}  // namespace
}  // namespace mervane::cost_replay
