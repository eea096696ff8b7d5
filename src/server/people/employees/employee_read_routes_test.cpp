// GET /api/employees and GET /api/employees/:id.
#include <gtest/gtest.h>

#include "people/employees/staff_fixture.hpp"

namespace mervane::handlers::employees_api {
namespace {

using namespace test;

// Codes out of name order, one inactive, one owner, one admin without a code.
void seed(Staff& s) {
    s.add("o1", "owner", "NV0000");
    s.add("a1", "admin");
    s.add("c1", "accountant", "NV0001", "thu@shop.vn");
    // No e-mail is given, so this account appears with a null e-mail in the list.
    s.add("s1", "sales", "NV0003");
    // The only inactive account. Its code lies between those of c1 and s1, so its place shows
    // whether it is sorted in by code.
    s.add("w1", "warehouse", "NV0002", std::nullopt, false);
    auto c = s.api.pool->acquire();
    c.exec("UPDATE local_users SET full_name = 'Lê Thu' WHERE id = 'c1'");
    c.exec("UPDATE local_users SET full_name = 'Trần Hà', kpi_target = 2500.5 WHERE id = 's1'");
    c.exec("UPDATE local_users SET full_name = 'Phạm Hoa' WHERE id = 'w1'");
}

// Keeps the order of the answer, so comparing the result checks sorting and paging as well as
// which accounts are present.
std::vector<std::string> ids(const http::Response& r) {
    std::vector<std::string> out;
    const auto v = parse(r);
    for (const auto& e : v.at("data").as_array()) out.emplace_back(e.at("id").as_string());
    return out;
}

TEST(EmployeeList, DefaultPageShowsActiveStaffWithoutTheOwnerByCode) {
    Staff s("emp_list_default");
    seed(s);
    auto r = s.as("a1", "GET", "/api/employees");
    ASSERT_EQ(r.status, 200) << r.body;
    // By code c1 (NV0001) comes before s1 (NV0003), and a1, who has no code, comes last. The owner
    // o1 and the inactive w1 are missing.
    EXPECT_EQ(ids(r), (std::vector<std::string>{"c1", "s1", "a1"}));
    auto v = parse(r);
    EXPECT_NE(r.body.find(
                  R"({"code":"NV0003","created_at":100,"email":null,"full_name":"Trần Hà","id":"s1","is_active":true,)"
                  R"("kpi_target":2500.5,"must_change_password":false,"role":"sales","username":"s1"})"),
              std::string::npos)
        << r.body;
    EXPECT_EQ(v.at("limit").as_int64(), 50);
    EXPECT_EQ(v.at("page").as_int64(), 1);
    EXPECT_EQ(v.at("total").as_int64(), 3);
    // Four keys are data, limit, page and total. A fifth one, such as the limited mark, must not
    // appear for a caller with the employee right.
    EXPECT_EQ(v.as_object().size(), 4u);
}

// Three accounts match throughout, so total stays 3 even where the page is empty. With
// page=2&limit=2 the first two are passed over and a1 remains; page=-4 is raised to 1. The largest
// page number times 100 would not fit in 64 bits, yet the answer must be an empty page that
// repeats the number as sent.
TEST(EmployeeList, PagingIsClampedNeverAnError) {
    Staff s("emp_list_paging");
    seed(s);
    struct Case {
        const char* query;
        std::int64_t limit, page;
        std::vector<std::string> ids;
    };
    // Above 100 the limit is held at 100; no lower bound: 0 gives the total
    // without rows, and a negative limit counts as 0.
    const Case cases[] = {
        {"page=1", 50, 1, {"c1", "s1", "a1"}},
        {"limit=7", 7, 1, {"c1", "s1", "a1"}},
        {"limit=101", 100, 1, {"c1", "s1", "a1"}},
        {"limit=500", 100, 1, {"c1", "s1", "a1"}},
        {"limit=-5", 0, 1, {}},
        {"limit=0", 0, 1, {}},
        {"limit=0&page=2", 0, 2, {}},
        {"limit=-9223372036854775808&page=3", 0, 3, {}},
        {"page=2&limit=2", 2, 2, {"a1"}},
        {"page=-4&limit=2", 2, 1, {"c1", "s1"}},
        {"page=9223372036854775807&limit=100", 100, 9223372036854775807, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto r = s.as("a1", "GET", std::string("/api/employees?") + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        auto v = parse(r);
        EXPECT_EQ(v.at("limit").as_int64(), c.limit);
        EXPECT_EQ(v.at("page").as_int64(), c.page);
        EXPECT_EQ(v.at("total").as_int64(), 3);
        EXPECT_EQ(ids(r), c.ids);
    }
    // Clamping applies to numbers that can be read. "abc" is no number and 100000000000000000000
    // is beyond 64 bits, so both are refused with 400; the test fixes only the start of that text.
    for (const char* refused : {"limit=abc", "limit=100000000000000000000"}) {
        SCOPED_TRACE(refused);
        auto bad = s.as("a1", "GET", std::string("/api/employees?") + refused);
        EXPECT_EQ(bad.status, 400);
        EXPECT_TRUE(bad.body.starts_with("Failed to deserialize query string: ")) << bad.body;
    }
}

TEST(EmployeeList, FiltersSearchAndSort) {
    Staff s("emp_list_filters");
    seed(s);
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    };
    // all=true overrides is_active=false: w1 joins the active accounts instead of standing alone,
    // while the owner stays out. "h_a" finds the "Hoa" of w1 but not the "Hà" of s1, which has
    // nothing between the two letters; "h%a" finds both. An unknown sort_by value falls back to
    // the order by code and is no error.
    const Case cases[] = {
        {"is_active=false", {"w1"}},
        {"all=true&is_active=false", {"c1", "w1", "s1", "a1"}},
        {"search=tran", {"s1"}},                  // accents ignored
        {"search=thu%40shop", {"c1"}},            // the e-mail
        {"search=nv0002&all=true", {"w1"}},       // the code, any case
        {"search=h_a&all=true", {"w1"}},          // "_" is any one character
        {"search=h%25a&all=true", {"w1", "s1"}},  // "%" any run of characters
        {"search=%20tran", {}},                   // the text is used as sent
        {"sort_by=full_name&sort_dir=desc", {"s1", "a1", "c1"}},
        {"sort_by=role", {"c1", "a1", "s1"}},
        {"sort_by=code;DROP", {"c1", "s1", "a1"}},
    };
    for (const auto& c : cases) {
        auto r = s.as("a1", "GET", std::string("/api/employees?") + c.query);
        ASSERT_EQ(r.status, 200) << c.query << r.body;
        EXPECT_EQ(ids(r), c.ids) << c.query;
    }
}

// A caller without the employee right still gets the list, but with fewer fields, a narrower
// search and fewer sort keys. The same caller then receives the right, and the reduction must
// vanish.
TEST(EmployeeList, WithoutTheEmployeeRightOnlyNamesAndCodes) {
    Staff s("emp_list_limited");
    seed(s);
    auto r = s.as("s1", "GET", "/api/employees?limit=1");
    ASSERT_EQ(r.status, 200) << r.body;
    // E-mail, user name, KPI target and creation time are missing from the row. The limited mark
    // stands on the row and at the top level, and total still counts all three matches although
    // the page holds one.
    EXPECT_EQ(r.body, R"({"data":[{"code":"NV0001","full_name":"Lê Thu","id":"c1","is_active":true,"limited":true,)"
                      R"("role":"accountant"}],"limit":1,"limited":true,"page":1,"total":3})");
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    };
    // Sorting by e-mail would give away something about a hidden field, so the request falls back
    // to the order by code and its desc is ignored as well. Role is part of the reduced row and
    // can still be sorted on, here sales, admin, accountant.
    const Case cases[] = {
        {"search=thu%40shop", {}},  // e-mail not searched
        {"search=s1", {}},          // nor the user name
        {"search=thu", {"c1"}},     // the name is
        {"sort_by=email&sort_dir=desc", {"c1", "s1", "a1"}},
        {"sort_by=role&sort_dir=desc", {"s1", "a1", "c1"}},
    };
    for (const auto& c : cases) {
        auto q = s.as("s1", "GET", std::string("/api/employees?") + c.query);
        ASSERT_EQ(q.status, 200) << c.query << q.body;
        EXPECT_EQ(ids(q), c.ids) << c.query;
    }

    // The upsert works whether or not the sales role already has a row for this feature.
    s.api.pool->acquire().exec("INSERT INTO role_permissions (role, feature, allowed, updated_at) VALUES ('sales', "
                               "'master.employees', TRUE, 0)"
                               " ON CONFLICT (role, feature) DO UPDATE SET allowed = TRUE");
    auto granted = s.as("s1", "GET", "/api/employees?search=thu%40shop");
    ASSERT_EQ(granted.status, 200) << granted.body;
    // The same search by e-mail found nothing before the grant.
    EXPECT_EQ(ids(granted), (std::vector<std::string>{"c1"}));
    // The key is gone altogether, not set to false.
    EXPECT_FALSE(parse(granted).as_object().contains("limited"));
}

TEST(EmployeeView, OwnAccountAlwaysOthersWithTheRight) {
    Staff s("emp_view");
    seed(s);
    struct Case {
        const char* caller;
        const char* id;
        int status;
        std::string body_start;
    };
    // s1 gets the same 403 for c1 and for an id that does not exist: the right is checked before
    // the account is looked up, so the answer does not tell which ids exist. The single view also
    // shows the owner and inactive accounts, which the default list leaves out.
    const Case cases[] = {
        {"s1", "s1", 200, R"({"data":{"code":"NV0003","created_at":100,)"},
        {"s1", "c1", 403, error_body("Bạn không có quyền xem thông tin nhân viên khác. Liên hệ chủ cửa hàng nếu cần.")},
        {"s1", "nobody", 403,
         error_body("Bạn không có quyền xem thông tin nhân viên khác. Liên hệ chủ cửa hàng nếu cần.")},
        {"a1", "nobody", 404, error_body("Không tìm thấy nhân viên")},
        {"a1", "o1", 200, R"({"data":{"code":"NV0000",)"},
        {"a1", "w1", 200, R"({"data":{"code":"NV0002",)"},
    };
    for (const auto& c : cases) {
        auto r = s.as(c.caller, "GET", std::string("/api/employees/") + c.id);
        EXPECT_EQ(r.status, c.status) << c.caller << " " << c.id;
        // For refusals body_start is the complete error body; for the successful cases it is just
        // the beginning, enough to tell by the code whose account was returned.
        EXPECT_TRUE(r.body.starts_with(c.body_start)) << r.body;
    }
    // Sent without a signed-in caller, hence 401 and not the 403 of a missing right.
    auto none = s.api.send("GET", "/api/employees/s1", "", {});
    EXPECT_EQ(none.status, 401);
}

}  // namespace
}  // namespace mervane::handlers::employees_api
