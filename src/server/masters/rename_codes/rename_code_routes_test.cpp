/*
 * Sends rename requests through an API fixture and checks the status, the body and the stored
 * rows. SetUpTestSuite seeds one database for the whole suite and nothing resets it between tests,
 * so each test starts from what the one before it left. The first test expects c1 to be still
 * coded KH1 and so has to run before the second, which renames that row. setting() puts the switch
 * for renames into the wanted state, and rename() posts as a chosen user.
 */
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::rename_codes_api {
namespace {

using mervane::test::parse;

class RenameCodeRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        api_ = std::make_unique<test::ApiFixture>("rename_code_routes");
        // The timestamps are all 1, so a later stamp on updated_at shows as any larger value. Two
        // customers are needed for one code to collide with the other.
        api_->pool->acquire().exec_script(
            "INSERT INTO local_users (id, username, password_hash, full_name, role, created_at) VALUES"
            " ('own', 'own', 'x', 'Chủ', 'owner', 1), ('adm', 'adm', 'x', 'Quản trị', 'Admin', 1),"
            " ('acc', 'acc', 'x', 'Kế toán', 'accountant', 1);"
            // 'Admin' passes the route's rights, so the handler's own role check is what refuses it.
            "INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at) VALUES"
            " ('Admin', 'master.customers', TRUE, TRUE, TRUE, TRUE, 1), ('accountant', 'master.customers', TRUE,"
            " TRUE, TRUE, TRUE, 1) ON CONFLICT (role, feature) DO UPDATE SET allowed = TRUE, can_add = TRUE,"
            " can_edit = TRUE;"
            "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'A', 1, 1),"
            " ('c2', 'KH2', 'B', 1, 1);"
            "INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('s1', 'NCC1', 'S', 1, 1);"
            "INSERT INTO expense_codes (id, code, name, created_at) VALUES ('e1', 'CP1', 'Điện', 1)");
    }
    static void TearDownTestSuite() { api_.reset(); }
    // Null deletes the row, so the route meets a setting that was never stored; any other text is
    // inserted or overwrites the old value. Either way the result does not depend on what was
    // stored before.
    static void setting(const char* value) {
        auto c = api_->pool->acquire();
        if (!value) {
            c.exec("DELETE FROM app_config WHERE key = 'allow_manual_master_codes'");
            return;
        }
        c.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('allow_manual_master_codes', $1, 1)"
               " ON CONFLICT (key) DO UPDATE SET value = $1",
               value);
    }
    // The code goes through the JSON serializer, so blanks and special characters reach the
    // handler just as the test wrote them.
    static http::Response rename(const std::string& caller, const std::string& path, const std::string& code) {
        return api_->as_caller(caller, "POST", path, boost::json::serialize(boost::json::object{{"new_code", code}}));
    }
    static inline std::unique_ptr<test::ApiFixture> api_;
};

TEST_F(RenameCodeRoutes, ChecksRunInOrderAndReadTheStoredRoleAndSetting) {
    struct Case {
        const char* setting;
        std::string caller;
        std::string code;
        int status;
        std::string error;
    };
    const std::string off = "Tính năng đổi mã đang tắt. Bật \"Cho phép admin đổi mã hàng/khách/NCC\" trong Cài đặt.";
    // The second case breaks all three rules at once (blank code, wrong role, no setting) and
    // expects the blank code's answer, so that check comes first. The last three pass the code and
    // role checks and show that a missing row, "yes" and "True" all leave the feature off.
    const std::vector<Case> cases = {
        {"1", "own", "   ", 400, "Mã mới không được để trống"},
        {nullptr, "acc", "  ", 400, "Mã mới không được để trống"},
        // The token of every caller here claims "sales"; only the stored role counts.
        {"1", "acc", "X", 403, "Chỉ chủ/quản trị có quyền đổi mã"},
        {"1", "adm", "X", 403, "Chỉ chủ/quản trị có quyền đổi mã"},
        {nullptr, "own", "X", 400, off},
        {"yes", "own", "X", 400, off},
        {"True", "own", "X", 400, off},
    };
    for (const auto& c : cases) {
        // Written before each request, since the value of the preceding case would otherwise still
        // be stored.
        setting(c.setting);
        auto r = rename(c.caller, "/api/customers/c1/rename-code", c.code);
        EXPECT_EQ(r.status, c.status) << c.caller << " " << r.body;
        EXPECT_EQ(parse(r).at("error").as_string(), c.error);
    }
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM customers WHERE code = 'KH1'"), 1) << "nothing renamed";
}

// The steps build on one another: c1 goes from KH1 to KH-A, then kh2, then NCC1.
TEST_F(RenameCodeRoutes, RenamesOneRowAndRefusesDuplicatesAndMissingRows) {
    setting("true");
    auto ok = rename("own", "/api/customers/c1/rename-code", "  KH-A  ");
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.body, R"({"data":{"id":"c1","code":"KH-A"}})");
    EXPECT_GT(api_->count("SELECT updated_at FROM customers WHERE id = 'c1'"), 1);

    // KH2 is held by c2, so the table's unique constraint refuses the update and the route turns
    // that into 409.
    auto taken = rename("own", "/api/customers/c1/rename-code", "KH2");
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(parse(taken).at("error").as_string(), "Mã mới đã tồn tại");
    EXPECT_EQ(rename("own", "/api/customers/c1/rename-code", "kh2").status, 200) << "codes compare as written";
    EXPECT_EQ(rename("own", "/api/customers/c1/rename-code", "NCC1").status, 200) << "another table's code";
    // Writing back the code the row already has still counts as a changed row, so the answer is
    // 200 and not the 404 of a missing one.
    EXPECT_EQ(rename("own", "/api/customers/c1/rename-code", "NCC1").status, 200) << "its own code again";

    // A rename of nothing is refused, never answered as if it had happened.
    auto missing = rename("own", "/api/suppliers/nope/rename-code", "NCC9");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(parse(missing).at("error").as_string(), "Không tìm thấy bản ghi");

    // The expense code is seeded without an updated_at. The count also asks for the old name and
    // created_at, so it is 1 only if the code alone changed.
    auto expense = rename("own", "/api/expense-codes/e1/rename-code", "CP-DIEN");
    EXPECT_EQ(expense.status, 200) << expense.body;
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM expense_codes WHERE code = 'CP-DIEN' AND name = 'Điện'"
                          " AND created_at = 1"),
              1);
    // A number in place of the text fails while the body is read, which gives 422 and not the 400
    // of a blank code.
    auto bad = api_->as_caller("own", "POST", "/api/customers/c1/rename-code", R"({"new_code":5})");
    EXPECT_EQ(bad.status, 422);
}

}  // namespace
}  // namespace mervane::handlers::rename_codes_api
