/*
 * Pins the unit rules at three levels: validation of a request's lines, planning of the changes to
 * stored rows, and the catalogue and in-use queries against a real database. The first two are
 * table-driven and need no database, as the in-use question is answered by a lambda that also
 * records what was asked. Expected messages are compared in full, so a change of wording in the
 * code must be made here as well. The database test shares one pool across its suite.
 */
#include "masters/product_units/product_units.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::product_units {
namespace {

// Repeats the format text that validate_product_units throws; the two must change together.
constexpr const char* kRepeated = "Đơn vị '{}' bị khai báo trùng — mỗi đơn vị chỉ được khai báo một lần cho một hàng";

// Each part replaces the first "{}" still left, so parts go in reading order. With more parts than
// placeholders, find returns npos and replace throws std::out_of_range.
std::string fill_unit_message(std::string text, std::initializer_list<const char*> parts) {
    for (const char* p : parts) text.replace(text.find("{}"), 2, p);
    return text;
}

// Turns the result into one comparable string: empty for accepted lines, otherwise the refusal's
// message. The kind is checked here, so every refusing case also proves it is a BadRequest; an
// exception of another type escapes and fails the test.
std::string validation_outcome(const std::vector<ProductUnitInput>& units, std::string_view base) {
    try {
        validate_product_units(units, base);
        return "";
    } catch (const core::AppError& e) {
        EXPECT_EQ(e.kind(), core::AppError::Kind::BadRequest);
        return e.message();
    }
}

// Several cases break two rules at once to fix the order of the checks. In "factor before
// repetition" the second line "thùng" is both a repeat and has factor 0, and the factor message
// must win.
TEST(ProductUnits, ValidationKeepsTheFirstBrokenRule) {
    // Infinity passes a plain "greater than 0" test, so it needs the finiteness check to be
    // refused.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<ProductUnitInput> units;
        const char* base;
        // Empty means the lines are accepted.
        std::string expected;
    };
    // A message quotes the name as typed but trimmed: " thùng " is reported as 'thùng', and
    // "THÙNG" keeps its capitals although the comparison lower-cases it. The last case gives a
    // name alone, so the factor falls back to the member default 0 and is refused.
    const Case cases[] = {
        {"empty list", {}, "cái", ""},
        {"no base line", {{"Thùng", 24, 0, false}, {"Lốc", 6, 0, false}}, "cái", ""},
        {"blank names are skipped whatever they carry",
         {{"  ", 0, 0, true}, {"", -1, 0, true}, {"Cái", 1, 0, true}},
         "cái",
         ""},
        {"repeat by case and blanks",
         {{"Thùng", 24, 0, false}, {" thùng ", 24, 0, false}},
         "cái",
         fill_unit_message(kRepeated, {"thùng"})},
        {"upper-case repeat of accented name",
         {{"Thùng", 24, 0, false}, {"THÙNG", 12, 0, false}},
         "cái",
         fill_unit_message(kRepeated, {"THÙNG"})},
        {"base line in other case", {{"Cái", 1, 0, true}}, " cái ", ""},
        {"base line with another name",
         {{"Hộp", 1, 0, true}},
         "cái",
         "Đơn vị cơ sở phải là 'cái' (đơn vị tính chính của hàng), không phải 'Hộp'"},
        {"base factor within 1e-9", {{"Cái", 1.0000000001, 0, true}}, "cái", ""},
        {"base factor off", {{"Cái", 1.00001, 0, true}}, "cái", "Đơn vị cơ sở 'Cái' phải có hệ số quy đổi = 1"},
        {"factor 0", {{"Thùng", 0, 0, false}}, "cái", "Hệ số quy đổi của đơn vị 'Thùng' phải là số lớn hơn 0"},
        {"factor -1", {{"Thùng", -1, 0, false}}, "cái", "Hệ số quy đổi của đơn vị 'Thùng' phải là số lớn hơn 0"},
        {"factor infinite", {{"Thùng", inf, 0, false}}, "cái", "Hệ số quy đổi của đơn vị 'Thùng' phải là số lớn hơn 0"},
        {"factor NaN", {{"Thùng", nan, 0, false}}, "cái", "Hệ số quy đổi của đơn vị 'Thùng' phải là số lớn hơn 0"},
        {"tiny factor", {{"Gram", 1e-12, 0, false}}, "cái", ""},
        {"factor before repetition",
         {{"Thùng", 24, 0, false}, {"thùng", 0, 0, false}},
         "cái",
         "Hệ số quy đổi của đơn vị 'thùng' phải là số lớn hơn 0"},
        {"repetition before base rules",
         {{"Cái", 1, 0, true}, {"cái", 1, 0, true}},
         "cái",
         fill_unit_message(kRepeated, {"cái"})},
        {"non-base line named like the base",
         {{"CÁI", 1, 0, false}},
         "Cái",
         "Đơn vị quy đổi 'CÁI' trùng tên đơn vị cơ sở của hàng"},
        {"second base line with another name",
         {{"Cái", 1, 0, true}, {"Hộp", 1, 0, true}},
         "cái",
         "Mỗi hàng chỉ có MỘT đơn vị cơ sở"},
        {"only unit_name given reads factor 0",
         {{"Hộp"}},
         "cái",
         "Hệ số quy đổi của đơn vị 'Hộp' phải là số lớn hơn 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(validation_outcome(c.units, c.base), c.expected);
    }
}

// What the reconciliation removes, updates and inserts, and which units it
// asks the in-use test about, in order.
TEST(ProductUnits, ReconciliationAsksInUseOnlyForRemovalsAndFactorChanges) {
    // " Lốc " is stored with blanks on purpose. Requested names are trimmed and stored ones are
    // not, so no request can match u3: even a request for " Lốc " removes that row and inserts
    // "Lốc".
    const std::vector<StoredUnit> stored{{"u1", "Cái", 1}, {"u2", "Thùng", 24}, {"u3", " Lốc ", 6}};
    struct Case {
        const char* what;
        std::vector<ProductUnitInput> requested;
        std::vector<std::string> used;  // units documents use
        // Names in the order the planner asks about them, spelled as stored.
        std::vector<std::string> asked;
        std::string refusal;
        // Row ids, as in updates; inserts holds names because a new line has no id yet.
        std::vector<std::string> deletes;
        std::vector<std::string> updates;
        std::vector<std::string> inserts;
    };
    const std::string removal = unit_in_use_removal_message("Thùng");
    // In the first case "Thùng" is used, yet 24 + 1e-10 lies within the 1e-9 tolerance, so it is
    // updated without being asked about; " Lốc " is asked about as a removal. In the fourth, "Cái"
    // moves from 1 to 2 and is used too, but the dropped "Thùng" is asked about first and refuses
    // the plan before the factor change is looked at.
    const Case cases[] = {
        {"same lines, price and flag change only",
         {{"Cái", 1, 0, true}, {" Thùng ", 24 + 1e-10, 500, false}, {" Lốc ", 6, 0, false}},
         {"Thùng"},
         {" Lốc "},
         "",
         {"u3"},
         {"u1", "u2"},
         {"Lốc"}},
        {"empty list removes every line", {}, {}, {"Cái", "Thùng", " Lốc "}, "", {"u1", "u2", "u3"}, {}, {}},
        {"a used unit cannot be dropped", {{"Cái", 1, 0, true}}, {"Thùng"}, {"Thùng"}, removal, {}, {}, {}},
        {"removals are decided before factor changes",
         {{"Cái", 2, 0, false}, {"Lốc", 6, 0, false}},
         {"Cái", "Thùng"},
         {"Thùng"},
         removal,
         {},
         {},
         {}},
        {"a used unit keeps its factor",
         {{"Cái", 1, 0, true}, {"Thùng", 20, 0, false}, {" Lốc ", 6, 0, false}},
         {"Thùng"},
         {" Lốc ", "Thùng"},
         unit_in_use_factor_message("Thùng"),
         {},
         {},
         {}},
        {"an unused unit may change its factor",
         {{"Cái", 1, 0, true}, {"Thùng", 20, 0, false}, {" Lốc ", 6, 0, false}},
         {"Cái"},
         {" Lốc ", "Thùng"},
         "",
         {"u3"},
         {"u1", "u2"},
         {"Lốc"}},
        {"case differs: old removed, new inserted",
         {{"cái", 1, 0, true}, {"Thùng", 24, 0, false}, {" Lốc ", 6, 0, false}},
         {},
         {"Cái", " Lốc "},
         "",
         {"u1", "u3"},
         {"u2"},
         {"cái", "Lốc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> asked;
        std::string refusal;
        UnitPlan plan;
        try {
            // Records the question before answering it, so the unit that causes a refusal also
            // appears in the asked list.
            plan = plan_unit_reconciliation(stored, c.requested, [&](std::string_view u) {
                asked.emplace_back(u);
                return std::find(c.used.begin(), c.used.end(), u) != c.used.end();
            });
        } catch (const core::AppError& e) {
            EXPECT_EQ(e.kind(), core::AppError::Kind::Conflict);
            refusal = e.message();
        }
        // Compared for refused plans too: the list must end at the unit that caused the refusal,
        // which shows that planning stopped there.
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(refusal, c.refusal);
        // After a throw the assignment to plan never happened, so there are no lists to compare.
        if (!refusal.empty()) continue;
        EXPECT_EQ(plan.delete_ids, c.deletes);
        std::vector<std::string> updates, inserts;
        for (const auto& u : plan.updates) updates.push_back(u.id);
        for (const auto& u : plan.inserts) inserts.push_back(u.unit_name);
        EXPECT_EQ(updates, c.updates);
        EXPECT_EQ(inserts, c.inserts);
    }
}

// The pool is static so that the database is created once for the suite rather than for each test;
// tests added here would see each other's rows. TearDownTestSuite resets the pool because a static
// member would otherwise live until the program exits.
class ProductUnitTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pool_ = test::fresh_database("product_unit_tables"); }
    static void TearDownTestSuite() { pool_.reset(); }
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(ProductUnitTables, LineTablesOfTheSchemaAndTheExactInUseTest) {
    auto c = pool_->acquire();
    // Sorted by name, as the query orders them. A new table with both `product_id` and `unit`
    // columns makes this list fail until it is added, even one such as price_history that is not
    // named like a document's items.
    const std::vector<std::string> expected{"consignment_out_items",  "deposit_items",        "opening_stocks",
                                            "price_history",          "purchase_order_items", "purchase_return_items",
                                            "quotation_items",        "sale_order_items",     "sale_return_items",
                                            "stock_adjustment_items", "stock_disposal_items", "stock_transfer_items"};
    const auto tables = unit_line_tables(c);
    EXPECT_EQ(tables, expected);

    // The product's own unit is 'Cái' while the history row says 'thùng', so the first check below
    // is true because of the history row alone.
    c.exec("INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p1', 'P1', 'x', 'Cái', 0, 0)");
    c.exec("INSERT INTO price_history (id, product_id, txn_type, unit, unit_price, txn_date, created_at)"
           " VALUES ('h1', 'p1', 'sale', 'thùng', 1, 0, 0)");
    EXPECT_TRUE(product_unit_in_use(c, tables, "p1", "thùng"));
    // Case and blanks count here, unlike in validation: the stored text is 'thùng', so neither
    // "Thùng" nor " thùng" finds it.
    EXPECT_FALSE(product_unit_in_use(c, tables, "p1", "Thùng"));
    EXPECT_FALSE(product_unit_in_use(c, tables, "p1", " thùng"));
    EXPECT_FALSE(product_unit_in_use(c, tables, "p2", "thùng"));
    // With no tables the loop never runs and the answer is false, so an empty list means "not
    // used", not an error.
    EXPECT_FALSE(product_unit_in_use(c, {}, "p1", "thùng"));
}

}  // namespace
}  // namespace mervane::product_units
