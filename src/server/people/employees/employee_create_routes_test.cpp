// POST /api/employees.
#include <gtest/gtest.h>

#include "auth/password_hash.hpp"
#include "people/employees/account_rules.hpp"
#include "people/employees/staff_fixture.hpp"
#include "platform/db/error.hpp"

namespace mervane::handlers::employees_api {
namespace {

using namespace test;

// Repeats the text of kAssignPeerRole by value, so a changed wording in the header shows up as a
// failure here.
constexpr const char* kAssign = "Không được gán vai trò ngang cấp hoặc cao cấp hơn mình";
constexpr const char* kOwnerOnly = "Chỉ chủ tài khoản mới được cấp vai trò Chủ/Admin";

// The arguments are pasted into the JSON unescaped, so they must hold no quote or backslash. The
// fixed password has eight characters, above the minimum of six, which leaves the name and the
// role as the possible reasons for a refusal.
std::string body(const std::string& username, const std::string& role) {
    return R"({"username":")" + username + R"(","password":"matkhau9","full_name":"Nhân viên","role":")" + role + "\"}";
}

// Most rows break several rules at once, and the single text that comes back shows which check ran
// first. Reordering the checks in the handler therefore fails here even if each still works.
TEST(EmployeeCreate, RefusalsComeInTheirOrder) {
    Staff s("emp_create_order");
    s.add("o1", "owner");
    s.add("hana", "sales", std::nullopt, "ha@shop.vn");
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string text;
    };
    // The first row has a blank full name, a bad user name and a one-character password, and must
    // be answered for the full name. The fifth has a taken user name and a five-character
    // password, and must be answered for the password, so a short password does not reveal that
    // the name exists.
    const Case cases[] = {
        {"blank name before a bad user name", R"({"username":"hà","password":"1","full_name":" \u00a0"})", 400,
         error_body("Vui lòng nhập họ tên")},
        {"user name before e-mail", R"({"username":"hà","email":"x@","password":"1","full_name":"A"})", 400,
         error_body("Tên đăng nhập 3–32 ký tự, chỉ gồm chữ không dấu, số, dấu chấm hoặc gạch dưới")},
        {"e-mail before the password", R"({"email":"x@","password":"1","full_name":"A"})", 400,
         error_body("Email không hợp lệ")},
        {"no way to sign in", R"({"username":"  ","email":"","password":"1","full_name":"A"})", 400,
         error_body("Vui lòng nhập tên đăng nhập hoặc email để nhân viên đăng nhập")},
        {"password before uniqueness", R"({"username":"hana","password":"12345","full_name":"A"})", 400,
         error_body("Mật khẩu phải có ít nhất 6 ký tự")},
        {"uniqueness before the role", R"({"username":" HANA ","password":"123456","full_name":"A","role":" "})", 409,
         error_body("Tên đăng nhập đã tồn tại")},
        {"e-mail taken", R"({"email":"HA@shop.vn","password":"123456","full_name":"A"})", 409,
         error_body("Email đã tồn tại")},
        {"no role", R"({"username":"moi","password":"123456","full_name":"A","role":null})", 400,
         error_body("Vui lòng chọn vai trò")},
        {"unknown role", R"({"username":"moi","password":"123456","full_name":"A","role":" manager "})", 400,
         error_body("Vai trò 'manager' không tồn tại")},
    };
    for (const auto& c : cases) {
        auto r = s.as("o1", "POST", "/api/employees", c.body);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body, c.text) << c.what;
    }
    // A missing password gives 422 and not 400: the field is a plain string in the request record,
    // whereas an absent role is optional there and is refused by the handler with its own text.
    auto no_password = s.as("o1", "POST", "/api/employees", R"({"username":"moi","full_name":"A","role":"sales"})");
    EXPECT_EQ(no_password.status, 422);
    // The two accounts are the ones added above, so none of the refused requests stored anything.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM local_users"), 2);
}

TEST(EmployeeCreate, NobodyButTheOwnerCreatesARoleAtOrAboveTheirOwn) {
    Staff s("emp_create_ranks");
    s.add("o1", "owner");
    s.add("a1", "admin");
    s.add("c1", "chief_accountant");
    s.add("d1", "deputy_manager");
    s.add("s1", "sales");
    // These roles need the employee right first; otherwise a 403 could come from the missing right
    // instead of the rank rule under test.
    s.grant_employee_rights({"chief_accountant", "deputy_manager", "sales"});
    // The custom role must exist, or creating an account with it would be refused as an unknown
    // role before its rank mattered.
    s.api.pool->acquire().exec("INSERT INTO roles (key, label, created_at) VALUES ('kho_truong', 'Kho trưởng', 0)");
    struct Case {
        const char* caller;
        const char* role;
        int status;
        const char* refusal;
    };
    // Two refusals are told apart. Giving admin or owner without being the owner yields
    // kOwnerOnly, even for c1, whose rank alone would also forbid it. Any other role at or above
    // the caller's reach yields kAssign, including the custom role when sales asks for it.
    const Case cases[] = {
        {"o1", "admin", 200, nullptr},
        {"a1", "admin", 403, kOwnerOnly},
        {"a1", "owner", 403, kOwnerOnly},
        {"c1", "admin", 403, kOwnerOnly},
        {"a1", "chief_accountant", 200, nullptr},
        {"c1", "chief_accountant", 403, kAssign},
        {"c1", "deputy_manager", 403, kAssign},
        {"c1", "sales", 200, nullptr},
        {"d1", "kho_truong", 200, nullptr},
        {"s1", "sales", 403, kAssign},
        {"s1", "warehouse", 403, kAssign},
        {"s1", "kho_truong", 403, kAssign},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh name for each row, nv1x, nv2x and so on, keeps uniqueness from refusing a later
        // row and lets the count below speak for this row alone.
        const std::string name = "nv" + std::to_string(++n) + "x";
        auto r = s.as(c.caller, "POST", "/api/employees", body(name, c.role));
        EXPECT_EQ(r.status, c.status) << c.caller << " creates " << c.role << ": " << r.body;
        if (c.refusal) {
            EXPECT_EQ(r.body, error_body(c.refusal));
        }
        // Checks the table as well as the answer: a refused request must leave no account, and an
        // accepted one exactly one.
        EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM local_users WHERE username = '" + name + "'"),
                  c.status == 200 ? 1 : 0);
    }
}

