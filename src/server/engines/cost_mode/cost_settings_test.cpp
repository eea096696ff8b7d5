/*
 * Pins down how cost settings are read and how the unit cost of outbound stock follows from them.
 * The first test needs no database; the others share one fresh database whose products and
 * warehouses are committed once, while each test writes its settings and inventory in a
 * transaction that it never commits. The expectations rely on that: a row or setting left over
 * from one case would change the figures of the next. The last test holds the many-key call to the
 * single-key one, so the two must change together.
 */
#include "platform/shop_settings/cost_settings.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/cost_mode/on_hand_cost.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::cost_mode {
namespace {

// Both parsers trim the ends, no-break space included, and then match the exact lower-case word.
// So "Company" and "compan y" stay per warehouse, and a method text that is neither monthly nor
// specific, such as "fifo" or an empty one, means Moving.
TEST(CostSettings, ScopeAndMethodTexts) {
    struct Scope {
        const char* text;
        bool company;
    } scopes[] = {{"", false},         {"warehouse", false}, {"Company", false},      {"company", true},
                  {" company ", true}, {"company\n", true},  {"\u00a0company", true}, {"compan y", false}};
    for (const auto& s : scopes)
        EXPECT_EQ(shop_settings::is_company_scope_text(s.text), s.company) << '"' << s.text << '"';
    struct Method {
        const char* text;
        shop_settings::CostMethod method;
    } methods[] = {
        {"monthly", shop_settings::CostMethod::Monthly},   {"  monthly\t", shop_settings::CostMethod::Monthly},
        {"specific", shop_settings::CostMethod::Specific}, {"average", shop_settings::CostMethod::Moving},
        {"moving", shop_settings::CostMethod::Moving},     {"Monthly", shop_settings::CostMethod::Moving},
        {"", shop_settings::CostMethod::Moving},           {"fifo", shop_settings::CostMethod::Moving}};
    for (const auto& m : methods) EXPECT_EQ(shop_settings::parse_cost_method(m.text), m.method) << '"' << m.text << '"';
}

// Products and warehouses are committed for the whole suite, so a test may use warehouses a, b and
// c and product p without inserting them.
class CostModeDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("cost_mode");
        auto tx = pool_->begin();
        tx.exec_script("INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p', 'P', 'P', 1, 1);"
                       "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('a', 'A', 'A', 1, 1), "
                       "('b', 'B', 'B', 1, 1), ('c', 'C', 'C', 1, 1);");
        tx.commit();
    }
    static void TearDownTestSuite() { pool_.reset(); }
    // Writes on the caller's transaction and leaves the commit to it. The upsert lets a test set
    // the scope whether or not the row already exists.
    static void set_scope(db::Tx& tx, const char* scope) {
        tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', $1, 1) ON CONFLICT (key) DO "
                "UPDATE SET value = $1",
                scope);
    }
    static std::shared_ptr<db::Pool> pool_;
};
std::shared_ptr<db::Pool> CostModeDb::pool_;

TEST_F(CostModeDb, SettingsReadOnTheCallersTransaction) {
    auto tx = pool_->begin();
    // Starts from no rows at all, so the two checks below see the defaults and not a stored value.
    tx.exec("DELETE FROM app_config WHERE key IN ('cost_scope', 'cost_method')");
    EXPECT_EQ(shop_settings::configured_cost_scope(tx), shop_settings::CostScope::Warehouse);
    EXPECT_EQ(shop_settings::configured_cost_method(tx), shop_settings::CostMethod::Moving);
    // The padded text is stored as it is: stored_text must return the blanks, while
    // configured_cost_scope must still read it as company. Trimming therefore belongs to the
    // reading side.
    set_scope(tx, " company ");
    tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('cost_method', 'specific', 1)");
    EXPECT_EQ(shop_settings::stored_text(tx, shop_settings::Text::cost_scope), std::optional<std::string>(" company "));
    EXPECT_EQ(shop_settings::configured_cost_scope(tx), shop_settings::CostScope::Company)
        << "uncommitted value of the same transaction";
    EXPECT_EQ(shop_settings::configured_cost_method(tx), shop_settings::CostMethod::Specific);
    // With the table gone under its name both reads fail, and the readers must answer with their
    // defaults instead of throwing. The rename is undone with the uncommitted transaction, which
    // the other tests need because set_scope writes to app_config.
    tx.exec("ALTER TABLE app_config RENAME TO app_config_gone");
    EXPECT_EQ(shop_settings::configured_cost_scope(tx), shop_settings::CostScope::Warehouse)
        << "a failed read is the default";
    EXPECT_EQ(shop_settings::configured_cost_method(tx), shop_settings::CostMethod::Moving);
}

