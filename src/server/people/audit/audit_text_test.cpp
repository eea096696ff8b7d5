// The pieces of an audit summary: action labels, references, amounts and the
// facts read from an answer.
#include "people/audit/audit_text.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace mervane::audit {
namespace {

// Mixes paths with no keyword, one and two. In "requests/01HX/approve" both outer pieces are
// keywords and approve must win, while "requests" alone gets its own label.
TEST(AuditActionLabel, DeepestKeywordOfTheRestWins) {
    struct Case {
        const char* rest;
        std::optional<std::string_view> label;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"confirm-warehouse", "Xác nhận xuất kho"},
        {"unconfirm-warehouse", "Huỷ xác nhận xuất kho"},
        {"requests/01HX/approve", "Duyệt yêu cầu mở khoá"},
        {"requests", "Gửi yêu cầu mở khoá"},
        {"backups/restore", "Khôi phục dữ liệu"},
        {"import", "Nhập Excel"},
        {"units/u1", "Đổi đơn vị quy đổi"},  // the id after the keyword is no keyword
        {"restore/", "Khôi phục dữ liệu"},   // an empty last piece is passed over
        {"Approve", std::nullopt},           // exact, case-sensitive
        {"setup-from-cloud", "Tạo tài khoản chủ từ tài khoản Mervane"},
    };
    for (auto& c : cases) EXPECT_EQ(audit_action_label(c.rest), c.label) << c.rest;
}

// Blank and absent references must both collapse to the bare label, while blanks inside a
// reference survive the trim.
TEST(AuditSummaryPieces, ReferenceAndAmountSuffix) {
    EXPECT_EQ(entity_ref_text("Kho", std::string("   ")), "Kho");
    EXPECT_EQ(entity_ref_text("Kho", std::nullopt), "Kho");
    EXPECT_EQ(entity_ref_text("Kho", std::string(" K01 - Kho chính ")), "Kho K01 - Kho chính");

    struct Case {
        std::optional<double> amount;
        const char* text;
    };
    // The rows sit on both sides of the 0.5 limit and of zero. 0.5 shows as 1đ and 1'500'000.4 as
    // 1.500.000đ, which pins rounding to whole dong and the dot between thousands.
    const Case cases[] = {
        {std::nullopt, "Xoá X"},
        {0.4, "Xoá X"},
        {-0.4, "Xoá X"},
        {0.5, "Xoá X (1đ)"},
        {1'500'000.4, "Xoá X (1.500.000đ)"},
        {-2500, "Xoá X (-2.500đ)"},
    };
    // An absent amount prints as -1 in a failure message; that value takes no part in the check.
    for (auto& c : cases) EXPECT_EQ(with_amount_suffix("Xoá X", c.amount), c.text) << c.amount.value_or(-1);
}

TEST(AuditResponseFacts, DataObjectFirstThenKeyOrder) {
    struct Case {
        const char* json;
        ResponseFacts facts;
    };
    // First row: order_no outranks code although code comes earlier in the JSON. Second: data is
    // an array, so id, name and amount come from the top. Third: the numeric id and code are
    // skipped, and the string total yields to amount. Fourth: the largest uint64 does not fit
    // int64, so it takes the unsigned branch.
    const Case cases[] = {
        {R"({"data":{"id":"s1","code":"C","order_no":"BH001","total":1500.5}})", {"s1", "BH001", 1500.5}},
        {R"({"data":[{"id":"x"}],"id":"top","name":"N","amount":7})", {"top", "N", 7.0}},
        {R"({"data":{"id":5,"code":7,"key":"k","total":"12","amount":-3}})", {std::nullopt, "k", -3.0}},
        {R"({"data":{"paid_amount":18446744073709551615}})", {std::nullopt, std::nullopt, 18446744073709551615.0}},
        {R"([1,2])", {}},
        {R"("text")", {}},
    };
    for (auto& c : cases) {
        auto f = extract_response_facts(boost::json::parse(c.json));
        EXPECT_EQ(f.id, c.facts.id) << c.json;
        EXPECT_EQ(f.doc_no, c.facts.doc_no) << c.json;
        EXPECT_EQ(f.total, c.facts.total) << c.json;
    }
}

// The second answer holds a negative, a fraction, a quoted number and no failed member, each
// counted as 0. The third has created outside data, where it is not looked for.
TEST(AuditResponseFacts, ImportCountsTakeOnlyNonNegativeIntegers) {
    EXPECT_EQ(import_summary(boost::json::parse(R"({"data":{"created":3,"updated":1,"skipped":2,"failed":4}})")),
              "thêm 3, cập nhật 1, bỏ qua 2, lỗi 4");
    EXPECT_EQ(import_summary(boost::json::parse(R"({"data":{"created":-1,"updated":1.5,"skipped":"2"}})")),
              "thêm 0, cập nhật 0, bỏ qua 0, lỗi 0");
    EXPECT_EQ(import_summary(boost::json::parse(R"({"created":3})")), "thêm 0, cập nhật 0, bỏ qua 0, lỗi 0");
}

// The array holds "id" as an element, which must not be taken for a member name.
TEST(AuditResponseFacts, TextFieldOnlyFromAnObjectsString) {
    auto v = boost::json::parse(R"({"id":"a","n":1})");
    EXPECT_EQ(json_text_field(v, "id"), "a");
    EXPECT_EQ(json_text_field(v, "n"), std::nullopt);
    EXPECT_EQ(json_text_field(boost::json::parse(R"(["id"])"), "id"), std::nullopt);
}

}  // namespace
}  // namespace mervane::audit
