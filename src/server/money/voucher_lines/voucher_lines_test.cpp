/*
 * Checks the voucher line rules from three sides: request lines through validate_voucher_lines,
 * header lines through header_voucher_line and its SQL twins, and the small helpers that total,
 * order and tag lines. The fixture's tests share one database pool, because code lookups and the
 * SQL expressions need a real server; the other tests build their lines in memory. Most cases are
 * table rows or short lambdas that turn either a result or a refusal into one string. Refusal
 * texts are compared word for word, so changing a message in the rules means changing it here too.
 */
#include "money/voucher_lines/voucher_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engines/voucher_kinds/line_kind_sql.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::voucher_lines {
namespace {

// The tests of this suite only read the seeded catalogue and store no voucher, so they can run in
// any order on the one database.
class VoucherLineRules : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. 'phi' is the only code inserted here, which is
    // why "khong-co" can stand for a code that is not found.
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("voucher_line_rules");
        pool_->acquire().exec(
            "INSERT INTO expense_codes (id, code, name, created_at) VALUES ('phi', 'PHI', 'Phí vận chuyển', 0)");
    }
    // Drops the suite's reference to the pool while the test program is still running, not during
    // the destruction of statics at exit.
    static void TearDownTestSuite() { pool_.reset(); }

    // "kind affects" of the one line the rules make, or the refusal text.
    static std::string one_line(voucher_kinds::VoucherKind kind, const std::string& type,
                                std::optional<std::string> requested, std::optional<std::string> code, bool fee,
                                bool tagged) {
        // The amount is positive, so the amount check cannot hide the rule under test. Both order
        // ids are filled, so the same helper serves receipts and payments; the " order" suffix
        // tells that an order was kept, not which of the two.
        VoucherLineInput in;
        in.line_kind = std::move(requested);
        in.expense_code_id = std::move(code);
        in.amount = 100;
        in.sale_order_id = "so1";
        in.purchase_order_id = "po1";
        auto c = pool_->acquire();
        // A refusal comes back through the same string as a result, so one table can mix accepted
        // and refused cases. An exception other than AppError is not caught and fails the test.
        try {
            auto lines = validate_voucher_lines(c, kind, type, {in}, fee, tagged);
            const auto& l = lines.at(0);
            return l.line_kind + (l.affects_debt ? " debt" : " nodebt") + (l.expense_code_id ? " coded" : "") +
                   (l.order_id ? " order" : "");
        } catch (const core::AppError& e) {
            return e.message();
        }
    }

    // Static because SetUpTestSuite and one_line are static and have no fixture object; inline
    // lets it be defined inside the class.
    static inline std::shared_ptr<db::Pool> pool_;
};

constexpr auto R = voucher_kinds::VoucherKind::receipt;
constexpr auto P = voucher_kinds::VoucherKind::payment;

