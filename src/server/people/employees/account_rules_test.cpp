// The account rules without a database: name and e-mail normalisation, role
// ranks, the protected-account guard, temporary passwords, deletion summaries.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "people/employees/account_rules.hpp"
#include "people/employees/employee_links.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/permissions/role_keys.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/error.hpp"

namespace mervane::handlers::employees_api {

using permissions::has_feature;
using permissions::is_owner_or_admin_role;
using permissions::is_peer_or_higher_role;
using permissions::may_assign_role;
namespace {

using core::AppError;

// Spelled out again because the rule's constant is private to account_rules.cpp. A change of
// wording has to be made in both places.
constexpr const char* kNameRule = "Tên đăng nhập 3–32 ký tự, chỉ gồm chữ không dấu, số, dấu chấm hoặc gạch dưới";

// One row for either validator. A row with a refusal text leaves accepted at none, and that value
// then plays no part because the call is expected to throw.
struct TextCase {
    std::optional<std::string> input;
    std::optional<std::string> accepted;  // none with refused empty: gives none
    std::string refused;                  // the BadRequest text, or empty
};

// Both directions are covered. A call that returns although a refusal was expected fails on
// refused.empty(), and a call that throws although the text was acceptable fails because its
// message is compared with "". An exception of another type is not caught here and fails the test.
template <class F> void run_text_cases(const std::vector<TextCase>& cases, F validate) {
    for (const auto& c : cases) {
        // Names the input in each failure, as the loop shares the same assertion lines between all
        // rows.
        SCOPED_TRACE(c.input.value_or("<absent>"));
        try {
            EXPECT_EQ(validate(c.input), c.accepted);
            EXPECT_TRUE(c.refused.empty());
        } catch (const AppError& e) {
            EXPECT_EQ(e.kind(), AppError::Kind::BadRequest);
            EXPECT_EQ(e.message(), c.refused);
        }
    }
}

// The blank row holds a no-break space, so trimming must cover more than ASCII blanks. Lengths are
// tested at 2, 32 and 33. The space inside "thu ha" survives trimming and is then refused as a
// character, like the hyphen and the accented letter.
TEST(EmployeeAccountRules, UserNamesAreTrimmedLoweredAndLimited) {
    run_text_cases(
        {
            {std::nullopt, std::nullopt, ""},
            {" \u00a0 ", std::nullopt, ""},
            {"  Thu.Ha_01 ", "thu.ha_01", ""},
            {"ab", std::nullopt, kNameRule},
            {std::string(32, 'a'), std::string(32, 'a'), ""},
            {std::string(33, 'a'), std::nullopt, kNameRule},
            {"thuhà", std::nullopt, kNameRule},
            {"thu-ha", std::nullopt, kNameRule},
            {"thu ha", std::nullopt, kNameRule},
        },
        validate_username);
}

// The check is deliberately loose: "a@@b c" passes with two at-signs and an inner space, since
// just the first and last characters and the presence of an at-sign count. Rows made of blanks
// give none instead of a refusal, which lets a form send an empty field.
TEST(EmployeeAccountRules, EmailsNeedAnInnerAtSign) {
    run_text_cases(
        {
            {std::nullopt, std::nullopt, ""},
            {"   ", std::nullopt, ""},
            {" HA@Shop.VN ", "ha@shop.vn", ""},
            {"a@b", "a@b", ""},
            {"a@@b c", "a@@b c", ""},
            {"@shop.vn", std::nullopt, "Email không hợp lệ"},
            {"ha@", std::nullopt, "Email không hợp lệ"},
            {"ha.shop.vn", std::nullopt, "Email không hợp lệ"},
        },
        validate_email);
}

// Equal rank counts as peer, so sales on sales is true. A custom role ranks below
// chief_accountant. The admin and owner rows fix the top of the order: owner stands above admin,
// not beside it.
TEST(EmployeeAccountRules, PeerOrHigherRoles) {
    struct Case {
        const char* acting;
        const char* target;
        bool peer_or_higher;
    };
    const Case cases[] = {
        {"accountant", "sales", false},
        {"sales", "sales", true},
        {"chief_accountant", "deputy_manager", true},
        {"deputy_manager", "admin", true},
        {"owner", "admin", false},
        {"admin", "owner", true},
        {"sales", "Owner", false},  // keys compare exactly: "Owner" ranks 1
        {"chief_accountant", "my_custom_role", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_peer_or_higher_role(c.acting, c.target), c.peer_or_higher) << c.acting << " on " << c.target;
    // This check is case-sensitive too, so a key in another case gains no owner or admin standing.
    EXPECT_FALSE(is_owner_or_admin_role("Admin"));
}

// The owner may hand out even the owner role, while other callers are refused their own rank:
// admin cannot give admin, nor chief_accountant its own role. Custom roles are not open to
// everyone below the managers: deputy_manager may give one, accountant may not.
TEST(EmployeeAccountRules, RolesOnlyTheOwnerOrAHigherRankMayHandOut) {
    struct Case {
        const char* caller;
        const char* role;
        bool allowed;
    };
    const Case cases[] = {
        {"owner", "owner", true},
        {"owner", "admin", true},
        {"admin", "admin", false},
        {"admin", "owner", false},
        {"admin", "chief_accountant", true},
        {"chief_accountant", "deputy_manager", false},
        {"chief_accountant", "chief_accountant", false},
        {"chief_accountant", "sales", true},
        {"deputy_manager", "my_custom_role", true},
        {"sales", "sales", false},
        {"sales", "warehouse", false},
        {"accountant", "my_custom_role", false},
        {"", "sales", false},  // an account that is gone hands out nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_assign_role(c.caller, c.role), c.allowed) << c.caller << " gives " << c.role;
}

// The first row satisfies two rules at once, own account and owner account, and expects the
// own-account text, which pins the order of the checks. The last two rows are the permitted cases:
// an owner on an admin, and a non-owner on an ordinary role.
TEST(EmployeeAccountRules, ProtectedAccounts) {
    struct Case {
        const char* actor_id;
        const char* actor_role;
        const char* target_id;
        const char* target_role;
        std::string refused;
    };
    const Case cases[] = {
        {"o1", "owner", "o1", "owner", "Không thể xoá tài khoản của chính mình"},
        {"s1", "sales", "s1", "sales", "Không thể xoá tài khoản của chính mình"},
        {"a1", "admin", "o1", "owner", "Không thể xoá tài khoản chủ doanh nghiệp"},
        {"a1", "admin", "a2", "admin", "Chỉ chủ doanh nghiệp mới được xoá tài khoản Admin"},
        {"o1", "owner", "a2", "admin", ""},
        {"c1", "chief_accountant", "s1", "sales", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.actor_id) + " on " + c.target_id);
        try {
            check_target_account(c.actor_id, c.actor_role, c.target_id, c.target_role, "xoá");
            // Reached when nothing was thrown, so a row that expects a refusal fails here instead
            // of passing silently.
            EXPECT_EQ(c.refused, "");
        } catch (const AppError& e) {
            EXPECT_EQ(e.kind(), AppError::Kind::Forbidden);
            EXPECT_EQ(e.message(), c.refused);
        }
    }
}

TEST(EmployeeAccountRules, TemporaryPasswordsAvoidLookAlikeCharacters) {
    const std::string alphabet = "23456789abcdefghjkmnpqrstuvwxyz";
    // Repetition is needed because the result is random. Without the redraw about 4% of codes
    // would have no digit, some 12 in 300, so a lost check would almost surely show.
    for (int i = 0; i < 300; ++i) {
        auto code = random_code();
        ASSERT_EQ(code.size(), 8u) << code;
        EXPECT_EQ(code.find_first_not_of(alphabet), std::string::npos) << code;
        EXPECT_NE(code.find_first_of("23456789"), std::string::npos) << code;
        EXPECT_NE(code.find_first_not_of("23456789"), std::string::npos) << code;
    }
}

// Both parts must match. The third row has the right code on another constraint, and the fourth
// has the right constraint with 23503, a foreign key violation; neither may be reported as a taken
// name.
TEST(EmployeeAccountRules, RacesOnTheLoginNamesAreRecognisedByCode) {
    struct Case {
        const char* sqlstate;
        const char* constraint;
        std::optional<std::string> conflict;
    };
    const Case cases[] = {
        {"23505", "local_users_username_key", "Tên đăng nhập đã tồn tại"},
        {"23505", "local_users_email_key", "Email đã tồn tại"},
        {"23505", "idx_local_users_code", std::nullopt},
        {"23503", "local_users_username_key", std::nullopt},
    };
    for (const auto& c : cases) {
        // The message text is a decoy: only the code and constraint count.
        auto found =
            login_name_conflict(db::Error("duplicate key value violates unique constraint", c.sqlstate, c.constraint));
        // Must be an assertion that stops the test: the block below dereferences c.conflict, which
        // is empty in the rows that expect no conflict.
        ASSERT_EQ(found.has_value(), c.conflict.has_value()) << c.constraint;
        if (found) {
            EXPECT_EQ(found->kind(), AppError::Kind::Conflict);
            EXPECT_EQ(found->message(), *c.conflict);
        }
    }
}

// Once a link to a document or customer is present, side records such as stock movements and notes
// drop out of the text; with none present they are listed themselves. Equal labels are added up,
// so 2 and 3 "bản ghi khác" from two tables read as 5. The order of the links is kept.
TEST(EmployeeLinks, SummaryPrefersDocumentsAndMergesLabels) {
    // The column list is the same filler for every link, as these cases vary just the table, the
    // count and the label.
    auto link = [](std::string table, std::int64_t count, std::string label) {
        return EmployeeLink{std::move(table), {"created_by"}, std::move(label), count};
    };
    struct Case {
        std::vector<EmployeeLink> links;
        std::string summary;
    };
    const Case cases[] = {
        {{}, ""},
        {{link("sale_orders", 3, "đơn bán"), link("inventory_movements", 5, "bút toán kho"),
          link("receipts", 2, "phiếu thu")},
         "3 đơn bán, 2 phiếu thu"},
        {{link("inventory_movements", 4, "bút toán kho"), link("price_history", 2, "dòng lịch sử giá")},
         "4 bút toán kho, 2 dòng lịch sử giá"},
        {{link("shop_notes", 2, "bản ghi khác"), link("shop_tasks", 3, "bản ghi khác")}, "5 bản ghi khác"},
        {{link("shop_notes", 2, "bản ghi khác"), link("customers", 1, "khách hàng"),
          link("shop_tasks", 3, "bản ghi khác")},
         "1 khách hàng"},
    };
    for (const auto& c : cases) EXPECT_EQ(links_summary(c.links), c.summary);
}

// An empty summary must remove the parentheses along with their content, leaving no "()" in the
// sentence.
TEST(EmployeeLinks, DeactivationMessages) {
    EXPECT_EQ(
        deactivation_message("1 khách hàng"),
        "Nhân viên đã có chứng từ (1 khách hàng) nên chỉ ngừng hoạt động (ẩn), không xoá hẳn được. Có thể bật lại ở "
        "bộ lọc \"Ngừng hoạt động\".");
    EXPECT_EQ(deactivation_message(""),
              "Nhân viên đã có chứng từ nên chỉ ngừng hoạt động (ẩn), không xoá hẳn được. Có thể bật lại ở bộ lọc "
              "\"Ngừng hoạt động\".");
}

}  // namespace
}  // namespace mervane::handlers::employees_api