// The request surrounds every text with blanks to show the difference: names, e-mail and role come
// back trimmed, the first two login fields also lower-cased, while the password keeps its outer
// spaces. The unknown "extra" member is ignored.
TEST(EmployeeCreate, StoresTheNormalisedAccountWithATemporaryPassword) {
    Staff s("emp_create_stored");
    s.add("o1", "owner");
    auto r = s.as("o1", "POST", "/api/employees",
                  R"({"username":" Thu.Ha ","password":" mật khẩu ","full_name":" Lê Thu ","email":" Thu@Shop.VN ",)"
                  R"("role":" sales ","kpi_target":1500000,"extra":1})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = parse(r).at("data");
    const std::string id(v.at("id").as_string());
    EXPECT_EQ(id.size(), 26u);
    const auto created_at = v.at("created_at").as_int64();
    // The time cannot be predicted, so it gets a lower bound here and is then copied into the
    // expected body below.
    EXPECT_GT(created_at, 1'600'000'000);
    // Comparing the whole text also fixes the order of the members and the number format: the
    // integer 1500000 that was sent returns as 1500000.0 because the target is a double.
    EXPECT_EQ(r.body, R"({"data":{"code":"NV0001","created_at":)" + std::to_string(created_at) +
                          R"(,"email":"thu@shop.vn","full_name":"Lê Thu","id":")" + id +
                          R"(","is_active":true,"kpi_target":1500000.0,"must_change_password":true,"role":"sales",)"
                          R"("username":"thu.ha"}})");
    auto stored = s.api.pool->acquire().query_one(
        "SELECT password_hash, must_change_password, is_active, code FROM local_users WHERE id = $1", id);
    // Verified with the spaces included; a password trimmed before hashing would fail this line.
    EXPECT_TRUE(auth::verify_password(" mật khẩu ", stored.get<std::string>(0)));
    EXPECT_TRUE(stored.get<bool>(1));
    EXPECT_TRUE(stored.get<bool>(2));

    auto view = s.as("o1", "GET", "/api/employees/" + id);
    // Reading the account back must give the creation answer byte for byte, which shows that the
    // answer matches what was stored.
    EXPECT_EQ(view.body, r.body);
}

// The rows build on one another in a single database. X7 does not count, so numbering starts at
// NV0001; after NV0010 the next is NV0011, without filling the gap; NVX99 is skipped and gives
// NV0012. Four digits are a minimum width, so NV9999 is followed by NV10000.
TEST(EmployeeCreate, CodesFollowTheHighestNumber) {
    Staff s("emp_create_codes");
    s.add("o1", "owner", "X7");
    struct Case {
        const char* existing;  // a further account with this code, or none
        const char* next;
    };
    const Case cases[] = {
        {nullptr, "NV0001"},   {"NV0010", "NV0011"},
        {"NVX99", "NV0012"},                                                           // not an "NV<digits>" code
        {"NV9999", "NV10000"}, {"NV99999999999999999999", "NV100000000000000000000"},  // beyond any integer column
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.existing) s.add("e" + std::to_string(n), "sales", c.existing);
        auto r = s.as("o1", "POST", "/api/employees", body("moi" + std::to_string(++n), "sales"));
        // Stops the test on a failure, since an error body has no data member to read the code
        // from.
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(parse(r).at("data").at("code").as_string(), c.next);
    }
}

TEST(EmployeeCreate, TheDatabaseNamesTheLoginNameConstraints) {
    // What a creation or update that lost a race meets: the table's own
    // constraints, which must map to the same refusal as the checks.
    Staff s("emp_create_constraints");
    s.add("hana", "sales", std::nullopt, "ha@shop.vn");
    struct Case {
        const char* username;
        std::optional<std::string> email;
        std::string conflict;
    };
    // Each row collides on one column and leaves the other free, so there is no doubt which
    // constraint the database reports.
    const Case cases[] = {
        {"hana", std::nullopt, "Tên đăng nhập đã tồn tại"},
        {"khac", "ha@shop.vn", "Email đã tồn tại"},
    };
    for (const auto& c : cases) {
        try {
            // Inserts directly, past the route and its uniqueness check, as a write that lost the
            // race would. Both rows can use the id 'x' because neither insert is expected to
            // succeed.
            s.api.pool->acquire().exec(
                "INSERT INTO local_users (id, username, email, password_hash, full_name, created_at)"
                " VALUES ('x', $1, $2, 'h', 'n', 0)",
                c.username, c.email);
            ADD_FAILURE() << "the insert went through";
        } catch (const db::Error& e) {
            auto found = login_name_conflict(e);
            ASSERT_TRUE(found.has_value()) << e.constraint();
            EXPECT_EQ(found->message(), c.conflict);
        }
    }
}

}  // namespace
}  // namespace mervane::handlers::employees_api
