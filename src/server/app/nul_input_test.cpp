// A NUL in a text a client sends (JSON "\u0000", a query "%00") is refused
// with the readers' own texts, on every route that reads a record.
#include <gtest/gtest.h>

#include "people/route_table/route_table.hpp"
#include "tests/support/api_fixture.hpp"

namespace mervane::http {
namespace {

TEST(NulInput, BodiesAndQueriesWithANulAreRefusedByTheReaders) {
    test::ApiFixture api("nul_input");
    api.add_user("u-own", "chu", std::nullopt, "matkhau1", "owner");
    const std::string token = api.token_for("u-own", "chu", "owner");
    struct Case {
        const char* what;
        std::string method;
        std::string target;
        std::string body;
        int status;
        std::string text;
    };
    const std::string data = "Failed to deserialize the JSON body into the target type: ";
    const std::string query = "Failed to deserialize query string: ";
    const Case cases[] = {
        {"sign-in name", "POST", "/api/auth/login", R"({"username":"chu\u0000x","password":"matkhau1"})", 422,
         data + "username: invalid value: string \"chu\\0x\", expected a string without NUL characters at line 1 "
                "column 24"},
        {"new employee's full name", "POST", "/api/employees",
         R"({"username":"ban.hang","password":"matkhau1","full_name":"\u0000","role":"sales"})", 422,
         data + "full_name: invalid value: string \"\\0\", expected a string without NUL characters at line 1 "
                "column 65"},
        {"list search", "GET", "/api/employees?search=a%00b", "", 400,
         query + "invalid value for field `search`: a NUL character is not allowed"},
        {"list search, escaped sort", "GET", "/api/employees?sort_by=%00", "", 400,
         query + "invalid value for field `sort_by`: a NUL character is not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = api.with_bearer(c.method, c.target, token, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.body, c.text);
    }
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_users"), 1);
    // A query value that only looks like one is read as usual.
    EXPECT_EQ(api.with_bearer("GET", "/api/employees?search=%2500", token).status, 200);
}

// Every route that takes an id, a key or a file name in its path, with each
// method it has: a NUL there names nothing and is refused before any handler
// or query sees it.
TEST(NulInput, ANulInAPathSegmentIsRefusedOnEveryRouteWithAParameter) {
    test::ApiFixture api("nul_path");
    api.add_user("u-own", "chu", std::nullopt, "matkhau1", "owner");
    const std::string token = api.token_for("u-own", "chu", "owner");
    int routes = 0;
    for (const auto& row : app::route_table()) {
        const std::string_view pattern = row.path;
        if (pattern.find(':') == std::string_view::npos) continue;
        // Every parameter gets "%00"; the first one names the refusal.
        std::string path, first;
        for (std::size_t i = 0; i < pattern.size();) {
            if (pattern[i] != ':') {
                path += pattern[i++];
                continue;
            }
            std::size_t end = pattern.find('/', i);
            if (end == std::string_view::npos) end = pattern.size();
            if (first.empty()) first = std::string(pattern.substr(i + 1, end - i - 1));
            path += "a%00b";
            i = end;
        }
        const std::pair<const char*, std::string_view> methods[] = {
            {"GET", row.get}, {"POST", row.post}, {"PUT", row.put}, {"DELETE", row.del}};
        for (auto [method, name] : methods) {
            if (name.empty()) continue;
            SCOPED_TRACE(std::string(method) + " " + path);
            ++routes;
            auto r = api.with_bearer(method, path, token, "{}");
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(r.body, "Invalid `" + first + "` in the path: a NUL character is not allowed");
        }
    }
    EXPECT_NE(routes, 0);
    // An escaped percent sign is an ordinary character: the route answers.
    auto plain = api.with_bearer("GET", "/api/customers/%2500", token);
    EXPECT_EQ(plain.status, 404) << plain.body;
}

}  // namespace
}  // namespace mervane::http
