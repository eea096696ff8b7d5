// The starter data, the return, stamp and fee columns, the voucher lines and
// the backfills of the late migration steps, on databases that look like ones
// left by older releases (rows written before a column or table existed).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "migrations/run_migrations.hpp"
#include "money/voucher_lines/line_writes.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::migrations {
namespace {

// For queries that yield one row with a bigint, which is what COUNT(*) returns.
std::int64_t later_steps_count(db::Pool& pool, const std::string& sql) {
    return pool.acquire().query_one(sql).get<std::int64_t>(0);
}

// Gives the first column as text, and nullopt both when there is no row and when the value is
// NULL. Comparing the result with a literal therefore fails in either case. Callers cast numbers
// and booleans to text in the SQL.
std::optional<std::string> text(db::Pool& pool, const std::string& sql) {
    auto row = pool.acquire().query_opt(sql);
    if (!row) return std::nullopt;
    return row->get<std::optional<std::string>>(0);
}

// Takes a script of several statements separated by semicolons. Statements that need bound
// parameters go through the connection's own exec instead.
void exec(db::Pool& pool, const std::string& sql) { pool.acquire().exec_script(sql); }

// A customer, a supplier, a sale order and a purchase order to hang documents on.
constexpr const char* kParties =
    "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Chị Lan', 1, 1);"
    "INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('s1', 'NCC1', 'Công ty A', 1, 1);"
    "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at) "
    "VALUES ('so1', 'BH1', 1, 'c1', 'seed_wh_main', 1, 1);"
    "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at) "
    "VALUES ('po1', 'MH1', 1, 's1', 'seed_wh_main', 1, 1);";

// The counts are checked twice with a migration run in between, so a seed step that inserted its
// rows again on a later run would be caught.
TEST(StarterSeedData, AFreshDatabaseHasEachStarterRowOnce) {
    auto pool = test::fresh_database("starter_seed");
    // Rows with a seed id per table. Adding or removing a starter row means changing the number
    // here, and for units also the total in TheUsersOwnRowsWin.
    const std::pair<const char*, std::int64_t> expected[] = {
        {"customer_groups", 4}, {"supplier_groups", 3}, {"product_groups", 5}, {"accounts", 2},
        {"expense_codes", 10},  {"warehouses", 1},      {"units", 20},
    };
    for (int run = 0; run < 2; ++run) {
        for (auto [table, n] : expected) {
            SCOPED_TRACE(table);
            // The backslash makes the underscore literal. Unescaped, LIKE reads "_" as any one
            // character and would also count ids that merely begin with "seed".
            EXPECT_EQ(
                later_steps_count(*pool, std::string("SELECT COUNT(*) FROM ") + table + " WHERE id LIKE 'seed\\_%'"),
                n);
        }
        // Placed after the checks, so the first pass sees the fresh database and the second sees
        // it after a rerun.
        run_migrations(*pool);
    }
    EXPECT_EQ(text(*pool, "SELECT name FROM units WHERE id = 'seed_u_doi'"), "Đôi");
    EXPECT_EQ(text(*pool, "SELECT code || ' ' || name || ' ' || type FROM accounts WHERE id = 'seed_acc_nh'"),
              "NH1 Tài khoản ngân hàng bank");
}

// Three things a user may have done to starter rows: replaced one with a row of the same name,
// renamed one, and deleted one without a replacement. The first two are respected; the third is
// not remembered, and the row comes back.
TEST(StarterSeedData, TheUsersOwnRowsWin) {
    auto pool = test::fresh_database("starter_seed_user_rows");
    exec(*pool, "DELETE FROM units WHERE id = 'seed_u_kg';"
                "INSERT INTO units (id, name, created_at) VALUES ('my_kg', 'Kg', 1);"
                "UPDATE warehouses SET name = 'Kho tổng' WHERE id = 'seed_wh_main';"
                "DELETE FROM expense_codes WHERE id = 'seed_exp_khac';");
    run_migrations(*pool);
    // The seed's own Kg row stays away because the user's 'my_kg' already has that name.
    EXPECT_EQ(later_steps_count(*pool, "SELECT COUNT(*) FROM units WHERE id = 'seed_u_kg'"), 0);
    // 19 remaining seed units plus the user's 'my_kg' make 20, so no other unit was added or lost.
    EXPECT_EQ(later_steps_count(*pool, "SELECT COUNT(*) FROM units"), 20);
    EXPECT_EQ(text(*pool, "SELECT name FROM warehouses WHERE id = 'seed_wh_main'"), "Kho tổng");
    // The deleted expense code is seeded again under its old id, since nothing of the user's
    // stands in its place.
    EXPECT_EQ(text(*pool, "SELECT name FROM expense_codes WHERE id = 'seed_exp_khac'"), "Chi phí khác");
}

// A NULL updated_at is filled from created_at of the same row, and a stamp that is already there
// is kept.
TEST(EditStamps, OldDocumentsTakeTheirCreationTime) {
    auto pool = test::fresh_database("edit_stamps");
    // The times 100, 250 and 300 all differ, so the checks show which value each row received: 100
    // and 300 are creation times, while 250 is an edit stamp that must survive.
    exec(*pool,
         "INSERT INTO stock_transfers (id, transfer_no, transfer_date, from_warehouse_id, to_warehouse_id, created_at, "
         "updated_at) VALUES ('old', 'DC1', 1, 'seed_wh_main', 'seed_wh_main', 100, NULL),"
         " ('stamped', 'DC2', 1, 'seed_wh_main', 'seed_wh_main', 100, 250);"
         "INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, receivable_amount, payable_amount, "
         "netted_amount, created_at, updated_at) VALUES ('old', 'DTR1', 1, 'c', 0, 0, 0, 300, NULL);");
    run_migrations(*pool);
    EXPECT_EQ(text(*pool, "SELECT updated_at::text FROM stock_transfers WHERE id = 'old'"), "100");
    EXPECT_EQ(text(*pool, "SELECT updated_at::text FROM stock_transfers WHERE id = 'stamped'"), "250");
    EXPECT_EQ(text(*pool, "SELECT updated_at::text FROM debt_nettings WHERE id = 'old'"), "300");
}

// An absent setting and an empty one are separate cases: nullopt means that app_config has no such
// key, "" means a stored empty string.
struct FeeSettingCase {
    std::optional<const char*> supplier_fee_is_expense;
    bool old_vouchers_affect_debt;
};

// Fills the flag on vouchers that have none. An absent or empty setting, "1" and "true" in either
// tested letter case give false: the fee was an expense and left the debt alone. "0" and "false"
// give true, and so does " true", because the leading blank is not trimmed. Receipts follow the
// same setting as payments, although its name speaks of suppliers.
TEST(FeeFlags, OldVouchersFollowTheFeeSettingOfTheirTime) {
    const FeeSettingCase cases[] = {
        {std::nullopt, false}, {"", false}, {"true", false}, {"TRUE", false},
        {"1", false},          {"0", true}, {" true", true}, {"false", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.supplier_fee_is_expense.value_or("(absent)"));
        // Each case needs untouched vouchers. Once a run has filled the flags they are no longer
        // NULL, and a second setting would find nothing left to fill.
        auto pool = test::fresh_database("fee_flags");
        // As before the flag existed: nullable, and the old rows without it.
        exec(*pool,
             "ALTER TABLE payments ALTER COLUMN fee_affects_debt DROP NOT NULL;"
             "ALTER TABLE receipts ALTER COLUMN fee_affects_debt DROP NOT NULL;"
             "INSERT INTO payments (id, payment_no, payment_date, account_id, amount, created_at, fee_affects_debt) "
             "VALUES ('p1', 'PC1', 1, 'seed_acc_tm', 10, 1, NULL);"
             "INSERT INTO receipts (id, receipt_no, receipt_date, account_id, amount, created_at, fee_affects_debt) "
             "VALUES ('r1', 'PT1', 1, 'seed_acc_tm', 10, 1, NULL);"
             "DELETE FROM app_config WHERE key = 'supplier_fee_is_expense';");
        // The script above has removed the key, so this insert cannot collide with a seeded one,
        // and in the nullopt case the key really is absent.
        if (c.supplier_fee_is_expense)
            pool->acquire().exec(
                "INSERT INTO app_config (key, value, updated_at) VALUES ('supplier_fee_is_expense', $1, 1)",
                std::string(*c.supplier_fee_is_expense));
        run_migrations(*pool);
        const std::string expected = c.old_vouchers_affect_debt ? "true" : "false";
        EXPECT_EQ(text(*pool, "SELECT fee_affects_debt::text FROM payments WHERE id = 'p1'"), expected);
        EXPECT_EQ(text(*pool, "SELECT fee_affects_debt::text FROM receipts WHERE id = 'r1'"), expected);
    }
}

// Unlike the tests around it, this one does not run the migrations again after its inserts, so the
// values read back come from the column defaults and triggers, not from a backfill.
TEST(FeeFlags, NewVouchersDefaultToFalseAndOldLinesReadTheirDefaults) {
    auto pool = test::fresh_database("fee_flag_defaults");
    exec(*pool,
         std::string(kParties) +
             "INSERT INTO receipts (id, receipt_no, receipt_date, account_id, amount, created_at) "
             "VALUES ('r1', 'PT1', 1, 'seed_acc_tm', 10, 1);"
             "INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount) VALUES ('a1', 'r1', 'so1', 10);"
             "INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, "
             "created_at) VALUES ('sr1', 'TH1', 1, 'so1', 'c1', 'seed_wh_main', 1);");
    EXPECT_EQ(text(*pool, "SELECT fee_affects_debt::text FROM receipts WHERE id = 'r1'"), "false");
    EXPECT_EQ(text(*pool, "SELECT auto_credit::text FROM receipt_allocations WHERE id = 'a1'"), "false");
    // COALESCE makes the NULL visible; joined as it is, it would turn the whole text into NULL.
    // revenue_cut staying NULL keeps "not recorded" apart from a stored false.
    EXPECT_EQ(text(*pool, "SELECT ky_tra::text || ' ' || COALESCE(revenue_cut::text, 'NULL') FROM sale_returns"),
              "false NULL");
}

// Rates belong to their product group, and the foreign key removes them together with it.
TEST(GroupCommissionRates, DeletingTheGroupDeletesItsRates) {
    auto pool = test::fresh_database("group_commission_rates");
    exec(*pool, "INSERT INTO product_groups (id, name, created_at) VALUES ('g1', 'Nước', 1);"
                "INSERT INTO group_commission_rates (id, product_group_id, pct, valid_from, valid_to, created_at) "
                "VALUES ('r1', 'g1', 2.5, 10, NULL, 1);"
                "DELETE FROM product_groups WHERE id = 'g1';");
    EXPECT_EQ(later_steps_count(*pool, "SELECT COUNT(*) FROM group_commission_rates"), 0);
    // The first insert showed that valid_to may be NULL, so what this row lacks is valid_from: a
    // rate must say when it starts. The check accepts any exception and does not look at its
    // SQLSTATE.
    EXPECT_ANY_THROW(exec(*pool, "INSERT INTO group_commission_rates (id, product_group_id, pct, created_at) "
                                 "VALUES ('r2', 'seed_pg_hh', 1, 1)"));
}

// The expected text joins the columns of the single line with blanks, and "-" stands for no
// expense code.
struct MirrorCase {
    const char* voucher_sql;  // one receipt or payment with id 'v'
    const char* lines;        // "<table>" of its lines
    const char* expected;     // id kind affects_debt mirror amount expense_code
};

// A voucher without lines gets one line that carries its whole amount, with the voucher's id plus
// "-L1" as its id. The cases pin how its kind is chosen. A customer receipt without an expense
// code becomes a debt line. A supplier payment with a code becomes an expense line, unless its
// description contains #giamno, which makes it a debt line that keeps the code. A receipt of type
// other becomes "income" with a code and "other" without one.
TEST(VoucherLines, OldVouchersGetTheirMirrorLine) {
    const MirrorCase cases[] = {
        {"INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, created_at) "
         "VALUES ('v', 'PT1', 1, 'customer', 'c1', 'seed_acc_tm', 500000, 1)",
         "receipt_lines", "v-L1 debt true true 500000 -"},
        {"INSERT INTO payments (id, payment_no, payment_date, payment_type, entity_id, account_id, expense_code_id, "
         "amount, created_at, fee_affects_debt) VALUES ('v', 'PC1', 1, 'supplier', 's1', 'seed_acc_tm', 'seed_exp_vc', "
         "30000, 1, FALSE)",
         "payment_lines", "v-L1 expense false true 30000 seed_exp_vc"},
        {"INSERT INTO payments (id, payment_no, payment_date, payment_type, entity_id, account_id, expense_code_id, "
         "amount, description, created_at) VALUES ('v', 'PC1', 1, 'supplier', 's1', 'seed_acc_tm', 'seed_exp_vc', "
         "30000, 'phí trừ nợ #giamno', 1)",
         "payment_lines", "v-L1 debt true true 30000 seed_exp_vc"},
        {"INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, account_id, amount, created_at) "
         "VALUES ('v', 'PT1', 1, 'other', 'seed_acc_tm', 20000, 1)",
         "receipt_lines", "v-L1 other true true 20000 -"},
        {"INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, account_id, expense_code_id, amount, "
         "created_at) VALUES ('v', 'PT1', 1, 'other', 'seed_acc_tm', 'seed_exp_khac', 20000, 1)",
         "receipt_lines", "v-L1 income false true 20000 seed_exp_khac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voucher_sql);
        // The vouchers share the id 'v', so each case needs a database of its own.
        auto pool = test::fresh_database("voucher_mirror_lines");
        // Written before the line tables: the voucher has no line.
        exec(*pool, std::string(kParties) + c.voucher_sql + "; DELETE FROM " + c.lines);
        // Inserting a voucher makes the triggers write a line as well. The script has deleted it,
        // so the one line counted below must come from this run's backfill.
        run_migrations(*pool);
        EXPECT_EQ(later_steps_count(*pool, std::string("SELECT COUNT(*) FROM ") + c.lines), 1);
        // Joining with text prints booleans as true or false and the amount without decimals. An
        // expense code left NULL would make the whole string NULL, hence the COALESCE.
        EXPECT_EQ(
            text(*pool, std::string("SELECT id || ' ' || line_kind || ' ' || affects_debt || ' ' || mirror || ' ' || "
                                    "amount || ' ' || COALESCE(expense_code_id, '-') FROM ") +
                            c.lines),
            c.expected);
    }
}

TEST(VoucherLines, OldAllocationsDrawOnTheFirstDebtLineAndASecondRunChangesNothing) {
    auto pool = test::fresh_database("voucher_allocation_lines");
    // The order matters because triggers act on these inserts. The lines they write for the
    // receipts are deleted before the hand-made ones go in, and the line_id they give the
    // allocations is cleared last, which leaves the rows as they were before line_id was filled.
    exec(*pool,
         std::string(kParties) +
             "INSERT INTO receipts (id, receipt_no, receipt_date, entity_id, account_id, amount, created_at) "
             "VALUES ('mixed', 'PT1', 1, 'c1', 'seed_acc_tm', 30, 1), ('plain', 'PT2', 1, 'c1', 'seed_acc_tm', 30, 1);"
             "DELETE FROM receipt_lines;"
             "INSERT INTO receipt_lines (id, voucher_id, line_no, line_kind, amount, affects_debt) VALUES "
             "('m1', 'mixed', 1, 'income', 10, FALSE), ('m2', 'mixed', 2, 'debt', 20, TRUE),"
             "('p1', 'plain', 1, 'income', 10, FALSE), ('p2', 'plain', 2, 'income', 20, FALSE);"
             "INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount) VALUES "
             "('a_mixed', 'mixed', 'so1', 20), ('a_plain', 'plain', 'so1', 20);"
             "UPDATE receipt_allocations SET line_id = NULL;");
    run_migrations(*pool);
    EXPECT_EQ(text(*pool, "SELECT line_id FROM receipt_allocations WHERE id = 'a_mixed'"), "m2");
    EXPECT_EQ(text(*pool, "SELECT line_id FROM receipt_allocations WHERE id = 'a_plain'"), "p1");
    // Vouchers that have lines get no mirror line.
    EXPECT_EQ(later_steps_count(*pool, "SELECT COUNT(*) FROM receipt_lines WHERE mirror"), 0);

    // xmin is the id of the transaction that wrote a row version. With it in the snapshot, an
    // update that stores the same values in receipt_lines again still shows as a change. Sorting
    // inside string_agg keeps the text independent of the order in which rows are read.
    const std::string snapshot =
        "SELECT string_agg(x, ';' ORDER BY x) FROM (SELECT id || ':' || COALESCE(line_id, '-') AS x FROM "
        "receipt_allocations UNION ALL SELECT id || ':' || voucher_id || ':' || xmin::text FROM receipt_lines) s";
    const auto before = text(*pool, snapshot);
    run_migrations(*pool);
    EXPECT_EQ(text(*pool, snapshot), before);
}

// The migrations are not run after the inserts, so the triggers alone must give the result the
// backfill gives: a mirror line "r1-L1", and an allocation that points at it.
TEST(VoucherLines, NewVouchersAndAllocationsGetTheSameLinesFromTheTriggers) {
    auto pool = test::fresh_database("voucher_line_triggers");
    exec(*pool,
         std::string(kParties) +
             "INSERT INTO receipts (id, receipt_no, receipt_date, entity_id, account_id, amount, created_at) "
             "VALUES ('r1', 'PT1', 1, 'c1', 'seed_acc_tm', 30, 1);"
             "INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount) VALUES ('a1', 'r1', 'so1', 30);"
             "UPDATE receipts SET amount = 45 WHERE id = 'r1';");
    // The line was written with 30 and now shows 45: a mirror line follows later changes to its
    // voucher's amount and keeps its id, so the allocation's link stays valid.
    EXPECT_EQ(text(*pool, "SELECT id || ' ' || amount FROM receipt_lines"), "r1-L1 45");
    EXPECT_EQ(text(*pool, "SELECT line_id FROM receipt_allocations"), "r1-L1");
}

// Once lines have been saved for a voucher, its mirror line is gone, and later edits of the
// voucher neither bring it back nor alter the saved lines.
TEST(VoucherLines, SavedLinesReplaceTheMirrorLineForGood) {
    auto pool = test::fresh_database("voucher_line_saved");
    exec(*pool, std::string(kParties) +
                    "INSERT INTO receipts (id, receipt_no, receipt_date, entity_id, account_id, amount, created_at) "
                    "VALUES ('r1', 'PT1', 1, 'c1', 'seed_acc_tm', 30, 1);");
    {
        auto tx = pool->begin();
        // Two lines of 15 add up to the receipt's 30. Their ids are left empty for
        // save_voucher_lines to fill in.
        std::vector<voucher_lines::VoucherLine> lines(2);
        for (auto& l : lines) {
            l.line_kind = "debt";
            l.amount = 15;
            l.affects_debt = true;
        }
        voucher_lines::save_voucher_lines(tx, "r1", std::string("c1"), lines, voucher_kinds::VoucherKind::receipt);
        tx.commit();
        // The save writes the new id, 26 characters long, back into the caller's vector, which is
        // why the lines are not passed as constants.
        EXPECT_EQ(lines[0].id.size(), 26u);
    }
    // The same kind of edit updated the mirror line in the trigger test. Here it must have no
    // effect on lines.
    exec(*pool, "UPDATE receipts SET amount = 99, description = 'sửa' WHERE id = 'r1';");
    EXPECT_EQ(later_steps_count(*pool, "SELECT COUNT(*) FROM receipt_lines WHERE id = 'r1-L1' OR mirror"), 0);
    // The amounts are still 15 and 15 although the receipt now says 99. The line numbers follow
    // the order in the vector, and c1 comes from the entity passed to the save, since the lines
    // did not set one.
    EXPECT_EQ(text(*pool, "SELECT string_agg(line_no || ' ' || amount || ' ' || entity_id, ', ' ORDER BY line_no)"
                          " FROM receipt_lines WHERE voucher_id = 'r1'"),
              "1 15 c1, 2 15 c1");
    // An empty list leaves no line at all, and no mirror comes back either.
    {
        auto tx = pool->begin();
        std::vector<voucher_lines::VoucherLine> none;
        // Saving replaces the voucher's whole set of lines, so an empty vector removes the two
        // saved before.
        voucher_lines::save_voucher_lines(tx, "r1", std::string("c1"), none, voucher_kinds::VoucherKind::receipt);
        tx.commit();
    }
    // A receipt without lines now looks like an old one, yet the update trigger must not treat it
    // as such and create a mirror line.
    exec(*pool, "UPDATE receipts SET amount = 98 WHERE id = 'r1';");
    EXPECT_EQ(later_steps_count(*pool, "SELECT COUNT(*) FROM receipt_lines"), 0);
}

// fees is the order's total extra fee, and a setting of nullopt means that the key is absent.
struct FeeInCostCase {
    const char* name;
    double fees;
    double movement_unit_cost;  // 100 units of goods worth 100,000 each
    std::optional<const char*> setting;
    bool expected;
};

// Decides for orders whose fee_in_cost is NULL whether their fees went into the stock cost. With
// fees above 0.5, the movements decide and the setting is ignored: the flag is true when the
// movements carry at least half of the fees on top of the goods. With smaller fees the setting
// decides; absent and "TRUE" give true, while "0", "false" and the untrimmed " true" give false.
TEST(FeeInCost, OldOrdersAreJudgedByHowTheirStockWasCosted) {
    // The goods are worth 100 x 100,000 = 10,000,000. At a unit cost of 103,000 the stock is worth
    // 10,300,000, so the full 300,000 of fees is in it and the flag is true despite the setting
    // "0". At 101,000 the excess is 100,000, below half of the fees (150,000), so it is false even
    // without a setting. Fees of exactly 0.5 do not count as fees, so the 200,000 unit cost is
    // ignored and "0" decides.
    const FeeInCostCase cases[] = {
        {"no fees, no setting", 0, 100000, std::nullopt, true},
        {"no fees, setting 0", 0, 100000, "0", false},
        {"no fees, setting false", 0, 100000, "false", false},
        {"no fees, setting with a leading blank", 0, 100000, " true", false},
        {"no fees, setting TRUE", 0, 100000, "TRUE", true},
        {"fees in the movements", 300000, 103000, "0", true},
        {"fees below half in the movements", 300000, 101000, std::nullopt, false},
        {"fees of exactly 0.5 take the default", 0.5, 200000, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = test::fresh_database("fee_in_cost");
        exec(*pool,
             std::string(kParties) +
                 "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'HH1', 'Gạo', 1, 1);"
                 "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price, "
                 "line_total) VALUES ('i1', 'po1', 'p1', 'Bao', 100, 100000, 10000000);"
                 "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, "
                 "updated_at, fee_in_cost) VALUES ('po_new', 'MH2', 1, 's1', 'seed_wh_main', 1, 1, FALSE);"
                 "DELETE FROM app_config WHERE key = 'phi_mua_vao_gia_von';");
        auto conn = pool->acquire();
        // NULL marks po1 as not yet judged, which is the state the backfill looks for. The second
        // order, po_new, keeps its explicit FALSE to show that a flag already set is left alone.
        conn.exec("UPDATE purchase_orders SET extra_fee_1 = $1, fee_in_cost = NULL WHERE id = 'po1'", c.fees);
        // ref_type and ref_id tie the movement to order po1; this is how the backfill finds what
        // the order's stock was booked at.
        conn.exec(
            "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, "
            "ref_type, ref_id, created_at) VALUES ('m1', 'p1', 'seed_wh_main', 'in', 100, $1, 'purchase', 'po1', 1)",
            c.movement_unit_cost);
        // The script removed the key, so the insert cannot collide, and without a setting the key
        // stays absent.
        if (c.setting)
            conn.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('phi_mua_vao_gia_von', $1, 1)",
                      std::string(*c.setting));
        run_migrations(*pool);
        EXPECT_EQ(text(*pool, "SELECT fee_in_cost::text FROM purchase_orders WHERE id = 'po1'"),
                  c.expected ? "true" : "false");
        // A flag an order's handler set is never changed.
        EXPECT_EQ(text(*pool, "SELECT fee_in_cost::text FROM purchase_orders WHERE id = 'po_new'"), "false");
    }
}

// The unit is worked out from how much stock a return moved. Return sr1 has 2 on its line and 20
// in its movement, a factor of 10, which is the Hộp unit of p1. Return sr2 has 2 and 2, a factor
// of 1, which is the product's base unit Cái.
TEST(ReturnLineUnits, OldLinesGetTheUnitTheirMovementsShow) {
    auto pool = test::fresh_database("return_line_units");
    // Line l1 has a NULL unit and l2 a single blank; both count as missing. Each return has one
    // line and one movement for the product, so the factor is unambiguous.
    exec(*pool,
         std::string(kParties) +
             "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p1', 'HH1', 'Bút', 'Cái', "
             "1, 1);"
             "INSERT INTO product_units (id, product_id, unit_name, conversion_factor) VALUES ('u1', 'p1', 'Hộp', 10);"
             "INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, "
             "created_at) VALUES ('sr1', 'TH1', 1, 'so1', 'c1', 'seed_wh_main', 1), "
             "('sr2', 'TH2', 1, 'so1', 'c1', 'seed_wh_main', 1);"
             "INSERT INTO sale_return_items (id, sale_return_id, product_id, quantity, unit_price, line_total, unit) "
             "VALUES ('l1', 'sr1', 'p1', 2, 50000, 100000, NULL), ('l2', 'sr2', 'p1', 2, 5000, 10000, ' ');"
             "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, ref_type, "
             "ref_id, created_at) VALUES ('m1', 'p1', 'seed_wh_main', 'in', 20, 'sale_return', 'sr1', 1), "
             "('m2', 'p1', 'seed_wh_main', 'in', 2, 'sale_return', 'sr2', 1);");
    run_migrations(*pool);
    EXPECT_EQ(text(*pool, "SELECT unit FROM sale_return_items WHERE id = 'l1'"), "Hộp");
    EXPECT_EQ(text(*pool, "SELECT unit FROM sale_return_items WHERE id = 'l2'"), "Cái");
}

// A line's doc_date is a copy of its order's date, filled in by a migration run for lines that
// predate the column and kept up to date by triggers on the order tables.
TEST(OrderLineDates, OldLinesTakeTheirOrdersDate) {
    auto pool = test::fresh_database("order_line_dates");
    // As an older release left it: no line dates, no triggers keeping them.
    exec(*pool,
         "DROP TRIGGER trg_sale_orders_line_dates ON sale_orders;"
         "DROP TRIGGER trg_purchase_orders_line_dates ON purchase_orders;"
         "ALTER TABLE sale_order_items DROP COLUMN doc_date CASCADE;"
         "ALTER TABLE purchase_order_items DROP COLUMN doc_date CASCADE;" +
             std::string(kParties) +
             "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p1', 'HH1', 'Bút', 'Cái', "
             "1, 1);"
             "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at) "
             "VALUES ('so2', 'BH2', 500, 'c1', 'seed_wh_main', 1, 1);"
             "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total) "
             "VALUES ('l1', 'so1', 'p1', 'Cái', 1, 1, 1), ('l2', 'so2', 'p1', 'Cái', 1, 1, 1);"
             "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price, "
             "line_total) VALUES ('l3', 'po1', 'p1', 'Cái', 1, 1, 1);");
    // This run has to add both columns again, fill them for the three lines and recreate the two
    // triggers dropped above.
    run_migrations(*pool);
    // Reads the dates afresh on each call. A line whose doc_date is NULL would drop out of the
    // list, because string_agg skips NULLs, so an unfilled line fails the comparison too.
    const auto dates = [&] {
        return text(*pool, "SELECT string_agg(id || ' ' || doc_date, ', ' ORDER BY id) FROM (SELECT id, doc_date FROM "
                           "sale_order_items UNION ALL SELECT id, doc_date FROM purchase_order_items) l");
    };
    // so1 and po1 are dated 1 and so2 is dated 500, so l2 shows that each line takes the date of
    // its own order.
    EXPECT_EQ(dates(), "l1 1, l2 500, l3 1");
    // The triggers are back: a date edit moves its lines.
    exec(*pool, "UPDATE sale_orders SET order_date = 900 WHERE id = 'so1'");
    // Only l1 belongs to so1; the lines of the other orders keep their dates.
    EXPECT_EQ(dates(), "l1 900, l2 500, l3 1");
}

// The fault script makes one step fail, and the repair script undoes just that damage. The label
// is the text expected at the head of the error chain, and the sqlstate is the database error
// below it.
struct StopCase {
    const char* label;
    const char* sqlstate;
    const char* fault;
    const char* repair;
};

// Each of these steps stops the run with its own label; once the cause is
// gone the next run completes.
TEST(LateSteps, AFailingStepStopsTheRunWithItsLabel) {
    // P0001 is the state of a plain RAISE EXCEPTION, and 42703 means an undefined column. Each
    // fault also gives its step work to do, or the refusing trigger would never fire: a deleted
    // starter unit, a receipt without a line, an order without the flag. The receipt goes in
    // before its trigger is created, since inserting it writes a line that the trigger would
    // refuse. The dropped index has to be built again, and the renamed column makes that fail.
    const StopCase cases[] = {
        {"Starter seed data block failed", "P0001",
         "DELETE FROM units WHERE id = 'seed_u_cai';"
         "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql;"
         "CREATE TRIGGER refuse BEFORE INSERT ON units FOR EACH ROW EXECUTE FUNCTION refuse()",
         "DROP TRIGGER refuse ON units; DROP FUNCTION refuse()"},
        {"Voucher lines backfill failed", "P0001",
         "INSERT INTO receipts (id, receipt_no, receipt_date, account_id, amount, created_at) "
         "VALUES ('r1', 'PT1', 1, 'seed_acc_tm', 10, 1); DELETE FROM receipt_lines;"
         "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql;"
         "CREATE TRIGGER refuse BEFORE INSERT ON receipt_lines FOR EACH ROW EXECUTE FUNCTION refuse()",
         "DROP TRIGGER refuse ON receipt_lines; DROP FUNCTION refuse()"},
        {"fee_in_cost backfill failed", "P0001",
         "INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('s1', 'NCC1', 'A', 1, 1);"
         "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at) "
         "VALUES ('po1', 'MH1', 1, 's1', 'seed_wh_main', 1, 1);"
         "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql;"
         "CREATE TRIGGER refuse BEFORE UPDATE ON purchase_orders FOR EACH ROW EXECUTE FUNCTION refuse()",
         "DROP TRIGGER refuse ON purchase_orders; DROP FUNCTION refuse()"},
        {"Lookup indexes migration failed", "42703",
         "DROP INDEX idx_netting_allocations_order;"
         "ALTER TABLE netting_allocations RENAME COLUMN order_id TO order_ref",
         "ALTER TABLE netting_allocations RENAME COLUMN order_ref TO order_id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto pool = test::fresh_database("late_step_failure");
        exec(*pool, c.fault);
        // Keeps the exception alive after the handler has ended, so that its chain can be examined
        // below.
        std::exception_ptr failure;
        try {
            // Only a MigrationError is caught; an exception of another type leaves the test body
            // and fails the test.
            run_migrations(*pool);
        } catch (const MigrationError&) {
            failure = std::current_exception();
        }
        // Stops here if the run went through, because the checks below need a real exception to
        // examine.
        ASSERT_NE(failure, nullptr);
        // The front of the chain is the outermost message, which tells an operator which step
        // stopped the run.
        EXPECT_EQ(core::failure_chain(failure).front(), c.label);
        EXPECT_EQ(core::first_sqlstate(failure), c.sqlstate);
        exec(*pool, c.repair);
        // Runs on the same database and not on a new one: the failed run must have left a state
        // from which the next can finish.
        EXPECT_NO_THROW(run_migrations(*pool));
    }
}

}  // namespace
}  // namespace mervane::migrations
