// Price hold and quantity links of deposits recorded before deposits held
// them, and the hold-days setting they use.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "migrations/deposit_migrations.hpp"
#include "migrations/step_forms.hpp"
#include "money/deposits/deposit_rules.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::migrations {
namespace {

// Checks the deposits module's reading of the setting. The steps keep a separate copy,
// price_hold_days, in an unnamed namespace, so a test reaches that one through
// repair_legacy_deposits, as the next test does.
TEST(DepositHoldDays, ReadFromTheStoredText) {
    // The two ends behave differently: a number below 1 falls back to 60, while one above 3650 is
    // cut to 3650. The long run of nines must therefore give 3650, so overflow may not be treated
    // as unreadable text.
    const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
        {std::nullopt, 60}, {"30", 30}, {" 45 ", 45}, {"+7", 7},      {"0", 60},      {"-5", 60},
        {"abc", 60},        {"", 60},   {"1.5", 60},  {"3650", 3650}, {"5000", 3650}, {"99999999999999999999999", 3650},
    };
    for (const auto& [stored, days] : cases) {
        SCOPED_TRACE(stored.value_or("<missing>"));
        EXPECT_EQ(deposits::price_hold_days_from(stored ? std::optional<std::string_view>(*stored) : std::nullopt),
                  days);
    }
}

// Units decide the results below: 'lon' is the base unit with factor 1, 'thùng' holds 12 of them,
// and 'lốc' has factor 0, which deposit_unit_factor turns into no factor. The second customer is
// there for a sale that must not use the first one's deposit.
void base_fixture(db::Conn& conn) {
    conn.exec_script(
        "INSERT INTO customers(id, code, name, created_at, updated_at) VALUES "
        "('t_c1', 'T-KH1', 'Khách 1', 1, 1), ('t_c2', 'T-KH2', 'Khách 2', 1, 1);"
        "INSERT INTO warehouses(id, code, name, created_at, updated_at) VALUES ('t_w1', 'T-KHO1', 'Kho', 1, 1);"
        "INSERT INTO products(id, code, name, unit, created_at, updated_at) VALUES "
        "('t_p1', 'T-SP1', 'Bia', 'lon', 1, 1);"
        "INSERT INTO product_units(id, product_id, unit_name, conversion_factor) VALUES "
        "('t_u1', 't_p1', 'thùng', 12), ('t_u2', 't_p1', 'lốc', 0);");
}

// Three deposits cover the update's branches: a date in the future wins over the clock, a date
// long past loses to it, and a hold already set is skipped by the IS NULL condition. The
// connection stays borrowed while repair_legacy_deposits acquires others, so the pool needs at
// least two.
TEST(DepositLegacyRepair, PriceHoldFromTheLaterOfDepositDateAndNow) {
    auto pool = test::fresh_database("deposit_hold");
    auto conn = pool->acquire();
    base_fixture(conn);
    const std::int64_t future = unix_now() + 10 * 86400;
    conn.exec("INSERT INTO deposits(id, deposit_no, deposit_date, entity_id, created_at, price_hold_until) VALUES "
              "('t_d_future', 'T-DC1', $1, 't_c1', 1, NULL), ('t_d_past', 'T-DC2', 1000, 't_c1', 1, NULL), "
              "('t_d_set', 'T-DC3', 1000, 't_c1', 1, 42)",
              future);
    // 5000 is above the limit, so the step's own price_hold_days must cut it to the 3650 used in
    // the sums below. The upsert works whether or not the key is already there.
    conn.exec("INSERT INTO app_config(key, value, updated_at) VALUES ('deposit_price_hold_days', '5000', 1) "
              "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value");
    // The step takes the time from the database server, so the exact second is unknown; reading
    // the clock on both sides of the run gives the bounds for t_d_past.
    const std::int64_t before = unix_now();
    repair_legacy_deposits(*pool);
    const std::int64_t after = unix_now();
    auto hold = [&](const char* id) {
        return conn.query_one("SELECT price_hold_until FROM deposits WHERE id = $1", id).get<std::int64_t>(0);
    };
    EXPECT_EQ(hold("t_d_future"), future + 3650 * 86400);
    EXPECT_GE(hold("t_d_past"), before + 3650 * 86400);
    EXPECT_LE(hold("t_d_past"), after + 1 + 3650 * 86400);  // the server rounds its clock to whole seconds
    EXPECT_EQ(hold("t_d_set"), 42);
}

