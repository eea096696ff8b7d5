/*
 * Checks the SQL builders for partner debt by running their text on PostgreSQL and comparing the
 * figures with sums worked out by hand. One hand-made set of documents, loaded once and shared by
 * the fixture's tests, covers the signs, the date bounds, the separate parts, the partner list and
 * the voucher fragments. The date condition is also compared as plain text, without a database.
 * Finally, ledgers generated from fixed seeds hold the grouped set form against the per-partner
 * form, column by column, so a change to one form that is not made in the other shows up here.
 */
#include "engines/debt/debt_sql.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engines/debt/debt_reads.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/random_debt_ledger.hpp"

namespace mervane::debt {
namespace {

// Days are exact multiples of 86400 seconds from one base, so sql_day(4) is 1700345600 wherever it
// is written. That equality is what lets the bound tests tell "before d4" from "up to d4": a
// document of that day sits exactly on the limit.
constexpr std::int64_t sql_day(int n) { return 1'700'000'000 + std::int64_t{n} * 86400; }

// One customer and one supplier with every kind of document that moves a debt,
// plus a neighbour of each whose documents must never leak into their figures.
//
// Customer k1 (opening 1000):
//   SO1 d1 5000, its return d3 300 without ky_tra (already inside SO1's total)
//   SO2 d2 4000, its return d12 700 with ky_tra, a deposit of 500 applied
//   return without order d5 200
//   receipts: d4 2000 (+150 on a line that moves no debt), d6 "#tangno" 100,
//             d7 "#GIAMNO" 50, d4 of type 'other' 999
//   payments to k1: d8 120, d9 "#GIAMNO" 30, d11 "#TANGNO" 10, d8 deposit refund 400
//   netting d10 250
// debt = 1000 + (9000 + 700) - ((2000 - 100 + 50) - (120 - 30 + 10)) - 250 - 500 - (200 + 700) = 7200
//
// Supplier s1 (opening 500):
//   PO1 d1 3000, its return d3 200 without ky_tra; PO2 d2 2000, its return d12 400 with ky_tra
//   return without order d5 100
//   payments: d4 1500 (+80 not debt), d6 "#TANGNO" 60
//   receipts from s1: d7 90, d8 "#GIAMNO" 20, d7 deposit refund 300
//   netting d10 150
// debt = 500 + (5000 + 400) - ((1500 - 60) - (90 - 20)) - 150 - (100 + 400) = 3880
class PartnerDebt : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share these rows. A new document for k1, k2, s1
    // or s2 changes the expected figures below, and a test that alters a row has to put it back.
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("partner_debt");
        auto c = pool_->acquire();
        test::add_document_masters(c);
        test::add_customer(c, {.id = "k1", .opening_balance = 1000});
        test::add_customer(c, {.id = "k2", .opening_balance = 7});
        // k0 and k9 get no documents at all. In SQL a single NULL term makes a whole sum NULL, so
        // k9 reading 250 shows that each empty part gives 0.
        test::add_customer(c, {.id = "k0", .opening_balance = 0});
        test::add_customer(c, {.id = "k9", .opening_balance = 250});
        // The 5000 is already net of SR1's 300, because that return has no ky_tra. SR1 must
        // therefore appear in no part: subtracting it again would give k1 6900 instead of 7200.
        test::add_sale_order(c, {.id = "SO1", .partner_id = "k1", .date = sql_day(1), .total = 5000});
        test::add_sale_order(c, {.id = "SO2", .partner_id = "k1", .date = sql_day(2), .total = 4000});
        test::add_sale_order(c, {.id = "SO9", .partner_id = "k2", .date = sql_day(2), .total = 9999});
        test::add_sale_return(c,
                              {.id = "SR1", .order_id = "SO1", .partner_id = "k1", .date = sql_day(3), .total = 300});
        // With ky_tra the return is moved to its own date: 700 is added back to sales at SO2's
        // date (d2) and taken off under returns at d12. SO2 thus weighs 4700 from d2 and 4000 from
        // d12, and the current debt is the same either way.
        test::add_sale_return(
            c, {.id = "SR2", .order_id = "SO2", .partner_id = "k1", .date = sql_day(12), .total = 700, .ky_tra = true});
        test::add_sale_return(c, {.id = "SR3", .partner_id = "k1", .date = sql_day(5), .total = 200});
        // A return whose own customer field disagrees with its order: the
        // order's customer owns it.
        test::add_sale_return(
            c, {.id = "SR9", .order_id = "SO9", .partner_id = "k1", .date = sql_day(5), .total = 33, .ky_tra = true});
        // The deposit counts from the date of SO2 (d2), so a bound that takes in the order takes
        // in these 500 as well.
        test::add_deposit_app(c, "SO2", 500);
        // The second line has its debt flag off, so only 2000 of this voucher lowers the debt.
        // Counting the 150 too would give 7050.
        test::add_receipt(
            c,
            {.id = "RC1", .type = "customer", .entity_id = "k1", .date = sql_day(4), .lines = {{2000}, {150, false}}});
        // The tag turns the sign of a receipt: these 100 raise the debt instead of lowering it.
        // Read as a plain receipt, the voucher would bring k1 to 7000. The tag is in lower case
        // here and in upper case on other vouchers, so the match has to ignore case, and it stands
        // after other text.
        test::add_receipt(c, {.id = "RC2",
                              .type = "customer",
                              .entity_id = "k1",
                              .date = sql_day(6),
                              .lines = {{100}},
                              .description = "điều chỉnh #tangno"});
        // On a customer receipt this tag agrees with the usual direction, so the 50 lowers the
        // debt just as an untagged receipt would.
        test::add_receipt(c, {.id = "RC3",
                              .type = "customer",
                              .entity_id = "k1",
                              .date = sql_day(7),
                              .lines = {{50}},
                              .description = "#GIAMNO"});
        // Carries k1's id but another voucher type. The id alone must not be enough to count a
        // voucher, or the debt would fall by 999.
        test::add_receipt(c, {.id = "RC4", .type = "other", .entity_id = "k1", .date = sql_day(4), .lines = {{999}}});
        test::add_payment(c,
                          {.id = "PC1", .type = "customer", .entity_id = "k1", .date = sql_day(8), .lines = {{120}}});
        // Money paid out to a customer normally raises the debt; this tag turns it, so the 30
        // lowers it.
        test::add_payment(c, {.id = "PC2",
                              .type = "customer",
                              .entity_id = "k1",
                              .date = sql_day(9),
                              .lines = {{30}},
                              .description = "#GIAMNO"});
        // Holds both tags, and the raising one wins: the 10 is added to the payments. If the
        // lowering tag won, the receipts part would be 1950 - (120 - 30 - 10) = 1870 and the debt
        // 7180.
        test::add_payment(c, {.id = "PC3",
                              .type = "customer",
                              .entity_id = "k1",
                              .date = sql_day(11),
                              .lines = {{10}},
                              .description = "#TANGNO và #GIAMNO"});
        // Giving back a deposit is not a debt movement, although the voucher has the right type,
        // partner and a debt line. Counted, it would raise k1 to 7600.
        test::add_payment(c, {.id = "PC4",
                              .type = "customer",
                              .entity_id = "k1",
                              .date = sql_day(8),
                              .lines = {{400}},
                              .refund_deposit_id = "some-deposit"});
        test::add_netting(c, "NC1", "k1", std::nullopt, sql_day(10), 250);

        test::add_supplier(c, "s1", 500);
        test::add_supplier(c, "s2", 3);
        test::add_purchase_order(c, {.id = "PO1", .partner_id = "s1", .date = sql_day(1), .total = 3000});
        test::add_purchase_order(c, {.id = "PO2", .partner_id = "s1", .date = sql_day(2), .total = 2000});
        test::add_purchase_order(c, {.id = "PO9", .partner_id = "s2", .date = sql_day(2), .total = 8888});
        test::add_purchase_return(
            c, {.id = "PR1", .order_id = "PO1", .partner_id = "s1", .date = sql_day(3), .total = 200});
        // The supplier side treats ky_tra the same way: 400 goes back into purchases at PO2's date
        // (d2) and comes off as a return at d12.
        test::add_purchase_return(
            c, {.id = "PR2", .order_id = "PO2", .partner_id = "s1", .date = sql_day(12), .total = 400, .ky_tra = true});
        test::add_purchase_return(c, {.id = "PR3", .partner_id = "s1", .date = sql_day(5), .total = 100});
        test::add_payment(
            c,
            {.id = "PS1", .type = "supplier", .entity_id = "s1", .date = sql_day(4), .lines = {{1500}, {80, false}}});
        // A payment to a supplier normally lowers what the shop owes; the tag makes these 60 raise
        // it, so the payments come to 1500 - 60 = 1440.
        test::add_payment(c, {.id = "PS2",
                              .type = "supplier",
                              .entity_id = "s1",
                              .date = sql_day(6),
                              .lines = {{60}},
                              .description = "#TANGNO"});
        test::add_receipt(c, {.id = "RS1", .type = "supplier", .entity_id = "s1", .date = sql_day(7), .lines = {{90}}});
        // Money received from a supplier normally raises the debt, as RS1's 90 does. The tag turns
        // this one, leaving receipts of 90 - 20 = 70 and a net payments part of 1440 - 70 = 1370.
        test::add_receipt(c, {.id = "RS2",
                              .type = "supplier",
                              .entity_id = "s1",
                              .date = sql_day(8),
                              .lines = {{20}},
                              .description = "#giamno"});
        test::add_receipt(c, {.id = "RS3",
                              .type = "supplier",
                              .entity_id = "s1",
                              .date = sql_day(7),
                              .lines = {{300}},
                              .refund_deposit_id = "other-deposit"});
        test::add_netting(c, "NS1", std::nullopt, "s1", sql_day(10), 150);
    }
    static void TearDownTestSuite() { pool_.reset(); }

