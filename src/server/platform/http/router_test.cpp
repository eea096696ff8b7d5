/*
 * Tests the router through its public methods, mostly on the route table built by sample. Its
 * handlers answer with their own name and the parameters they received, so comparing a body shows
 * both which route won and what it was given. Later tests build small routers of their own to
 * check refused registrations and the typed declarations that match returns. No sockets are
 * involved: requests are built in memory and passed straight to dispatch.
 */
#include "platform/http/router.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

namespace mervane::http {
namespace {

// Captures the name by value, since the handler outlives the argument. Parameters are appended in
// the order the router recorded them, as in "delete_unit id=P1 unit_id=U/2".
Handler named(const std::string& name) {
    return [name](Request& req) {
        std::string body = name;
        for (auto& [k, v] : req.params) body += " " + k + "=" + v;
        return plain_text_response(200, body);
    };
}

// Path and target are the same here, so paths passed in should carry no query.
Response call(const Router& r, std::string method, const std::string& path) {
    Request req;
    req.method = std::move(method);
    req.target = path;
    req.path = path;
    return r.dispatch(req);
}

// In the first two groups the ":id" routes are added before the literals beside them, so a literal
// that wins cannot owe it to registration order.
Router sample() {
    Router r;
    r.add("/api/stock-adjustments", "GET", named("list"));
    r.add("/api/stock-adjustments/:id", "GET", named("get"));
    r.add("/api/stock-adjustments/:id", "PUT", named("update"));
    r.add("/api/stock-adjustments/suggest-cost", "GET", named("suggest"));
    r.add("/api/product-commissions/:id", "DELETE", named("delete_pc"));
    r.add("/api/product-commissions/group-rates", "GET", named("group_rates"));
    r.add("/api/product-commissions/group-rates", "PUT", named("save_group_rates"));
    r.add("/api/products/:id/units/:unit_id", "DELETE", named("delete_unit"));
    r.add("/api/products/images/:filename", "GET", named("image"));
    r.add("/api/things", "GET", named("things"));
    // The one route with a limit of its own; GET on the same path keeps the default.
    r.add("/api/things", "POST", named("create_thing"), 10);
    r.add("/api/reports/sales-by-employee.csv", "GET", named("csv"));
    // 299 is a status the router itself does not produce, so it proves that the fallback answered.
    r.set_fallback([](Request&) { return plain_text_response(299, "fallback"); });
    return r;
}

// Each row gives a request and the exact status and body it must get. An empty body goes with 405,
// where the router sets only the status and the allow header.
TEST(Router, DispatchTable) {
    auto r = sample();
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"GET", "/api/stock-adjustments/suggest-cost", 200, "suggest"},
        {"GET", "/api/stock-adjustments/01ABC", 200, "get id=01ABC"},
        {"PUT", "/api/stock-adjustments/suggest-cost", 405, ""},  // the literal wins even for other methods
        {"GET", "/api/product-commissions/group-rates", 200, "group_rates"},
        {"DELETE", "/api/product-commissions/group-rates", 405, ""},
        {"DELETE", "/api/product-commissions/X1", 200, "delete_pc id=X1"},
        {"DELETE", "/api/products/P1/units/U%2F2", 200, "delete_unit id=P1 unit_id=U/2"},
        {"GET", "/api/products/images/a%20b.png", 200, "image filename=a b.png"},
        {"GET", "/api/reports/sales-by-employee.csv", 200, "csv"},
        {"GET", "/api/reports/sales-by-employee", 299, "fallback"},
        {"GET", "/api/things/", 299, "fallback"},               // trailing slash is another path
        {"GET", "/API/things", 299, "fallback"},                // case-sensitive
        {"GET", "/api/stock-adjustments//x", 299, "fallback"},  // an empty segment is no parameter
        {"GET", "/api/products/images/%FF", 400, "Invalid UTF-8 in `filename`"},
        {"PATCH", "/api/things", 405, ""},
        {"GET", "", 299, "fallback"},
    };
    for (auto& c : cases) {
        // Names the failing row, as the expectations below are shared by all of them.
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        auto res = call(r, c.method, c.path);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body);
    }
}

TEST(Router, MethodNotAllowedListsMethodsInRegistrationOrderWithHeadAfterGet) {
    auto r = sample();
    EXPECT_EQ(call(r, "DELETE", "/api/things").header("allow").value_or(""), "GET,HEAD,POST");
    EXPECT_EQ(call(r, "POST", "/api/stock-adjustments/7").header("allow").value_or(""), "GET,HEAD,PUT");
    // This path has only DELETE. HEAD is listed just where GET is registered.
    EXPECT_EQ(call(r, "GET", "/api/product-commissions/9").header("allow").value_or(""), "DELETE");
}

