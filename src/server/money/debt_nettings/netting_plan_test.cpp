/*
 * Checks the planning rules with hand-made debts, orders and JSON bodies, without a database. Each
 * test walks a table of cases and flattens the plan, or the status and message of the refusal,
 * into one string, so accepted and refused cases share a single comparison. The tables fix the
 * order in which money is spent, the 0.01 tolerance at the ceiling, and the order in which an
 * adjustment's checks answer.
 */
#include "money/debt_nettings/netting_plan.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <sstream>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::debt_nettings_api {
namespace {

// Keeps the pieces in the order they were planned, so a wrong order fails as well as a wrong
// amount. std::to_string prints six decimals, and each piece is followed by a space, hence the
// trailing space in the expected texts.
std::string netting_pieces_text(const std::vector<NettingPiece>& pieces) {
    std::string out;
    for (const auto& p : pieces) out += p.ref_type + ":" + p.order_id + "=" + std::to_string(p.amount) + " ";
    return out;
}

// Runs both sides with the same amount in each case. The two cases near 50 sit on either side of
// the tolerance: 49.995 leaves 0.005, which is dropped, while 49.98 leaves 0.02, which goes to the
// opening debt.
TEST(NettingPlan, OldestOrdersFirstThenTheOpeningDebt) {
    struct Case {
        const char* what;
        std::vector<OpenNettingItem> sales;
        std::vector<OpenNettingItem> purchases;
        double amount;
        std::string pieces;
    };
    const Case cases[] = {
        {"one order each, in full", {{"s1", 100}}, {{"p1", 100}}, 100, "sale:s1=100.000000 purchase:p1=100.000000 "},
        {"oldest first, the next in part",
         {{"s1", 60}, {"s2", 80}},
         {{"p1", 500}},
         100,
         "sale:s1=60.000000 sale:s2=40.000000 purchase:p1=100.000000 "},
        {"past the orders onto the opening debt",
         {{"s1", 30}},
         {},
         50,
         "sale:s1=30.000000 customer_opening:C=20.000000 supplier_opening:S=50.000000 "},
        {"a cent left is not spent", {{"s1", 49.995}}, {{"p1", 50}}, 50, "sale:s1=49.995000 purchase:p1=50.000000 "},
        {"more than a cent left is",
         {{"s1", 49.98}},
         {{"p1", 50}},
         50,
         "sale:s1=49.980000 customer_opening:C=0.020000 purchase:p1=50.000000 "},
        {"orders after the amount is spent are left",
         {{"s1", 50}, {"s2", 10}},
         {{"p1", 50}, {"p2", 1}},
         50,
         "sale:s1=50.000000 purchase:p1=50.000000 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(netting_pieces_text(plan_netting_pieces("C", "S", c.sales, c.purchases, c.amount)), c.pieces)
            << c.what;
}

// The orders of 1000 are far larger than the amounts, so the debts alone decide what may be
// netted.
TEST(NettingPlan, TheCeilingRefusesBeforeAnythingIsSpent) {
    struct Case {
        double receivable;
        double payable;
        double customer_debt;
        double supplier_debt;
        std::string outcome;
    };
    // The lower entry is what gets netted, so 100 and 80 give 80. An entry of 100 against 99.995
    // is only 0.005 over and is cut to the debt, while against 90 it is refused. A debt of -50 is
    // a credit and counts as 0.
    const Case cases[] = {
        {100, 80, 200, 300, "80"},
        {100, 100, 100.005, 300, "100"},
        {100, 100, 99.995, 300, "99.995"},
        {100, 100, -50, 300, "400 Không đủ công nợ để đối trừ (phải thu KH 0đ, phải trả NCC 300đ)."},
        {100, 100, 90, 300,
         "400 Số đối trừ 100đ vượt mức tối đa 90đ (phải thu KH 90đ, phải trả NCC 300đ). Vui lòng nhập tối đa 90đ."},
    };
    for (const auto& c : cases) {
        const CreateDebtNettingRequest req{std::nullopt, "C", "S", c.receivable, c.payable, std::nullopt};
        NettingContext ctx{c.customer_debt, c.supplier_debt, {{"s1", 1000}}, {{"p1", 1000}}};
        std::string got;
        try {
            const auto plan = plan_debt_netting(req, ctx);
            std::ostringstream text;
            // The default stream format keeps six significant digits, enough to show 99.995 uncut
            // and to print 80 without decimals.
            text << plan.netted;
            got = text.str();
            // One order on each side absorbs the whole amount, so there is exactly one piece per
            // side. The assertion also guards the two index reads below it.
            ASSERT_EQ(plan.pieces.size(), 2u);
            EXPECT_EQ(plan.pieces[0].amount, plan.netted);
            EXPECT_EQ(plan.pieces[1].amount, plan.netted);
        } catch (const core::AppError& e) {
            got = std::to_string(e.status()) + " " + e.message();
        }
        EXPECT_EQ(got, c.outcome) << c.receivable << " " << c.customer_debt;
    }
}

// Reads each body and plans it in one go, so the lenient reading and the refusal order are tested
// together.
TEST(NettingPlan, AnAdjustmentRefusesInOrderThenSignsItsAmount) {
    struct Case {
        const char* what;
        std::string body;
        bool partner_exists;
        std::optional<std::int64_t> stored_date;
        std::string outcome;  // refusal, or "date customer supplier receivable payable netted"
    };
    // A fragment without a partner kind or braces, which the cases complete. The spaces around kh1
    // show that the id is trimmed, as the expected outcomes name it without them.
    const std::string full = R"("entity_id":" kh1 ","direction":"decrease","amount":50,"note":"n")";
    // The early cases break several rules at once to show which one answers first: the first has
    // no kind, a text as amount and no existing partner, yet the kind is what is refused. The
    // missing reason likewise wins over the missing partner.
    const Case cases[] = {
        {"no kind before anything", R"({"amount":"x"})", false, std::nullopt,
         "400 Chọn đối tượng điều chỉnh: khách hàng hoặc nhà cung cấp"},
        {"no partner", R"({"entity_type":"customer","entity_id":"  "})", true, std::nullopt,
         "400 Chọn khách hàng / nhà cung cấp cần điều chỉnh nợ"},
        {"bad direction", R"({"entity_type":"customer","entity_id":"k","direction":"up"})", true, std::nullopt,
         "400 Chọn tăng nợ hoặc giảm nợ"},
        {"amount a text", R"({"entity_type":"customer","entity_id":"k","direction":"increase","amount":"5"})", true,
         std::nullopt, "400 Số tiền điều chỉnh phải lớn hơn 0"},
        {"no reason before a missing partner",
         R"({"entity_type":"supplier","entity_id":"k","direction":"increase","amount":5,"note":" "})", false,
         std::nullopt, "400 Vui lòng nhập lý do điều chỉnh công nợ"},
        {"missing customer", R"({"entity_type":"customer",)" + full + "}", false, std::nullopt,
         "404 Không tìm thấy khách hàng"},
        {"missing supplier", R"({"entity_type":"supplier",)" + full + "}", false, std::nullopt,
         "404 Không tìm thấy nhà cung cấp"},
        {"a decrease of a customer, dated now", R"({"entity_type":"customer",)" + full + "}", true, std::nullopt,
         "1000 kh1 - 50 0 50"},
        {"an increase of a supplier keeps the stored date",
         R"({"entity_type":"supplier","entity_id":"s","direction":"increase","amount":7,"note":"n"})", true, 5,
         "5 - s 0 7 -7"},
        {"the adjustment date before the netting date",
         R"({"entity_type":"customer","adjustment_date":8,"netting_date":9,)" + full + "}", true, 5, "8 kh1 - 50 0 50"},
        {"a netting date, a date past 64 bits not given",
         R"({"entity_type":"customer","adjustment_date":18446744073709551615,"netting_date":9,)" + full + "}", true, 5,
         "9 kh1 - 50 0 50"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            // The current time is fixed at 1000 and the stored date, where there is one, at 5, so
            // the printed date tells which source was used.
            const auto p = plan_debt_adjustment(read_debt_adjustment_body(boost::json::parse(c.body)), c.partner_exists,
                                                c.stored_date, 1000);
            std::ostringstream text;
            // A dash stands for an id that was not set, which proves that only the adjusted side
            // is filled.
            text << p.date << " " << p.customer_id.value_or("-") << " " << p.supplier_id.value_or("-") << " "
                 << p.receivable << " " << p.payable << " " << p.netted;
            got = text.str();
        } catch (const core::AppError& e) {
            got = std::to_string(e.status()) + " " + e.message();
        }
        EXPECT_EQ(got, c.outcome) << c.what;
    }
}

}  // namespace
}  // namespace mervane::handlers::debt_nettings_api
