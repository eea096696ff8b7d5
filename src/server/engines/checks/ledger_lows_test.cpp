// The stock-cover check's lowest balances read from an on-hand month set and
// the movements after it answer as the walk of each key's whole history, bit
// for bit, on random ledgers: fractional quantities whose sums depend on the
// order, same-day movements ordered by document, direction and entry, keys
// that go below zero, sets chained from an earlier set, a set a back-dated
// movement took a product out of, and that set filled in again.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/checks/stock_use.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::checks {
namespace {

constexpr std::int64_t kLowsJan1 = 1'704'042'000;  // 2024-01-01 00:00 at UTC+7
constexpr std::int64_t kLowsDay = 86'400;

const std::vector<LotKey> kLowsKeys = {
    {"p1", "w1", ""}, {"p1", "w1", "L1"}, {"p2", "w1", ""}, {"p1", "w2", ""}, {"p2", "w2", "L2"}};

// About five months of movements on the keys, half of them outbound, many
// on one day: quantities such that adding them in another order gives
// another double.
void lows_write_ledger(db::Session& c, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const double quantities[] = {0.1, 0.2, 0.3, 1.0 / 3, 7.25, 1e6 + 0.1, 2.675, 1e-7};
    const char* refs[] = {"", "r1", "r2", "r3"};
    for (int i = 0; i < 160; ++i) {
        const auto& key = kLowsKeys[rng() % kLowsKeys.size()];
        const std::int64_t date =
            kLowsJan1 + static_cast<std::int64_t>(rng() % 150) * kLowsDay + static_cast<std::int64_t>(rng() % 3) * 3600;
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity,"
               " unit_cost, ref_type, ref_id, created_at, doc_date) VALUES ($1, $2, $3, NULLIF($4, ''), $5, $6, 1000,"
               " 'purchase', NULLIF($7, ''), $8, $9)",
               "m" + std::to_string(seed) + "_" + std::to_string(i), key.product_id, key.warehouse_id, key.lot,
               std::string(rng() % 2 ? "in" : "out"), quantities[rng() % std::size(quantities)],
               std::string(refs[rng() % std::size(refs)]), date - static_cast<std::int64_t>(rng() % 2), date);
    }
}

// Every key's low as the check reads it against the walk of its whole history.
void lows_expect_as_whole_history(db::Pool& pool, const std::string& when) {
    SCOPED_TRACE(when);
    auto c = pool.acquire();
    const auto lows = ledger_lows(c, kLowsKeys);
    for (const auto& key : kLowsKeys) {
        SCOPED_TRACE(key.product_id + "/" + key.warehouse_id + "/" + key.lot);
        EXPECT_EQ(lows.at(key), ledger_low(lot_movement_ledger(c, key)));
    }
}

// How many keys the check reads from a set rather than whole.
std::size_t lows_keys_from_sets(db::Pool& pool) {
    auto c = pool.acquire();
    std::size_t n = 0;
    for (const auto& s : checkpoints::ledger_walk_starts(c, kLowsKeys)) n += s.has_value();
    return n;
}

void lows_make_sets(db::Pool& pool, std::int64_t now) {
    for (const char* w : {"w1", "w2"}) checkpoints::load_on_hand_balances(pool, w, now, now);
}

TEST(LedgerLows, SetAndTailAnswerAsTheWholeHistory) {
    auto pool = test::fresh_database("ledger_lows");
    pool->acquire().exec_script(
        "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'SP1', 'Gạo', 1, 1), "
        "('p2', 'SP2', 'Muối', 1, 1);"
        "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho 1', 1, 1), "
        "('w2', 'K2', 'Kho 2', 1, 1);");
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        pool->acquire().exec_script("DELETE FROM stock_checkpoints; DELETE FROM stock_checkpoint_months;"
                                    " DELETE FROM inventory_movements;");
        {
            auto c = pool->acquire();
            lows_write_ledger(c, seed);
        }
        lows_expect_as_whole_history(*pool, "no set");
        ASSERT_EQ(lows_keys_from_sets(*pool), 0U);

        // The first set from every row, the next one from the first's walks.
        lows_make_sets(*pool, kLowsJan1 + 40 * kLowsDay);
        lows_make_sets(*pool, kLowsJan1 + 100 * kLowsDay);
        ASSERT_EQ(lows_keys_from_sets(*pool), kLowsKeys.size());
        lows_expect_as_whole_history(*pool, "sets");

        // A back-dated movement takes its product's walks out of the sets of
        // every warehouse; the other product's stay and still answer.
        pool->acquire().exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity,"
                             " unit_cost, ref_type, created_at, doc_date) VALUES ('late', 'p1', 'w1', 'out', 0.7,"
                             " 1000, 'purchase', $1, $1)",
                             kLowsJan1 + 10 * kLowsDay);
        EXPECT_EQ(lows_keys_from_sets(*pool), 2U);
        lows_expect_as_whole_history(*pool, "back-dated");

        // A report fills the product in again, walks and all.
        lows_make_sets(*pool, kLowsJan1 + 100 * kLowsDay);
        ASSERT_EQ(lows_keys_from_sets(*pool), kLowsKeys.size());
        lows_expect_as_whole_history(*pool, "filled in");
    }
}

}  // namespace
}  // namespace mervane::checks