TEST(Router, HeadRunsGetAndKeepsOnlyTheHead) {
    auto r = sample();
    auto res = call(r, "HEAD", "/api/things");
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(res.omit_body);
    EXPECT_EQ(res.body, "things");  // length is still announced from it
    // HEAD is looked up as GET, and a path with only DELETE has none.
    EXPECT_EQ(call(r, "HEAD", "/api/product-commissions/9").status, 405);
}

TEST(Router, BodyLimitsAttachToTheirMethodOnly) {
    auto r = sample();
    EXPECT_EQ(r.body_limit_for("POST", "/api/things"), 10u);
    EXPECT_EQ(r.body_limit_for("GET", "/api/things"), kDefaultBodyLimit);
    // An unknown path has no endpoint to ask, so the default applies.
    EXPECT_EQ(r.body_limit_for("POST", "/nowhere"), kDefaultBodyLimit);
}

TEST(Router, RefusesDuplicateRegistrations) {
    Router r;
    r.add("/api/a/:id", "GET", named("a"));
    EXPECT_THROW(r.add("/api/a/:id", "GET", named("b")), std::logic_error);
    // The node after "/api/a" already names its parameter "id", so "key" conflicts although the
    // full path is longer and new.
    EXPECT_THROW(r.add("/api/a/:key/x", "GET", named("c")), std::logic_error);
    // Without a leading slash the pattern splits into no segments, which add refuses.
    EXPECT_THROW(r.add("api/a", "GET", named("d")), std::logic_error);
}

// What a builder binds to a route comes back, as the type it was bound as,
// with every request line that reaches the route: the method's own (HEAD:
// GET's) and one of the path's, whatever the method.
struct SampleDecl {
    // Stands in for a builder's declaration. The tests compare its address, not its content.
    std::string_view name;
};

TEST(Router, MatchHandsBackTheBoundDeclarationAsItsOwnType) {
    // Static, so the declarations outlive the router and the matches that point to them.
    static const SampleDecl list{"list"}, create{"create"}, get{"get"};
    Router r;
    r.add("/api/things", "GET", named("list"), std::nullopt, &list);
    r.add("/api/things", "POST", named("create"), std::nullopt, &create);
    r.add("/api/things/:id", "GET", named("get"), std::nullopt, &get);
    r.add("/api/bare", "GET", named("bare"));
    struct Case {
        const char* method;
        const char* path;
        const SampleDecl* declaration;
        // Belongs to the first method registered on the path, hence GET's for a POST to
        // "/api/things".
        const SampleDecl* path_declaration;
    };
    const Case cases[] = {
        {"GET", "/api/things", &list, &list},
        {"HEAD", "/api/things", &list, &list},
        {"POST", "/api/things", &create, &list},
        {"DELETE", "/api/things", nullptr, &list},  // a method the path does not serve
        {"GET", "/api/things/7", &get, &get},
        {"GET", "/api/bare", nullptr, nullptr},  // bound without a declaration
        {"GET", "/api/nowhere", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const RouteMatch m = r.match(c.method, c.path);
        // An unbound declaration reads as nullptr, which is what the rows without one expect.
        EXPECT_EQ(m.declaration.as<SampleDecl>(), c.declaration);
        EXPECT_EQ(m.path_declaration.as<SampleDecl>(), c.path_declaration);
    }
}

// A declaration read as a type it was not bound as is refused, never
// reinterpreted; one bound as void cannot be bound at all.
TEST(Router, RefusesToReadADeclarationAsAnotherType) {
    // Differs from the bound type, so reading the declaration through it must throw.
    struct OtherDecl {
        int code;
    };
    static const SampleDecl list{"list"};
    Router r;
    r.add("/api/things", "GET", named("list"), std::nullopt, &list);
    const RouteMatch m = r.match("GET", "/api/things");
    try {
        (void)m.declaration.as<OtherDecl>();
        // Reached only if as() returned; without it a missing throw would pass unnoticed.
        ADD_FAILURE() << "read as another type";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "a route declaration was read as another type than the one it was bound as");
    }
    EXPECT_THROW((void)m.path_declaration.as<OtherDecl>(), std::logic_error);
    // With no route there is nothing bound, so any type may be asked for and the answer is nullptr
    // rather than a throw.
    EXPECT_EQ(r.match("GET", "/api/nowhere").declaration.as<OtherDecl>(), nullptr);
    // Checked at compile time: a void pointer carries no type to compare with when the declaration
    // is read.
    static_assert(!std::is_constructible_v<BoundDeclaration, const void*>);
    static_assert(std::is_constructible_v<BoundDeclaration, const SampleDecl*>);
}

}  // namespace
}  // namespace mervane::http