TEST_F(CostModeDb, OnHandAverageCost) {
    struct Row {
        const char* warehouse;
        const char* lot;  // nullptr: no lot
        double quantity, cost;
    };
    // The rows are the whole inventory of the case; warehouse and lot below them are the key asked
    // for. The plain average over L and M is (5*100 + 15*200) / 20 = 175, and the fallback for the
    // unknown lot X is (10*100 + 30*120) / 40 = 115. The short lot has no positive quantity to
    // weigh, so its stored cost of 80 stands.
    struct Case {
        const char* name;
        bool company;
        std::vector<Row> rows;
        const char* warehouse;
        std::optional<std::string_view> lot;
        double want;
    } cases[] = {
        {"the lot's own cost", false, {{"a", "L", 5, 100}, {"a", "M", 15, 200}}, "a", "L", 100},
        {"trimmed lot", false, {{"a", "L", 5, 100}, {"a", "M", 15, 200}}, "a", " L ", 100},
        {"no lot: every row of the warehouse",
         false,
         {{"a", "L", 5, 100}, {"a", "M", 15, 200}},
         "a",
         std::nullopt,
         175},
        {"a short lot keeps its last cost", false, {{"a", "L", -3, 80}}, "a", "L", 80},
        {"a lot without a row falls to the scope",
         false,
         {{"a", nullptr, 10, 100}, {"a", "M", 30, 120}},
         "a",
         "X",
         115},
        {"a blank lot is no lot", false, {{"a", nullptr, 10, 100}, {"a", "M", 30, 120}}, "a", "   ", 115},
        {"no row in the warehouse", false, {{"b", nullptr, 10, 100}}, "a", std::nullopt, 0},
        {"company: zero rows do not weigh",
         true,
         {{"a", nullptr, 10, 100}, {"b", nullptr, 0, 150}},
         "c",
         std::nullopt,
         100},
        {"company: the largest cost without stock",
         true,
         {{"a", nullptr, 0, 90}, {"b", nullptr, 0, 95}},
         "a",
         std::nullopt,
         95},
        {"company: lot rows when there is nothing lot-less", true, {{"b", "L", 4, 70}}, "a", std::nullopt, 70},
        {"company: nothing at all", true, {}, "a", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // A new transaction for each case: inventory must be empty again, or a case such as "no
        // row in the warehouse" would find the rows of an earlier one.
        auto tx = pool_->begin();
        set_scope(tx, c.company ? "company" : "warehouse");
        for (const auto& r : c.rows)
            tx.exec("INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) VALUES "
                    "(gen_random_uuid()::text, 'p', $1, $2, $3, $4)",
                    r.warehouse, r.lot, r.quantity, r.cost);
        EXPECT_DOUBLE_EQ(on_hand_avg_cost(tx, "p", c.warehouse, c.lot), c.want) << c.name;
    }
}

// A write's lines take their costs in one call: each figure must be the one
// the key's own read gives, bit for bit, whatever else the call holds (lots
// that win, lots that fall to the scope, blank lots, missing rows, a NaN cost).
TEST_F(CostModeDb, ManyAverageCostsAreEachKeysOwn) {
    // Compares bit patterns because a NaN never equals itself, and because a sum taken in another
    // order could differ in the last digit and still pass a tolerant check.
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    // The same rows and keys run under both scopes, since the fallback after the lot step differs:
    // p in c costs 0 per warehouse, but (3*100.1 + 11*250.7) / 14 company-wide.
    for (const bool company : {false, true}) {
        auto tx = pool_->begin();
        set_scope(tx, company ? "company" : "warehouse");
        tx.exec("INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('q', 'Q', 'Q', 1, 1),"
                " ('r', 'R', 'R', 1, 1)");
        tx.exec_script(
            "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) VALUES"
            " ('i1', 'p', 'a', NULL, 3, 100.1), ('i2', 'p', 'a', 'L', 7, 0.3), ('i3', 'p', 'b', NULL, 11, 250.7),"
            " ('i4', 'p', 'b', 'M', -2, 90), ('i5', 'q', 'a', 'N', 5, 'NaN'), ('i6', 'q', 'b', NULL, 0, 40),"
            " ('i7', 'r', 'c', 'L', 4, 0)");
        // Key q/a/N has a NaN lot average, which is not above 0: per warehouse it stays NaN, while
        // company scope gives 40 from the lot-less row in b. Lot L of r has cost 0 and falls
        // through as well. Product x does not exist, and p/a comes twice to show that duplicates
        // each get their own figure.
        const std::vector<OnHandCostKey> keys = {
            {"p", "a", std::nullopt}, {"p", "a", "L"}, {"p", "a", " L "},        {"p", "b", "M"},
            {"p", "c", std::nullopt}, {"q", "a", "N"}, {"q", "b", "  "},         {"r", "c", "L"},
            {"r", "a", std::nullopt}, {"x", "a", "L"}, {"p", "a", std::nullopt},
        };
        const auto many = on_hand_avg_costs(tx, keys);
        ASSERT_EQ(many.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto& k = keys[i];
            const double one =
                on_hand_avg_cost(tx, k.product_id, k.warehouse_id,
                                 k.lot_serial ? std::optional<std::string_view>(*k.lot_serial) : std::nullopt);
            EXPECT_EQ(bits(many[i]), bits(one))
                << (company ? "company " : "warehouse ") << k.product_id << '/' << k.warehouse_id << '/'
                << k.lot_serial.value_or("(none)") << ": " << many[i] << " vs " << one;
        }
        // No keys must give an empty result, not an error.
        EXPECT_TRUE(on_hand_avg_costs(tx, {}).empty());
    }
}

}  // namespace
}  // namespace mervane::cost_mode
