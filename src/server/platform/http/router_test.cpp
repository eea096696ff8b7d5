#include "platform/http/router.hpp"

#include <gtest/gtest.h>

namespace mervane::http {
namespace {

Handler named(const std::string& name) {
    return [name](Request& req) {
        std::string body = name;
        for (auto& [k, v] : req.params) body += " " + k + "=" + v;
        return plain_text_response(200, body);
    };
}

Response call(const Router& r, std::string method, const std::string& path) {
    Request req;
    req.method = std::move(method);
    req.target = path;
    req.path = path;
    return r.dispatch(req);
}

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
    r.add("/api/things", "POST", named("create_thing"), 10);
    r.add("/api/reports/sales-by-employee.csv", "GET", named("csv"));
    r.set_fallback([](Request&) { return plain_text_response(299, "fallback"); });
    return r;
}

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
    EXPECT_EQ(call(r, "GET", "/api/product-commissions/9").header("allow").value_or(""), "DELETE");
}

TEST(Router, HeadRunsGetAndKeepsOnlyTheHead) {
    auto r = sample();
    auto res = call(r, "HEAD", "/api/things");
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(res.omit_body);
    EXPECT_EQ(res.body, "things");  // length is still announced from it
    EXPECT_EQ(call(r, "HEAD", "/api/product-commissions/9").status, 405);
}

TEST(Router, BodyLimitsAttachToTheirMethodOnly) {
    auto r = sample();
    EXPECT_EQ(r.body_limit_for("POST", "/api/things"), 10u);
    EXPECT_EQ(r.body_limit_for("GET", "/api/things"), kDefaultBodyLimit);
    EXPECT_EQ(r.body_limit_for("POST", "/nowhere"), kDefaultBodyLimit);
}

TEST(Router, RefusesDuplicateRegistrations) {
    Router r;
    r.add("/api/a/:id", "GET", named("a"));
    EXPECT_THROW(r.add("/api/a/:id", "GET", named("b")), std::logic_error);
    EXPECT_THROW(r.add("/api/a/:key/x", "GET", named("c")), std::logic_error);
    EXPECT_THROW(r.add("api/a", "GET", named("d")), std::logic_error);
}

}  // namespace
}  // namespace mervane::http
