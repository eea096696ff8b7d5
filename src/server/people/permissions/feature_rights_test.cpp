/*
 * Runs require_role_feature against a real database and strip_cost_fields against parsed JSON. The
 * fixture creates the accounts and grants once for the suite, and the table of cases then reads
 * them without changing them. Granted cases compare the returned role; refused ones compare both
 * the status and the full sentence, so a changed catalogue label shows up here as well.
 */
#include "people/permissions/feature_rights.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::permissions {
namespace {

using core::AppError;

class FeatureRights : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so a test that changed these rows would affect
    // those after it.
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("feature_rights");
        auto c = pool_->acquire();
        // Clears grants already in the new database, so that the two rows inserted below are the
        // only ones that can answer.
        c.exec("DELETE FROM role_permissions");
        // Id, role and active flag; the flag travels as text and the INSERT casts it to boolean.
        const char* users[][3] = {{"u-owner", "owner", "t"}, {"u-owner-off", "owner", "f"},
                                  {"u-admin", "admin", "t"}, {"u-sales", "sales", "t"},
                                  {"u-Admin", "Admin", "t"}, {"u-none", "warehouse", "t"}};
        for (auto& u : users)
            c.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
                   " VALUES ($1, $1, 'x', $1, $2, $3::boolean, 0)",
                   u[0], u[1], u[2]);
        // The sales row has view without edit, which lets one account show both a granted and a
        // refused right on the same feature.
        c.exec("INSERT INTO role_permissions (role, feature, allowed, can_edit, updated_at) VALUES"
               " ('sales', 'master.products', true, false, 0), ('Admin', 'master.products', true, true, 0)");
    }
    // The static pool would otherwise live until the program exits.
    static void TearDownTestSuite() { pool_.reset(); }
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(FeatureRights, AnswersPerAccountRoleAndGrant) {
    struct Case {
        const char* user;
        const char* feature;
        Right right;
        int status;  // 0 = granted
        const char* text;
    };
    // "anything" is not a catalogue key and has no row, so the admin case shows that the role
    // passes before any grant is looked up.
    const Case cases[] = {
        {"u-owner", "ops.sales", Right::edit, 0, "owner"},
        {"u-owner-off", "ops.sales", Right::view, 401, "Tài khoản đã bị vô hiệu hoá"},
        {"u-admin", "anything", Right::edit, 0, "admin"},
        {"nobody", "ops.sales", Right::view, 401, "Không tìm thấy tài khoản"},
        {"u-sales", "master.products", Right::view, 0, "sales"},
        {"u-sales", "master.products", Right::edit, 403,
         "Vai trò 'sales' không có quyền sửa 'Hàng hoá'. Liên hệ admin để được cấp."},
        {"u-none", "ops.sales", Right::view, 403,
         "Vai trò 'warehouse' không có quyền xem 'Bán hàng'. Liên hệ admin để được cấp."},
        // Letter case matters: "Admin" is an ordinary role with grants of its own.
        {"u-Admin", "master.products", Right::edit, 0, "Admin"},
        {"u-Admin", "ops.sales", Right::view, 403,
         "Vai trò 'Admin' không có quyền xem 'Bán hàng'. Liên hệ admin để được cấp."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.feature);
        // Status 0 marks a granted case, whose text is the role key expected back rather than a
        // message.
        if (c.status == 0) {
            EXPECT_EQ(require_role_feature(*pool_, c.user, c.feature, c.right), c.text);
            continue;
        }
        try {
            require_role_feature(*pool_, c.user, c.feature, c.right);
            // Reached only when no exception came; it records the failure without throwing, so the
            // remaining cases still run.
            ADD_FAILURE() << "granted";
        } catch (const AppError& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.message(), c.text);
        }
    }
}

TEST(StripCostFields, NullsListedKeysOfObjectRowsOnly) {
    auto rows = boost::json::parse(R"([{"a":1,"unit_cost":2,"lots":[{"unit_cost":3}]},[1],5,{"b":1}])").as_array();
    const std::string_view keys[] = {"unit_cost", "line_cost"};
    // "line_cost" occurs in no row and must not appear in the output. The unit_cost of 3 inside
    // "lots" stays, because only the top level of a row is searched.
    strip_cost_fields(std::span(rows.data(), rows.size()), keys);
    EXPECT_EQ(boost::json::serialize(rows), R"([{"a":1,"unit_cost":null,"lots":[{"unit_cost":3}]},[1],5,{"b":1}])");
    strip_cost_fields({}, keys);  // nothing to do, nothing fails
}

}  // namespace
}  // namespace mervane::permissions