struct Item {
    const char* id;
    double quantity;
    double unit_price;
    const char* unit;  // nullptr: none
};
// Inserted with direction 'received', the one direction customer_deposit_items selects. `date`
// decides which deposit is served first, `created_at` which sales are late enough to count.
struct Deposit {
    const char* id;
    const char* customer;
    std::int64_t date;
    std::int64_t created_at;
    std::vector<Item> items;
};
// Gets a sale order of its own, named so_ plus the line's id. `created_at` is compared with the
// deposit's `created_at`, while `order_date` sorts the candidates.
struct Line {
    const char* id;
    const char* customer;
    double quantity;
    const char* unit;
    double unit_price;
    std::int64_t order_date;
    std::int64_t created_at;
    const char* linked_item;  // already linked before the run, or nullptr
    double linked_qty;
};
struct Link {
    const char* line;
    const char* item;  // "" when the line stays unlinked
    // In the product's base unit, not in the line's unit.
    double base_qty;
};
struct LinkCase {
    const char* name;
    std::vector<Deposit> deposits;
    std::vector<Line> lines;
    std::vector<Link> expected;
};

TEST(DepositLegacyRepair, OldSaleLinesAreLinkedToTheDepositsTheyUsed) {
    // In the first case 100000 / 12 = 8333.33 is the expected piece price: 8333.5 lies within 0.5
    // of it and takes 30 of the 120 pieces, 9000 does not. In the second, l1 takes 6 of 10 and l2
    // gets min(4, 7) = 4, though l2 is inserted first. With 8 already used, 10 - 8 leaves 2 for
    // l1. In the last, i1 takes 5 of the 8; the line then has a deposit_item_id, so i2 is not
    // offered it and the other 3 stay uncovered.
    const LinkCase cases[] = {
        {"box price converted to pieces; a line at another price is not a deposit line",
         {{"d1", "t_c1", 100, 100, {{"i1", 10, 100000, "thùng"}}}},
         {{"l1", "t_c1", 30, "lon", 8333.5, 200, 200, nullptr, 0},
          {"l2", "t_c1", 30, "lon", 9000, 300, 300, nullptr, 0}},
         {{"l1", "i1", 30}, {"l2", "", 0}}},
        {"the earlier line takes its full quantity, the later one what remains",
         {{"d1", "t_c1", 100, 100, {{"i1", 10, 5000, nullptr}}}},
         {{"l2", "t_c1", 7, "lon", 5000, 300, 300, nullptr, 0}, {"l1", "t_c1", 6, " lon ", 5000, 200, 200, nullptr, 0}},
         {{"l1", "i1", 6}, {"l2", "i1", 4}}},
        {"an item without unit does not match a line sold in boxes",
         {{"d1", "t_c1", 100, 100, {{"i1", 10, 100000, nullptr}}}},
         {{"l1", "t_c1", 1, "thùng", 100000, 200, 200, nullptr, 0}},
         {{"l1", "", 0}}},
        {"lines before the deposit, of another customer, or in a unit without factor stay unlinked",
         {{"d1", "t_c1", 100, 100, {{"i1", 10, 5000, nullptr}}}},
         {{"l1", "t_c1", 2, "lon", 5000, 50, 50, nullptr, 0},
          {"l2", "t_c2", 2, "lon", 5000, 200, 200, nullptr, 0},
          {"l3", "t_c1", 1, "lốc", 5000, 200, 200, nullptr, 0}},
         {{"l1", "", 0}, {"l2", "", 0}, {"l3", "", 0}}},
        {"quantity already used counts against the deposit",
         {{"d1", "t_c1", 100, 100, {{"i1", 10, 5000, "lon"}}}},
         {{"l0", "t_c1", 8, "lon", 5000, 150, 150, "i1", 8}, {"l1", "t_c1", 5, "lon", 5000, 200, 200, nullptr, 0}},
         {{"l0", "i1", 8}, {"l1", "i1", 2}}},
        {"older deposits are consumed first; a line links to one item only",
         {{"d2", "t_c1", 120, 120, {{"i2", 5, 5000, nullptr}}}, {"d1", "t_c1", 100, 100, {{"i1", 5, 5000, nullptr}}}},
         {{"l1", "t_c1", 8, "lon", 5000, 200, 200, nullptr, 0}},
         {{"l1", "i1", 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = test::fresh_database("deposit_links");
        auto conn = pool->acquire();
        base_fixture(conn);
        for (const auto& d : c.deposits) {
            conn.exec("INSERT INTO deposits(id, deposit_no, deposit_date, direction, entity_id, created_at) "
                      "VALUES ($1, $2, $3, 'received', $4, $5)",
                      d.id, std::string("T-DC") + d.id, d.date, d.customer, d.created_at);
            for (const auto& i : d.items)
                conn.exec("INSERT INTO deposit_items(id, deposit_id, product_id, quantity, unit_price, amount, unit) "
                          "VALUES ($1, $2, 't_p1', $3, $4, 0, $5)",
                          i.id, d.id, i.quantity, i.unit_price, i.unit);
        }
        for (const auto& l : c.lines) {
            conn.exec("INSERT INTO sale_orders(id, order_no, order_date, customer_id, warehouse_id, created_at, "
                      "updated_at) VALUES ($1, $1, $2, $3, 't_w1', $4, $4)",
                      std::string("so_") + l.id, l.order_date, l.customer, l.created_at);
            conn.exec("INSERT INTO sale_order_items(id, sale_order_id, product_id, unit, quantity, unit_price, "
                      "line_total, deposit_item_id, deposit_base_qty) VALUES ($1, $2, 't_p1', $3, $4, $5, 0, $6, $7)",
                      l.id, std::string("so_") + l.id, l.unit, l.quantity, l.unit_price, l.linked_item, l.linked_qty);
        }
        // With the marker in place repair_legacy_deposits returns before linking, so it has to go
        // before the run under test.
        conn.exec("DELETE FROM app_config WHERE key = 'mig_deposit_qty_v1'");
        repair_legacy_deposits(*pool);
        for (const auto& e : c.expected) {
            SCOPED_TRACE(e.line);
            // An unlinked line has a null deposit_item_id, read here as the empty text that Link
            // uses.
            auto row = conn.query_one("SELECT COALESCE(deposit_item_id, ''), deposit_base_qty FROM sale_order_items "
                                      "WHERE id = $1",
                                      e.line);
            EXPECT_EQ(row.get<std::string>(0), e.item);
            EXPECT_DOUBLE_EQ(row.get<double>(1), e.base_qty);
        }
        EXPECT_EQ(conn.query_one("SELECT value FROM app_config WHERE key = 'mig_deposit_qty_v1'").get<std::string>(0),
                  "1");

        // Marker present: a new matching line is not linked any more.
        conn.exec("UPDATE sale_order_items SET deposit_item_id = NULL, deposit_base_qty = 0");
        repair_legacy_deposits(*pool);
        EXPECT_EQ(conn.query_one("SELECT COUNT(*) FROM sale_order_items WHERE deposit_item_id IS NOT NULL")
                      .get<std::int64_t>(0),
                  0);
    }
}

}  // namespace
}  // namespace mervane::migrations
