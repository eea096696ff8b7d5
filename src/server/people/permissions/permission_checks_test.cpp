/*
 * Checks the permission helpers against a real database holding a small cast of users, each role
 * set up to show one rule. The accounts and grants are created once and shared by the tests, so a
 * test that changes a grant has to put it back. Boolean helpers are compared directly, while the
 * throwing ones go through outcome(), which turns a pass or a refusal into a comparable pair.
 */
#include "people/permissions/permission_checks.hpp"

#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::permissions {
namespace {

using core::AppError;

constexpr const char* kOwnerOnly = "Chỉ chủ doanh nghiệp/admin mới có quyền thao tác này";

class PermissionChecks : public ::testing::Test {
protected:
    // Builds the shared data once for the whole suite, before its first test.
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("permission_checks");
        auto c = pool_->acquire();
        // Removes grants the new database may already hold, so a true answer for an ordinary role
        // comes from the rows inserted below.
        c.exec("DELETE FROM role_permissions");
        // Id, role and active flag. "fin" and "fin-off" share the role fin_only and differ only in
        // the flag, so a difference in their answers comes from the account and not from the
        // grant.
        const char* users[][3] = {
            {"owner-off", "owner", "f"}, {"admin", "admin", "t"},      {"Admin", "Admin", "t"},
            {"editor", "editor", "t"},   {"fin", "fin_only", "t"},     {"all", "all_only", "t"},
            {"norows", "norows", "t"},   {"fin-off", "fin_only", "f"},
        };
        for (auto& u : users)
            c.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
                   " VALUES ($1, $1, 'x', $1, $2, $3::boolean, 0)",
                   u[0], u[1], u[2]);
        // editor: every right but the view right on customers; "Admin" only as a grant-holding ordinary role.
        c.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at) VALUES"
               " ('editor', 'master.customers', false, true, true, true, 0),"
               " ('editor', 'ops.sales', true, false, false, false, 0),"
               " ('Admin', 'ops.sales', true, false, false, false, 0),"
               " ('fin_only', 'reports.finance', true, false, false, false, 0),"
               " ('all_only', 'reports.all_sales', true, false, false, false, 0),"
               " ('editor', 'not.in.catalogue', true, false, false, false, 0)");
    }
    static void TearDownTestSuite() { pool_.reset(); }
    static inline std::shared_ptr<db::Pool> pool_;
};

// The editor's customers row has add, edit and delete set but allowed false, so a helper reading
// another column would return true and fail this test. "ghost" has no account at all, while
// "norows" has an account whose role was given no grants.
TEST_F(PermissionChecks, HasFeatureReadsTheViewRightOfAnActiveUser) {
    struct Case {
        const char* user;
        const char* feature;
        bool holds;
    };
    const Case cases[] = {
        {"owner-off", "ops.sales", false},     // inactive owners hold nothing
        {"admin", "admin.permissions", true},  // without any row
        {"Admin", "ops.sales", true},          // an ordinary role named with a capital
        {"Admin", "master.customers", false},
        {"editor", "master.customers", false},  // add/edit/delete without view
        {"editor", "ops.sales", true},
        {"editor", "not.in.catalogue", true},  // the rows decide, not the catalogue
        {"norows", "ops.sales", false},
        {"ghost", "ops.sales", false},
        {"fin-off", "reports.finance", false},
    };
    // The user and feature are printed on failure, since the cases share this one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(has_feature(*pool_, c.user, c.feature), c.holds) << c.user << " " << c.feature;
}

TEST_F(PermissionChecks, ReportScopes) {
    struct Case {
        const char* user;
        bool finance;
        bool all_sales;
    };
    // fin_only has no reports.all_sales row, so its second true can come only from the finance
    // right. all_only shows that the implication does not run the other way.
    const Case cases[] = {
        {"fin", true, true},  // the finance right implies every employee's sales
        {"all", false, true}, {"editor", false, false}, {"admin", true, true}, {"owner-off", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(can_view_finance(*pool_, c.user), c.finance) << c.user;
        EXPECT_EQ(can_view_all_sales(*pool_, c.user), c.all_sales) << c.user;
    }
}

// The refusal of a check, as (status, message); (0, "") when it passes.
template <class F> std::pair<int, std::string> outcome(F&& check) {
    // A refusal comes back as a value, so status and text are compared in a single assertion. An
    // exception of another type is not caught here and fails the running test.
    try {
        check();
        return {0, ""};
    } catch (const AppError& e) {
        return {e.status(), e.message()};
    }
}

// The caller's own text must come back unchanged from require_feature, whereas the finance and
// owner checks supply theirs. A pass is R(0, "").
TEST_F(PermissionChecks, RefusingChecksAnswerForbiddenWithTheirTexts) {
    using R = std::pair<int, std::string>;
    auto& p = *pool_;
    EXPECT_EQ(outcome([&] { require_feature(p, "editor", "ops.sales", "Không được"); }), R(0, ""));
    EXPECT_EQ(outcome([&] { require_feature(p, "norows", "ops.sales", "Không được dùng"); }),
              R(403, "Không được dùng"));
    EXPECT_EQ(outcome([&] { require_finance_view(p, "fin"); }), R(0, ""));
    // Holding reports.all_sales does not open the finance figures, and the expected sentence
    // carries the catalogue label of reports.finance.
    EXPECT_EQ(outcome([&] { require_finance_view(p, "all"); }),
              R(403, "Bạn chưa được cấp quyền \"Báo cáo tài chính / giá vốn\" nên không xem được giá vốn / lãi lỗ. "
                     "Liên hệ chủ cửa hàng nếu cần."));
    // The role alone counts: the current-user extractor refuses inactive accounts first.
    EXPECT_EQ(outcome([&] { require_owner_or_admin(p, "owner-off"); }), R(0, ""));
    EXPECT_EQ(outcome([&] { require_owner_or_admin(p, "admin"); }), R(0, ""));
    // The stored role "Admin" differs from "admin" in letter case and is refused, as is an id with
    // no account.
    EXPECT_EQ(outcome([&] { require_owner_or_admin(p, "Admin"); }), R(403, kOwnerOnly));
    EXPECT_EQ(outcome([&] { require_owner_or_admin(p, "ghost"); }), R(403, kOwnerOnly));
}

// The same user is asked before and after the grant is switched off; an answer remembered from the
// first call would make the second expectation fail.
TEST_F(PermissionChecks, ARevokedRightCountsAtTheNextCheck) {
    EXPECT_TRUE(has_feature(*pool_, "all", "reports.all_sales"));
    pool_->acquire().exec("UPDATE role_permissions SET allowed = FALSE WHERE role = 'all_only'");
    EXPECT_FALSE(has_feature(*pool_, "all", "reports.all_sales"));
    // Puts the grant back because the database is shared: ReportScopes expects this user to see
    // all sales, whichever test runs first.
    pool_->acquire().exec("UPDATE role_permissions SET allowed = TRUE WHERE role = 'all_only'");
}

}  // namespace
}  // namespace mervane::permissions