// Each row gives the inputs of one line and the string one_line must return. For example, a
// customer receipt asking for "income" with code 'phi' stays "income nodebt coded" while both
// flags are off, and becomes "debt debt coded order" once fee is on, because the line then counts
// in the debt and may keep its order.
TEST_F(VoucherLineRules, RequestedKindPartyCodeAndFlagsGiveTheStoredKind) {
    struct Case {
        voucher_kinds::VoucherKind kind;
        std::string type;
        std::optional<std::string> requested;
        std::optional<std::string> code;
        bool fee;
        bool tagged;
        std::string expected;
    };
    // The fee flag and the tag work alike here: either one alone pulls a coded line into the debt.
    // The kind turns to "debt" only on a party voucher; a payment of type "other" with fee on
    // stays "expense" although it affects the debt.
    const std::vector<Case> cases = {
        // debt lines: only on party vouchers; the code survives only where fees count in the debt
        {R, "customer", "debt", std::nullopt, false, false, "debt debt order"},
        {R, "customer", "debt", "phi", false, false, "debt debt order"},
        {R, "customer", "debt", "phi", true, false, "debt debt coded order"},
        {P, "supplier", "debt", "phi", false, true, "debt debt coded order"},
        {R, "other", "debt", std::nullopt, false, false,
         "Dòng 1: nghiệp vụ trả nợ / thu nợ cần phiếu có đối tượng (khách hàng / nhà cung cấp)."},
        {P, "expense", "debt", "phi", true, false,
         "Dòng 1: nghiệp vụ trả nợ / thu nợ cần phiếu có đối tượng (khách hàng / nhà cung cấp)."},
        // coded lines: direction kind, out of the debt unless a flag pulls them in
        {R, "customer", "income", "phi", false, false, "income nodebt coded"},
        {R, "customer", "income", "phi", true, false, "debt debt coded order"},
        {P, "supplier", "expense", "phi", false, true, "debt debt coded order"},
        {P, "expense", "income", "phi", false, false, "expense nodebt coded"},
        {R, "other", "expense", "phi", false, false, "income nodebt coded"},
        {P, "other", "expense", "phi", true, false, "expense debt coded order"},
        {R, "customer", "income", std::nullopt, false, false, "Dòng 1: chọn mã thu."},
        {P, "supplier", "expense", "  ", false, false, "Dòng 1: chọn mã chi phí."},
        // other lines
        {R, "other", "other", std::nullopt, false, false, "other debt order"},
        {P, "expense", "other", std::nullopt, false, false, "Dòng 1: phiếu chi loại Chi phí bắt buộc chọn mã chi phí."},
        {R, "customer", "other", std::nullopt, false, false,
         "Dòng 1: dòng thu/chi khác của phiếu có đối tượng phải chọn mã thu (không mã là trả/thu nợ)."},
        {R, "customer", "other", "phi", false, false, "income nodebt coded"},
        {P, "other", "other", "phi", false, false, "expense nodebt coded"},
        // the requested kind is read trimmed and case-blind; empty takes the default
        {R, "customer", "  DEBT ", std::nullopt, false, false, "debt debt order"},
        {R, "customer", "", std::nullopt, false, false, "debt debt order"},
        {R, "other", std::nullopt, std::nullopt, false, false, "other debt order"},
        {P, "supplier", std::nullopt, "phi", false, false, "expense nodebt coded"},
        {R, "customer", "refund", std::nullopt, false, false, "Dòng 1: loại nghiệp vụ không hợp lệ."},
        // a code that the catalogue lacks
        {R, "other", "income", "khong-co", false, false, "Dòng 1: mã thu không tồn tại — chọn lại trong danh mục."},
        {P, "other", "expense", "khong-co", false, false,
         "Dòng 1: mã chi phí không tồn tại — chọn lại trong danh mục."},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows all wrong rows. The
    // streamed inputs identify the row, since the loop reports no index.
    for (const auto& c : cases)
        EXPECT_EQ(one_line(c.kind, c.type, c.requested, c.code, c.fee, c.tagged), c.expected)
            << (c.kind == R ? "receipt " : "payment ") << c.type << " " << c.requested.value_or("<none>") << " "
            << c.code.value_or("<none>") << " fee=" << c.fee << " tagged=" << c.tagged;
}

// The header line of a voucher without lines, through the C++ rule and the
// SQL the mirror trigger and the back-fill use. They agree except where the
// SQL is looser: blanks count as a code, the tag is found in any case by
// ILIKE (the C++ side upper-cases too), and a NULL fee flag is false.
TEST_F(VoucherLineRules, HeaderLineRuleAndItsSqlTwinsAgreeButForBlankCodes) {
    // The two expected columns are kept apart so that the known differences are pinned as well: a
    // change that makes both sides agree on blank codes fails this test too.
    struct Case {
        voucher_kinds::VoucherKind kind;
        std::string type;
        std::optional<std::string> code;
        // Optional so that a NULL flag can be sent to the SQL; the C++ side has no third state and
        // gets false for it.
        std::optional<bool> fee;
        std::optional<std::string> description;
        std::string cpp;  // "kind affects"
        std::string sql;
    };
    // The party type is matched exactly: "Customer" with a capital is no party, so its line
    // without a code is "other" and not "debt".
    const std::vector<Case> cases = {
        {R, "customer", std::nullopt, false, std::nullopt, "debt 1", "debt 1"},
        {R, "customer", "phi", false, std::nullopt, "income 0", "income 0"},
        {R, "customer", "phi", true, std::nullopt, "debt 1", "debt 1"},
        {R, "customer", "phi", std::nullopt, std::nullopt, "income 0", "income 0"},
        {R, "customer", "phi", false, "trả #giamno", "debt 1", "debt 1"},
        {P, "supplier", "phi", false, "#TangNo lần 2", "debt 1", "debt 1"},
        {R, "other", std::nullopt, false, std::nullopt, "other 1", "other 1"},
        {R, "other", "phi", false, std::nullopt, "income 0", "income 0"},
        {P, "expense", "phi", false, std::nullopt, "expense 0", "expense 0"},
        {P, "expense", "phi", true, std::nullopt, "expense 1", "expense 1"},
        {P, "deposit", std::nullopt, false, std::nullopt, "other 1", "other 1"},
        {R, "Customer", std::nullopt, false, std::nullopt, "other 1", "other 1"},
        // the known difference: a code of blanks is no code here, a code in SQL
        {R, "customer", "  ", false, std::nullopt, "debt 1", "income 0"},
        {P, "other", " ", false, std::nullopt, "other 1", "expense 0"},
    };
    auto c = pool_->acquire();
    for (const auto& k : cases) {
        // The C++ rule is handed a ready flag, while the SQL gets the raw description below and
        // must find the tag itself, so debt_tag is compared with the SQL search as well.
        const bool tagged = debt_tag(k.description) != DebtTag::none;
        auto line = header_voucher_line(k.kind, k.type, k.code, 50, std::string("o1"), std::nullopt,
                                        k.fee.value_or(false), tagged);
        const std::string cpp = line.line_kind + (line.affects_debt ? " 1" : " 0");
        // Receipts and payments keep their type in differently named columns, and the SQL
        // expression is built around that name, so the derived table must expose the same one.
        const std::string type_col = k.kind == R ? "receipt_type" : "payment_type";
        // The expressions run over a one-row derived table named h, made from the parameters, so
        // no voucher has to be inserted. The casts give each parameter its type even when its
        // value is NULL.
        auto row = c.query_one("SELECT " + voucher_kinds::voucher_line_kind_sql(k.kind, "h", type_col) + ", " +
                                   voucher_kinds::voucher_line_affects_debt_sql("h") + " FROM (SELECT $1::text AS " +
                                   type_col +
                                   ", $2::text AS expense_code_id, $3::boolean AS fee_affects_debt,"
                                   " $4::text AS description) h",
                               k.type, k.code, k.fee, k.description);
        // Written in the same "kind 1" or "kind 0" form as the C++ result, so both columns of the
        // table read alike.
        const std::string sql = row.get<std::string>(0) + (row.get<bool>(1) ? " 1" : " 0");
        EXPECT_EQ(cpp, k.cpp) << k.type << " " << k.code.value_or("<none>");
        EXPECT_EQ(sql, k.sql) << k.type << " " << k.code.value_or("<none>");
        // Only a debt-affecting header line keeps the header's order.
        EXPECT_EQ(line.order_id.has_value(), line.affects_debt);
    }
}

// Pins which refusal wins when several could apply, and that positions in messages count from 1.
TEST_F(VoucherLineRules, ListRefusalsComeInOrderWithThePositionOfTheLine) {
    auto c = pool_->acquire();
    // The fee flag is fixed at false, since these cases turn on list size, amounts and kinds. The
    // validated lines are dropped; "accepted" only says that nothing was thrown.
    auto refusal = [&](voucher_kinds::VoucherKind kind, const std::string& type,
                       const std::vector<VoucherLineInput>& lines, bool tagged) {
        try {
            validate_voucher_lines(c, kind, type, lines, false, tagged);
            return std::string("accepted");
        } catch (const core::AppError& e) {
            return e.message();
        }
    };
    // With no kind and no code, a line on a customer or supplier voucher defaults to "debt", which
    // needs nothing more than a valid amount. Only the value a case varies can therefore cause the
    // refusal.
    auto line = [](double amount, std::optional<std::string> kind = std::nullopt) {
        VoucherLineInput in;
        in.amount = amount;
        in.line_kind = std::move(kind);
        return in;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The first two refusals concern the voucher as a whole, so their texts carry no line
    // position.
    EXPECT_EQ(refusal(R, "customer", {}, false), "Phiếu phải có ít nhất một dòng nghiệp vụ.");
    EXPECT_EQ(refusal(R, "customer", {line(1), line(2)}, true), "Phiếu có thẻ #TANGNO/#GIAMNO chỉ được có một dòng.");
    EXPECT_EQ(refusal(R, "customer", {line(5), line(0)}, false), "Dòng 2: số tiền phải lớn hơn 0.");
    EXPECT_EQ(refusal(R, "customer", {line(-1)}, false), "Dòng 1: số tiền phải lớn hơn 0.");
    // Infinity is greater than 0 and NaN compares false with everything, so a plain "amount <= 0"
    // test would let both through. They must be refused with the same text as zero.
    EXPECT_EQ(refusal(R, "customer", {line(5), line(inf)}, false), "Dòng 2: số tiền phải lớn hơn 0.");
    EXPECT_EQ(refusal(R, "customer", {line(std::nan(""))}, false), "Dòng 1: số tiền phải lớn hơn 0.");
    // all steps of one line before the next: line 1's kind before line 2's amount
    EXPECT_EQ(refusal(P, "supplier", {line(5, "xyz"), line(0)}, false), "Dòng 1: loại nghiệp vụ không hợp lệ.");
    EXPECT_EQ(refusal(P, "supplier", {line(5), line(6)}, false), "accepted");
}

// Each amount is finite by itself, but twice the largest double is infinity, so only a check on
// the sum can catch it.
TEST(VoucherLineTotals, SumsThatOverflowAreRefusedAndNeverStored) {
    VoucherLine big;
    big.amount = std::numeric_limits<double>::max();
    try {
        (void)voucher_total({big, big});
        // Without this the test would pass when nothing is thrown, since the checks on the error
        // sit in the catch block.
        FAIL() << "an infinite total was accepted";
    } catch (const core::AppError& e) {
        EXPECT_EQ(e.kind(), core::AppError::Kind::BadRequest);
        EXPECT_EQ(e.message(), "Tổng số tiền của phiếu không hợp lệ — số quá lớn.");
    }
    VoucherLine a;
    a.amount = 0.1;
    VoucherLine b;
    b.amount = 0.2;
    // EXPECT_DOUBLE_EQ allows four units in the last place, so this checks the sum to double
    // precision and does not depend on its last bit.
    EXPECT_DOUBLE_EQ(voucher_total({a, b}), 0.30000000000000004);
}

TEST(VoucherLineOrder, OrderLinesFirstThenListedThenTheRestEachInListOrder) {
    auto make = [](std::optional<std::string> order, std::optional<std::vector<std::string>> list) {
        VoucherLine l;
        l.order_id = std::move(order);
        l.allocate_to_orders = std::move(list);
        return l;
    };
    using V = std::vector<std::size_t>;
    // Position 0 has a list, 1 has neither and 2 has an order, so the result is 2, 0, 1. The
    // values are positions in the input, not ranks.
    EXPECT_EQ(voucher_line_order({make(std::nullopt, std::vector<std::string>{"a"}), make(std::nullopt, std::nullopt),
                                  make("o", std::nullopt)}),
              (V{2, 0, 1}));
    // Two lines in each group show that the grouping is stable: 1 before 3 among the order lines,
    // 0 before 2 among the rest.
    EXPECT_EQ(voucher_line_order({make(std::nullopt, std::nullopt), make("o1", std::nullopt),
                                  make(std::nullopt, std::nullopt), make("o2", std::nullopt)}),
              (V{1, 3, 0, 2}));
    EXPECT_EQ(voucher_line_order({}), V{});
}

// The increase tag wins even when the decrease tag stands first in the text, and the word without
// its "#" is no tag.
TEST(VoucherDebtTag, IncreaseWinsAndCaseDoesNotMatter) {
    EXPECT_EQ(debt_tag(std::nullopt), DebtTag::none);
    EXPECT_EQ(debt_tag(std::string("chỉnh #tangno")), DebtTag::increase);
    EXPECT_EQ(debt_tag(std::string("#GIAMNO rồi #TANGNO")), DebtTag::increase);
    EXPECT_EQ(debt_tag(std::string("giảm #GiamNo")), DebtTag::decrease);
    EXPECT_EQ(debt_tag(std::string("TANGNO không có dấu thăng")), DebtTag::none);
}

// A debt line without an order switches the total on, and then the lines with an order count too:
// 100 for "po1" plus 30 without an order gives 130. The 7 is left out because it does not affect
// the debt.
TEST(VoucherUnlinkedDebt, CountsEveryDebtLineOnceOneHasNoOrder) {
    auto make = [](double amount, bool debt, std::optional<std::string> order) {
        VoucherLine l;
        l.amount = amount;
        l.affects_debt = debt;
        l.order_id = std::move(order);
        return l;
    };
    EXPECT_EQ(unlinked_debt_total({make(100, true, "po1")}), std::nullopt);
    EXPECT_EQ(unlinked_debt_total({make(100, true, "po1"), make(30, true, std::nullopt), make(7, false, std::nullopt)}),
              std::optional<double>(130));
    // A line outside the debt does not switch the total on, even without an order. The answer is
    // then nothing rather than 0, and callers test for exactly that.
    EXPECT_EQ(unlinked_debt_total({make(7, false, std::nullopt)}), std::nullopt);
}

}  // namespace
}  // namespace mervane::voucher_lines
