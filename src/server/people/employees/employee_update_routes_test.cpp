// PUT /api/employees/:id and POST /api/employees/:id/reset-password.
#include <gtest/gtest.h>

#include "auth/password_hash.hpp"
#include "people/employees/staff_fixture.hpp"

namespace mervane::handlers::employees_api {
namespace {

using namespace test;

// Two admins and two chief accountants allow tests between equals. s1 alone gets a code and an
// e-mail of its own, which the conflict cases rely on. The grants keep the refusals from being
// about a missing employee right.
void seed_staff_for_update(Staff& s) {
    s.add("o1", "owner");
    s.add("a1", "admin");
    s.add("a2", "admin");
    s.add("c1", "chief_accountant");
    s.add("c2", "chief_accountant");
    s.add("d1", "deputy_manager");
    s.add("ac1", "accountant");
    s.add("s1", "sales", "NV0007", "s1@shop.vn");
    s.add("s2", "sales");
    s.grant_employee_rights({"chief_accountant", "deputy_manager", "accountant", "sales"});
}

// A snapshot of the columns an update may change, read from the database so that tests need not
// trust the answer of the route.
struct Row {
    std::string role, full_name;
    bool is_active, must_change;
    std::optional<std::string> email, username;
    double kpi;
};

// The columns are read by position, so the SELECT list and the fields of Row must keep the same
// order. A NULL kpi_target comes back as -1, which keeps it apart from a stored 0.
Row stored(Staff& s, const std::string& id) {
    auto r = s.api.pool->acquire().query_one(
        "SELECT role, full_name, is_active, must_change_password, email, username, COALESCE(kpi_target, -1)"
        " FROM local_users WHERE id = $1",
        id);
    return {r.get<std::string>(0),
            r.get<std::string>(1),
            r.get<bool>(2),
            r.get<bool>(3),
            r.get<std::optional<std::string>>(4),
            r.get<std::optional<std::string>>(5),
            r.get<double>(6)};
}

// Many cases break more than one rule, and the expected text shows which check comes first. None
// of the requests may change anything, which the lines after the loop confirm.
TEST(EmployeeUpdate, RefusalsAndTheirOrder) {
    Staff s("emp_update_refusals");
    seed_staff_for_update(s);
    s.add("blank", "sales");
    s.add("hana", "sales");
    // Leaves an account with neither user name nor e-mail, a state the route itself refuses to
    // save.
    s.api.pool->acquire().exec("UPDATE local_users SET username = NULL WHERE id = 'blank'");
    struct Case {
        const char* caller;
        const char* target;
        const char* body;
        int status;
        std::string text;
    };
    const std::string peer = "Không được sửa tài khoản ngang cấp hoặc cao cấp hơn mình";
    const std::string assign = "Không được gán vai trò ngang cấp hoặc cao cấp hơn mình";
    const std::string owner_only = "Chỉ chủ tài khoản mới được sửa vai trò Chủ/Admin";
    // The unknown id is reported before the role is judged, and an unknown role (" nope ", quoted
    // back without its spaces) before rank. An admin cannot edit even their own account, as Admin
    // accounts are the owner's to change. A chief accountant may not edit a peer, and may not hand
    // out a role of equal or higher rank. An empty password still counts as a password: c1 is
    // refused for setting one, a1 for its length.
    const Case cases[] = {
        {"c1", "nobody", R"({"role":"admin"})", 404, "Không tìm thấy nhân viên"},
        {"c1", "c2", R"({"role":" nope "})", 400, "Vai trò 'nope' không tồn tại"},
        {"s1", "s1", R"({"role":"warehouse"})", 403, "Không thể tự đổi vai trò của chính mình"},
        {"o1", "o1", R"({"role":"admin"})", 403, "Không thể tự đổi vai trò của chính mình"},
        {"a1", "a1", R"({"full_name":"A"})", 403, owner_only},
        {"a1", "o1", R"({"is_active":false})", 403, owner_only},
        {"c1", "s1", R"({"role":"admin"})", 403, owner_only},
        {"c1", "c2", R"({"full_name":"A"})", 403, peer},
        {"s2", "s1", R"({"full_name":"A"})", 403, peer},
        {"d1", "c1", R"({"kpi_target":1})", 403, peer},
        {"c1", "s1", R"({"role":"deputy_manager"})", 403, assign},
        {"c1", "s1", R"({"role":"chief_accountant"})", 403, assign},
        {"ac1", "s1", R"({"role":"warehouse"})", 403, assign},
        {"c1", "s1", R"({"password":""})", 403, "Chỉ admin/owner có quyền đặt mật khẩu cho người khác"},
        {"o1", "o1", R"({"is_active":false})", 403, "Không thể tự khoá tài khoản của chính mình"},
        {"a1", "s1", R"({"email":"s1@"})", 400, "Email không hợp lệ"},
        {"a1", "s1", R"({"username":"x"})", 400,
         "Tên đăng nhập 3–32 ký tự, chỉ gồm chữ không dấu, số, dấu chấm hoặc gạch dưới"},
        {"a1", "s1", R"({"email":" ","username":""})", 400,
         "Vui lòng nhập tên đăng nhập hoặc email để nhân viên đăng nhập"},
        {"a1", "blank", R"({})", 400, "Vui lòng nhập tên đăng nhập hoặc email để nhân viên đăng nhập"},
        {"a1", "s2", R"({"username":" HANA "})", 409, "Tên đăng nhập đã tồn tại"},
        {"a1", "s2", R"({"email":"S1@shop.vn"})", 409, "Email đã tồn tại"},
        {"a1", "s1", R"({"password":"","username":"nope"})", 400, "Mật khẩu phải có ít nhất 6 ký tự"},
    };
    for (const auto& c : cases) {
        auto r = s.as(c.caller, "PUT", std::string("/api/employees/") + c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.caller << " " << c.target << " " << c.body;
        EXPECT_EQ(r.body, error_body(c.text)) << c.caller << " " << c.target << " " << c.body;
    }
    const auto s1 = stored(s, "s1");
    EXPECT_EQ(s1.role, "sales");
    // The last case sent the valid user name "nope" along with a password that is too short. The
    // old name is still stored, so a refused request saves none of its fields.
    EXPECT_EQ(s1.username, "s1");
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM local_users WHERE is_active = FALSE"), 0);
}

// The steps build on each other: s2 is deactivated in one and reactivated in a later one, and
// sessions are added again where an earlier step removed them.
TEST(EmployeeUpdate, WhatAManagerMayChange) {
    Staff s("emp_update_allowed");
    seed_staff_for_update(s);
    // Gives sessions to lose, so that a count of 0 later means that the update ended them.
    for (const char* id : {"s1", "s2", "ac1", "c1"}) s.add_session(id);

    // A role below the caller's own, handed out by a chief accountant.
    auto r = s.as("c1", "PUT", "/api/employees/s1", R"({"role":" warehouse ","full_name":""})");
    ASSERT_EQ(r.status, 200) << r.body;
    // The role was sent with spaces around it and is stored trimmed. An empty full_name is
    // accepted and saved as it is, unlike an empty password.
    EXPECT_EQ(r.body, R"({"data":{"code":"NV0007","created_at":100,"email":"s1@shop.vn","full_name":"","id":"s1",)"
                      R"("is_active":true,"kpi_target":0.0,"must_change_password":false,"role":"warehouse",)"
                      R"("username":"s1"}})");
    // The session from the start of the test does not outlive the change of role.
    EXPECT_EQ(s.sessions("s1"), 0);

    // An empty body rewrites the row as it is: a NULL target becomes 0, sessions stay.
    s.api.pool->acquire().exec("UPDATE local_users SET kpi_target = NULL WHERE id = 's2'");
    r = s.as("ac1", "PUT", "/api/employees/s2", "{}");
    ASSERT_EQ(r.status, 200) << r.body;
    // stored() would return -1 for NULL, so 0.0 proves that the column was really written.
    EXPECT_EQ(stored(s, "s2").kpi, 0.0);
    EXPECT_EQ(s.sessions("s2"), 1);

    // Editing oneself: own password is not temporary, and still signs out.
    r = s.as("ac1", "PUT", "/api/employees/ac1", R"({"password":"moi123","kpi_target":7,"email":"AC@shop.vn"})");
    // An accountant may not set passwords for others, but the rule does not cover one's own.
    ASSERT_EQ(r.status, 200) << r.body;
    auto ac1 = stored(s, "ac1");
    EXPECT_FALSE(ac1.must_change);
    EXPECT_EQ(ac1.email, "ac@shop.vn");
    EXPECT_EQ(ac1.kpi, 7.0);
    EXPECT_EQ(s.sessions("ac1"), 0);

    // A password set for someone else is temporary; deactivation signs out.
    s.add_session("s2");
    r = s.as("a1", "PUT", "/api/employees/s2", R"({"password":" tam thoi ","is_active":false})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto s2 = stored(s, "s2");
    // The mark makes the employee choose a new password, because someone else knows this one.
    EXPECT_TRUE(s2.must_change);
    EXPECT_FALSE(s2.is_active);
    EXPECT_EQ(s.sessions("s2"), 0);
    auto hash = s.api.pool->acquire().query_one("SELECT password_hash FROM local_users WHERE id = 's2'");
    // The spaces around the password belong to it: it is neither trimmed nor altered before
    // hashing.
    EXPECT_TRUE(auth::verify_password(" tam thoi ", hash.get<std::string>(0)));

    // Reactivation alone keeps sessions; the owner may touch admins.
    s.add_session("s2");
    r = s.as("o1", "PUT", "/api/employees/s2", R"({"is_active":true,"email":""})");
    ASSERT_EQ(r.status, 200) << r.body;
    // An empty e-mail clears the column to NULL. This is allowed because the account still has its
    // user name to sign in with.
    EXPECT_EQ(stored(s, "s2").email, std::nullopt);
    EXPECT_EQ(s.sessions("s2"), 1);
    r = s.as("o1", "PUT", "/api/employees/a2", R"({"role":"chief_accountant"})");
    EXPECT_EQ(r.status, 200) << r.body;
    // The owner is the one caller for whom the rule about Owner and Admin roles makes an
    // exception, here by giving an admin a lower role.
    EXPECT_EQ(stored(s, "a2").role, "chief_accountant");
}

// Resetting a password depends on the caller's role itself and not on the employee rights, and the
// owner's and admins' accounts have their own protection.
TEST(EmployeePasswordReset, OnlyOwnersAndAdminsOnUnprotectedAccounts) {
    Staff s("emp_reset_refusals");
    seed_staff_for_update(s);
    // The accountant role gets every right on the feature, so the refusal of ac1 can only come
    // from not being an admin or the owner.
    s.api.pool->acquire().exec(
        "INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
        " VALUES ('accountant', 'master.employees', TRUE, TRUE, TRUE, TRUE, 0) ON CONFLICT (role, feature) DO UPDATE"
        " SET allowed = TRUE, can_add = TRUE, can_edit = TRUE, can_delete = TRUE");
    struct Case {
        const char* caller;
        const char* target;
        const char* body;
        int status;
        std::string text;
    };
    // ac1 gets the same 403 for s1 and for an unknown id, so the caller's role is checked before
    // the target is looked up. One's own account is refused before the owner and admin rules are
    // applied: a1 on a1 gets the text about oneself. The last case has five characters, one below
    // the minimum.
    const Case cases[] = {
        {"ac1", "s1", "", 403, "Chỉ admin/owner có quyền reset mật khẩu"},
        {"ac1", "nobody", "", 403, "Chỉ admin/owner có quyền reset mật khẩu"},
        {"a1", "nobody", "", 404, "Không tìm thấy nhân viên"},
        {"a1", "a1", "", 403, "Không thể đặt lại mật khẩu tài khoản của chính mình"},
        {"o1", "o1", "", 403, "Không thể đặt lại mật khẩu tài khoản của chính mình"},
        {"a1", "o1", "", 403, "Không thể đặt lại mật khẩu tài khoản chủ doanh nghiệp"},
        {"a1", "a2", "", 403, "Chỉ chủ doanh nghiệp mới được đặt lại mật khẩu tài khoản Admin"},
        {"a1", "s1", R"({"new_password":"12345"})", 400, "Mật khẩu phải có ít nhất 6 ký tự"},
    };
    for (const auto& c : cases) {
        auto r = s.as(c.caller, "POST", std::string("/api/employees/") + c.target + "/reset-password", c.body);
        EXPECT_EQ(r.status, c.status) << c.caller << " " << c.target;
        EXPECT_EQ(r.body, error_body(c.text)) << c.caller << " " << c.target;
    }
    // No account carries the mark of a temporary password, so no refused reset was stored.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM local_users WHERE must_change_password"), 0);
}

// Covers both ways of choosing the password, typed by the caller or generated, and checks the
// answer against what was stored.
TEST(EmployeePasswordReset, SetsATemporaryPasswordAndSignsOut) {
    Staff s("emp_reset_done");
    seed_staff_for_update(s);
    struct Case {
        const char* caller;
        const char* target;
        const char* body;
        bool generated;
        std::string typed;
    };
    // An empty body, text that is not JSON, a blank string, a number and null all lead to a
    // generated password and not to an error. A usable string is taken exactly as typed, spaces
    // included.
    const Case cases[] = {
        {"a1", "s1", "", true, ""},
        {"a1", "s1", "not json", true, ""},
        {"a1", "s1", R"({"new_password":"   "})", true, ""},
        {"a1", "s1", R"({"new_password":7})", true, ""},
        {"a1", "s1", R"({"new_password":" abc123 "})", false, " abc123 "},
        {"o1", "a1", R"({"new_password":null})", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.body);
        s.add_session(c.target);
        // Sets both flags to the opposite of what the reset must leave behind. s1 is reset five
        // times, so without this the flags from the round before could hide a reset that does not
        // write them.
        s.api.pool->acquire().exec(
            "UPDATE local_users SET must_change_password = FALSE, password_unset = TRUE WHERE id = $1", c.target);
        auto r = s.as(c.caller, "POST", std::string("/api/employees/") + c.target + "/reset-password", c.body);
        ASSERT_EQ(r.status, 200) << r.body;
        auto data = parse(r).at("data");
        // A generated password cannot be known beforehand, so it is read from the answer and then
        // pasted into the expected body. This works as long as it holds no character that JSON
        // would escape.
        const std::string password(data.at("new_password").as_string());
        EXPECT_EQ(r.body, std::string(R"({"data":{"generated":)") + (c.generated ? "true" : "false") +
                              R"(,"message":"Đã đặt lại mật khẩu — nhân viên phải đổi mật khẩu ở lần đăng nhập tới",)"
                              R"("must_change_password":true,"new_password":")" +
                              password + "\"}}");
        if (c.generated) {
            // The generated password has a fixed length of eight, above the minimum of six for
            // typed ones.
            EXPECT_EQ(password.size(), 8u);
        } else {
            EXPECT_EQ(password, c.typed);
        }
        auto row = s.api.pool->acquire().query_one(
            "SELECT password_hash, must_change_password, password_unset FROM local_users WHERE id = $1", c.target);
        // Checks the stored hash against the password in the answer, since a password that was
        // shown but not saved would lock the employee out.
        EXPECT_TRUE(auth::verify_password(password, row.get<std::string>(0)));
        EXPECT_TRUE(row.get<bool>(1));
        EXPECT_FALSE(row.get<bool>(2));
        // Whoever was signed in with the old password is signed out, also when the target is an
        // admin reset by the owner.
        EXPECT_EQ(s.sessions(c.target), 0);
    }
}

}  // namespace
}  // namespace mervane::handlers::employees_api