    // The statement binds exactly the placeholders the bound names.
    static double debt_at(const std::string& sql, std::string_view id, const DebtDateBound& bound, std::int64_t a,
                          std::int64_t b) {
        // The id is $1, a is $2 and b is $3, so bounds passed here must use those names. A bound
        // of kind none does not fit: a would still be bound with no placeholder to take it, and
        // PostgreSQL refuses a parameter count that does not match.
        auto c = pool_->acquire();
        if (bound.kind == DebtDateBound::Kind::between) return c.query_one(sql, id, a, b).get<double>(0);
        return c.query_one(sql, id, a).get<double>(0);
    }
    static double customer_debt(const DebtDateBound& bound, std::int64_t a, std::int64_t b) {
        // The expression reads the columns of the row aliased c, so the alias in FROM is part of
        // the contract; the supplier form needs s in the same way.
        return debt_at("SELECT " + customer_debt_sql(bound) + " FROM customers c WHERE c.id = $1", "k1", bound, a, b);
    }
    static double supplier_debt(const DebtDateBound& bound, std::int64_t a, std::int64_t b) {
        return debt_at("SELECT " + supplier_debt_sql(bound) + " FROM suppliers s WHERE s.id = $1", "s1", bound, a, b);
    }

    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(PartnerDebt, CurrentDebtCountsEveryDocumentKindWithItsSign) {
    auto c = pool_->acquire();
    EXPECT_DOUBLE_EQ(current_customer_debt(c, "k1"), 7200);
    EXPECT_DOUBLE_EQ(current_supplier_debt(c, "s1"), 3880);
    // SO9 and its return belong to k2 whatever the return's own customer says.
    EXPECT_DOUBLE_EQ(current_customer_debt(c, "k2"), 7 + 9999 + 33 - 33);
    EXPECT_DOUBLE_EQ(current_supplier_debt(c, "s2"), 3 + 8888);
    // No documents: the opening balance alone; no partner: 0.
    EXPECT_DOUBLE_EQ(current_customer_debt(c, "k9"), 250);
    EXPECT_DOUBLE_EQ(current_customer_debt(c, "k0"), 0);
    EXPECT_DOUBLE_EQ(current_customer_debt(c, "nobody"), 0);
    EXPECT_DOUBLE_EQ(current_supplier_debt(c, "nobody"), 0);
}

TEST_F(PartnerDebt, DateBoundsLimitTheDocumentsNeverTheOpeningBalance) {
    struct Case {
        DebtDateBound bound;
        std::int64_t a, b;
        double customer, supplier;
    };
    // Each case holds a bound, the values for its placeholders and both expected debts. Up to d4,
    // for example, the customer owes 1000 + 9700 - 500 - 2000 = 8200: the 150 line and the voucher
    // of type 'other' are dated d4 too, yet stay out.
    const Case cases[] = {
        // Before the first document: the opening balance alone.
        {DebtDateBound::before("$2"), sql_day(1), 0, 1000, 500},
        // Start of d4: both orders, the ky_tra return counted back at its
        // order's date, the deposit at its order's date; nothing paid yet.
        {DebtDateBound::before("$2"), sql_day(4), 0, 1000 + 9700 - 500, 500 + 5400},
        // Up to d4 includes what is dated exactly d4.
        {DebtDateBound::up_to("$2"), sql_day(4), 0, 1000 + 9700 - 500 - 2000, 500 + 5400 - 1500},
        // The ky_tra returns (d12) lower the debt only from their own date on.
        {DebtDateBound::up_to("$2"), sql_day(11), 0, 7200 + 700, 3880 + 400},
        // A period bound still starts from the opening balance.
        {DebtDateBound::between("$2", "$3"), sql_day(2), sql_day(12), 7200 - 5000, 3880 - 3000},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(customer_debt(c.bound, c.a, c.b), c.customer) << c.a << ".." << c.b;
        EXPECT_DOUBLE_EQ(supplier_debt(c.bound, c.a, c.b), c.supplier) << c.a << ".." << c.b;
    }
}

TEST_F(PartnerDebt, PeriodPartsShowEachMovementInThePeriodOfItsDate) {
    // d3..d9: no order is dated inside, so the ky_tra return shows nowhere
    // yet; the return without order (d5) does.
    const auto bound = DebtDateBound::between("$2", "$3");
    auto cp = customer_debt_sql_parts("c.id", bound);
    auto row =
        pool_->acquire().query_one("SELECT " + cp.sales + ", " + cp.receipts + ", " + cp.netting + ", " +
                                       cp.deposit_applied + ", " + cp.returns + " FROM customers c WHERE c.id = $1",
                                   "k1", sql_day(3), sql_day(9));
    EXPECT_DOUBLE_EQ(row.get<double>(0), 0);
    // PC3 (d11) falls outside d3..d9, so its 10 is missing and the part is 1860. The wider period
    // below takes it in and gives 1850.
    EXPECT_DOUBLE_EQ(row.get<double>(1), (2000 - 100 + 50) - (120 - 30));
    EXPECT_DOUBLE_EQ(row.get<double>(2), 0);
    EXPECT_DOUBLE_EQ(row.get<double>(3), 0);
    EXPECT_DOUBLE_EQ(row.get<double>(4), 200);

    // d2..d12 with a bound id placeholder instead of a column.
    cp = customer_debt_sql_parts("$1", bound);
    // No FROM is needed here: with a placeholder as the id, each part is complete by itself. The
    // same $1 is repeated in all five parts and bound once.
    row = pool_->acquire().query_one("SELECT " + cp.sales + ", " + cp.receipts + ", " + cp.netting + ", " +
                                         cp.deposit_applied + ", " + cp.returns,
                                     "k1", sql_day(2), sql_day(12));
    // SO1 (d1) lies outside this period. SO2 lies inside with the 700 counted back, and the same
    // 700 appears again under returns because d12 is inside as well, so the two cancel in the
    // debt.
    EXPECT_DOUBLE_EQ(row.get<double>(0), 4000 + 700);
    EXPECT_DOUBLE_EQ(row.get<double>(1), 1850);
    EXPECT_DOUBLE_EQ(row.get<double>(2), 250);
    EXPECT_DOUBLE_EQ(row.get<double>(3), 500);
    EXPECT_DOUBLE_EQ(row.get<double>(4), 200 + 700);

    auto sp = supplier_debt_sql_parts("s.id", bound);
    row = pool_->acquire().query_one("SELECT " + sp.purchases + ", " + sp.payments + ", " + sp.netting + ", " +
                                         sp.returns + " FROM suppliers s WHERE s.id = $1",
                                     "s1", sql_day(3), sql_day(12));
    EXPECT_DOUBLE_EQ(row.get<double>(0), 0);
    EXPECT_DOUBLE_EQ(row.get<double>(1), 1370);
    EXPECT_DOUBLE_EQ(row.get<double>(2), 150);
    EXPECT_DOUBLE_EQ(row.get<double>(3), 100 + 400);

    // A partner with nothing in the period: every part is 0, not NULL.
    row = pool_->acquire().query_one("SELECT " + sp.purchases + ", " + sp.payments + ", " + sp.netting + ", " +
                                         sp.returns + " FROM suppliers s WHERE s.id = $1",
                                     "s2", sql_day(3), sql_day(12));
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(row.get<double>(i), 0) << i;
}

TEST_F(PartnerDebt, DebtExpressionServesEveryRowOfAPartnerList) {
    // With no date bound the expression has no placeholders, so the statement runs without
    // parameters and works out the debt from each row's own c.id.
    auto rows = pool_->acquire().query("SELECT c.id, " + customer_debt_sql(DebtDateBound::none()) +
                                       " FROM customers c ORDER BY c.id");
    std::string got;
    for (auto r : rows) got += r.get<std::string>(0) + "=" + std::to_string(r.get<double>(1)) + " ";
    EXPECT_EQ(got, "k0=0.000000 k1=7200.000000 k2=10006.000000 k9=250.000000 ");
}

TEST_F(PartnerDebt, VoucherFragmentsTellWhichVouchersMoveADebt) {
    auto c = pool_->acquire();
    auto receipts = c.query("SELECT r.id, " + voucher_affects_debt_sql("r") + ", " + voucher_debt_amount_sql("r") +
                            ", " + refund_voucher_debt_sql("r") + ", " + supplier_refund_receipt_sql() +
                            " FROM receipts r WHERE r.id IN ('RC1', 'RS1', 'RS3') ORDER BY r.id");
    std::string got;
    for (auto r : receipts)
        got += r.get<std::string>(0) + ":" + (r.get<bool>(1) ? "T" : "F") + std::to_string(r.get<double>(2)) +
               (r.get<bool>(3) ? "T" : "F") + (r.get<bool>(4) ? "T" : "F") + " ";
    // The flags after the amount are "debt line and no deposit refund", then "refund from a
    // supplier". RC1 fails the last because it is a customer's voucher. RS3 fails both because it
    // refunds a deposit, yet its plain sum is still 300.
    EXPECT_EQ(got, "RC1:T2000.000000TF RS1:T90.000000TT RS3:T300.000000FF ");

    // Leaves RS1 without a debt line, to show that the flag then reads false and the sum reads 0.
    c.exec("UPDATE receipt_lines SET affects_debt = FALSE WHERE voucher_id = 'RS1'");
    auto none = c.query_one("SELECT " + voucher_affects_debt_sql("r") + ", " + voucher_debt_amount_sql("r") +
                            " FROM receipts r WHERE r.id = 'RS1'");
    EXPECT_FALSE(none.get<bool>(0));
    EXPECT_DOUBLE_EQ(none.get<double>(1), 0);
    // The rows are shared by the suite, so the flag has to go back. Left off, the 90 would drop
    // out of s1's figure and its debt would read 3790 instead of 3880. The checks above are
    // EXPECT, so a failed one still reaches this line.
    c.exec("UPDATE receipt_lines SET affects_debt = TRUE WHERE voucher_id = 'RS1'");

    // Any alias not beginning with r reads payment lines.
    auto payments = c.query("SELECT pay.id, " + voucher_debt_amount_sql("pay") +
                            " FROM payments pay WHERE pay.id IN ('PS1', 'PC4') ORDER BY pay.id");
    // PC4 sorts before PS1. Its 400 shows that the sum of debt lines does not leave out deposit
    // refunds: a report that wants them out has to add the refund condition itself. PS1 gives 1500
    // without its 80 line.
    EXPECT_DOUBLE_EQ(payments[0].get<double>(1), 400);
    EXPECT_DOUBLE_EQ(payments[1].get<double>(1), 1500);
    auto refunds = c.query("SELECT p.id FROM payments p WHERE " + customer_refund_payment_sql() + " ORDER BY p.id");
    std::string ids;
    for (auto r : refunds) ids += r.get<std::string>(0) + " ";
    // PC4 is left out as a deposit refund, and PS1 and PS2 because they are payments to a
    // supplier.
    EXPECT_EQ(ids, "PC1 PC2 PC3 ");
}

// Each condition begins with " AND", so it can only follow an existing WHERE condition; the empty
// text for no bound leaves that statement as it was.
TEST(DebtDateBoundSql, WritesTheConditionForTheColumn) {
    EXPECT_EQ(date_bound_sql("so.order_date", DebtDateBound::none()), "");
    EXPECT_EQ(date_bound_sql("so.order_date", DebtDateBound::before("$2")), " AND so.order_date < $2");
    EXPECT_EQ(date_bound_sql("r.receipt_date", DebtDateBound::up_to("$4")), " AND r.receipt_date <= $4");
    EXPECT_EQ(date_bound_sql("dn.netting_date", DebtDateBound::between("$2", "$3")),
              " AND dn.netting_date >= $2 AND dn.netting_date <= $3");
}

// The set-based debt gives every partner, under every kind of bound, the same
// parts and the same debt as the per-partner expression, to the dong.
TEST(SetBasedDebt, EqualsThePerPartnerExpressionOnRandomLedgers) {
    for (std::uint32_t seed : {7u, 41u}) {
        auto pool = test::fresh_database("set_based_debt_" + std::to_string(seed));
        auto c = pool->acquire();
        test::add_document_masters(c);
        test::random_debt_ledger(c, seed, 40, 15, 700);
        // No partner id is bound in these statements, so the dates take $1 and $2. The four bounds
        // share those two values, which lets a single run compare every kind of bound.
        const std::vector<DebtDateBound> bounds = {DebtDateBound::none(), DebtDateBound::before("$1"),
                                                   DebtDateBound::up_to("$2"), DebtDateBound::between("$1", "$2")};
        const auto cs = customer_debt_set_sql(bounds);
        const auto ss = supplier_debt_set_sql(bounds);
        std::string cset, cone, sset, sone;
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            const auto cp = customer_debt_sql_parts("c.id", bounds[i]);
            const auto& cq = cs.parts[i];
            // The order of the columns must be the same in both lists, since they are compared by
            // position. Six columns per bound follow the id: column 12, for instance, is the debt
            // under the second bound, "before".
            for (const auto* e : {&cq.sales, &cq.receipts, &cq.netting, &cq.deposit_applied, &cq.returns, &cs.debts[i]})
                cset += ", (" + *e + ")::float8";
            for (const auto* e : {&cp.sales, &cp.receipts, &cp.netting, &cp.deposit_applied, &cp.returns})
                cone += ", (" + *e + ")::float8";
            cone += ", (" + customer_debt_sql(bounds[i]) + ")::float8";
            const auto sp = supplier_debt_sql_parts("s.id", bounds[i]);
            const auto& sq = ss.parts[i];
            for (const auto* e : {&sq.purchases, &sq.payments, &sq.netting, &sq.returns, &ss.debts[i]})
                sset += ", (" + *e + ")::float8";
            for (const auto* e : {&sp.purchases, &sp.payments, &sp.netting, &sp.returns})
                sone += ", (" + *e + ")::float8";
            sone += ", (" + supplier_debt_sql(bounds[i]) + ")::float8";
        }
        // A wide range, one in the middle and one of a single instant. In the last, "between"
        // keeps only documents dated exactly then, which are also the ones that "up to" has and
        // "before" lacks.
        for (auto [a, b] :
             {std::pair{sql_day(0), sql_day(59)}, {sql_day(13), sql_day(40)}, {sql_day(30), sql_day(30)}}) {
            // The bounds by names of their own: clang 14 (the linter's) cannot capture a structured binding.
            auto compare = [&, a = a, b = b](const std::string& set_sql, const std::string& one_sql, int width) {
                auto set_rows = c.query(set_sql, a, b);
                auto one_rows = c.query(one_sql, a, b);
                // A failed ASSERT leaves only this lambda, so the other side and the other ranges
                // are still compared. The sizes must agree before rows are paired by index.
                ASSERT_EQ(set_rows.size(), one_rows.size());
                int moving = 0;
                for (std::size_t r = 0; r < set_rows.size(); ++r) {
                    const auto id = set_rows[r].get<std::string>(0);
                    ASSERT_EQ(id, one_rows[r].get<std::string>(0));
                    for (int k = 1; k <= width; ++k) {
                        const double x = one_rows[r].get<double>(k);
                        // The two forms may add the same doubles in a different row order, which
                        // can change the last digits, so the figures are compared within a
                        // thousandth and not for equality.
                        EXPECT_NEAR(set_rows[r].get<double>(k), x, 1e-3) << seed << " " << id << " column " << k;
                        if (x != 0) ++moving;
                    }
                }
                // Two sides that are all zeros would agree as well, so more than two non-zero
                // figures per column on average are required: over 48 for customers and over 40
                // for suppliers.
                EXPECT_GT(moving, width * 2);  // the ledger really moves these figures
            };
            // The WHERE holds for each of the three ranges, so it drops no partner; its casts fix
            // the type of both placeholders. The width of 24 is four bounds of six columns; for
            // suppliers, with one part fewer, it is 20. A new bound or part has to change these
            // numbers too.
            compare("SELECT c.id" + cset + " FROM customers c" + cs.joins + " WHERE $1::int8 <= $2::int8 ORDER BY c.id",
                    "SELECT c.id" + cone + " FROM customers c WHERE $1::int8 <= $2::int8 ORDER BY c.id", 24);
            compare("SELECT s.id" + sset + " FROM suppliers s" + ss.joins + " WHERE $1::int8 <= $2::int8 ORDER BY s.id",
                    "SELECT s.id" + sone + " FROM suppliers s WHERE $1::int8 <= $2::int8 ORDER BY s.id", 20);
        }
    }
}

}  // namespace
}  // namespace mervane::debt
