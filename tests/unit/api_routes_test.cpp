// The declared API as a whole: every path answers each of its methods with the
// handler of that cell and 405 for the others.
#include <gtest/gtest.h>

#include "app/route_table.hpp"
#include "tests/support/http_client.hpp"

namespace mervane {
namespace {

// Turns a route pattern into a path that can be requested: from each ':' up to the next '/' or the
// end, the parameter name is replaced by one fixed id. So "/api/a/:id/b" becomes "/api/a/", the
// id, then "/b", and a pattern without ':' is returned unchanged.
std::string concrete(std::string_view pattern) {
    std::string out;
    size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == ':') {
            out += "01HZX5K0000000000000000000";
            while (i < pattern.size() && pattern[i] != '/') ++i;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

class ApiRoutes : public ::testing::Test {
protected:
    // Built from an empty AppState, so tests here can call only handlers that need no database.
    // `client` refers to this service, so `svc` must stay declared first: members are constructed
    // in order and destroyed in reverse.
    std::unique_ptr<http::Service> svc = app::build_router(app::AppState{}, app::all_handlers());
    test::InProcessClient client{*svc};
};

TEST_F(ApiRoutes, TheTableDeclaresEveryPathOnceWithItsHandlers) {
    auto& rows = app::route_table();
    size_t get = 0, post = 0, put = 0, del = 0;
    // insert().second is false for a duplicate. `names` spans all four methods, so a handler name
    // may stand in one cell of the table only.
    std::set<std::string_view> paths, names;
    for (auto& r : rows) {
        EXPECT_TRUE(paths.insert(r.path).second) << r.path;
        for (auto n : {r.get, r.post, r.put, r.del})
            if (!n.empty()) EXPECT_TRUE(names.insert(n).second) << n;
        // Each comparison adds 0 or 1; an empty name means the path does not declare that method.
        get += !r.get.empty();
        post += !r.post.empty();
        put += !r.put.empty();
        del += !r.del.empty();
    }
    // Exact totals, 248 cells over 170 paths, so adding or removing a route has to be matched
    // here.
    EXPECT_EQ(rows.size(), 170u);
    EXPECT_EQ(get, 112u);
    EXPECT_EQ(post, 75u);
    EXPECT_EQ(put, 30u);
    EXPECT_EQ(del, 31u);
}

TEST_F(ApiRoutes, EachCellReachesItsHandlerAndOtherMethodsAre405) {
    const auto built = app::all_handlers();
    for (auto& row : app::route_table()) {
        std::string path = concrete(row.path);
        // The expected Allow header, compared as exact text. The order is fixed and HEAD comes
        // along with GET, so a path with GET and PUT gives "GET,HEAD,PUT".
        std::string allow;
        for (auto [m, n] : {std::pair{"GET", row.get}, {"POST", row.post}, {"PUT", row.put}, {"DELETE", row.del}}) {
            if (n.empty()) continue;
            if (!allow.empty()) allow += ',';
            allow += m;
            if (std::string_view(m) == "GET") allow += ",HEAD";
        }
        // A second pass, because a 405 for an early method must already list the later ones: the
        // 405 for GET on a path with only DELETE has to say "DELETE".
        for (auto [m, n] : {std::pair{"GET", row.get}, {"POST", row.post}, {"PUT", row.put}, {"DELETE", row.del}}) {
            SCOPED_TRACE(std::string(m) + " " + path);
            // Built resources need a database; their own tests call them.
            if (!n.empty() && n != "health" && built.count(n)) continue;
            auto r = client.send(m, path);
            if (n.empty()) {
                EXPECT_EQ(r.status, 405);
                EXPECT_EQ(r.header("allow").value_or(""), allow);
            } else if (n == "health") {
                EXPECT_EQ(r.status, 200);
            } else {
                // Not built yet: the scaffold names the handler of this cell.
                EXPECT_EQ(r.status, 501);
                EXPECT_NE(r.body.find(std::string(n)), std::string::npos) << r.body;
            }
        }
    }
}

TEST_F(ApiRoutes, HealthAnswersWithoutAnyTokenAndHeadKeepsHeaders) {
    // The token is unusable on purpose: the 200 shows that the health route does not refuse a
    // caller over it.
    auto r = client.get("/api/health", {{"authorization", "Bearer not-a-token"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"status":"ok","version":"0.1.0"})");
    EXPECT_EQ(r.header("content-type").value_or(""), "application/json");
    auto head = client.send("HEAD", "/api/health");
    EXPECT_EQ(head.status, 200);
    // HEAD answers with the status and content type of GET but without the body.
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("content-type").value_or(""), "application/json");
    auto post = client.send("POST", "/api/health");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("allow").value_or(""), "GET,HEAD");
}

// Paths whose fixed last word could also be read as a parameter value, such as "negative-cash"
// where an account id might stand. The handler named in each case tells which route was chosen.
TEST_F(ApiRoutes, LiteralNeighboursOfParameterRoutes) {
    struct Case {
        const char* method;
        const char* path;
        const char* handler;
    };
    const Case cases[] = {
        {"GET", "/api/stock-adjustments/suggest-cost", "suggest_stock_adjustment_cost"},
        {"GET", "/api/purchases/suggest-price", "suggest_purchase_price"},
        {"GET", "/api/accounts/negative-cash", "list_negative_cash_accounts"},
        {"GET", "/api/debt-nettings/balances", "debt_netting_balances"},
        {"GET", "/api/product-commissions/group-rates", "list_group_commission_rates"},
        {"GET", "/api/products/images/suggested-price", "get_product_image"},
        {"GET", "/api/sales/customer-info/C1", "get_sale_customer_info"},
        {"GET", "/api/sales/deposit-preview/C1", "deposit_preview"},
        {"POST", "/api/sales/S1/confirm-warehouse", "confirm_warehouse_issue"},
        {"GET", "/api/reports/sales-by-employee.csv", "sales_by_employee_csv"},
    };
    // Without any built handler every cell answers 501 naming its handler, so
    // the route chosen shows whatever the handlers built so far do.
    auto scaffold = app::build_router(app::AppState{}, app::HandlerRegistry{});
    // The client refers to `scaffold`, which therefore has to outlive it.
    test::InProcessClient names{*scaffold};
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = names.send(c.method, c.path);
        EXPECT_EQ(r.status, 501);
        // The leading ": " and the closing quote force a match on the whole name; a longer name
        // that merely contains "deposit_preview" would not pass.
        EXPECT_NE(r.body.find(std::string(": ") + c.handler + "\""), std::string::npos) << r.body;
    }
    // The literal path keeps its own set of methods: one it lacks gives 405 and does not fall
    // through to a neighbouring parameter route.
    EXPECT_EQ(client.send("DELETE", "/api/product-commissions/group-rates").status, 405);
}

TEST_F(ApiRoutes, UploadAndImportRoutesCarryTheirOwnBodyLimits) {
    constexpr size_t MiB = 1024 * 1024;
    struct Case {
        const char* method;
        const char* path;
        size_t limit;
    };
    // The limit depends on the method as well as the path: /api/attachments allows 26 MiB for POST
    // but 2 MiB for GET. The limits are only looked up here; no body is sent.
    const Case cases[] = {
        {"POST", "/api/customers/import", 20 * MiB}, {"POST", "/api/suppliers/import", 20 * MiB},
        {"POST", "/api/products/import", 20 * MiB},  {"POST", "/api/products/P1/image", 6 * MiB},
        {"POST", "/api/attachments", 26 * MiB},      {"GET", "/api/attachments", 2 * MiB},
        {"POST", "/api/tools/restore", 201 * MiB},   {"POST", "/api/customers", 2 * MiB},
    };
    for (auto& c : cases) EXPECT_EQ(svc->body_limit_for(c.method, c.path), c.limit) << c.path;
}

TEST_F(ApiRoutes, UnmatchedPathsGoToTheInterfaceOrTheApi404) {
    const std::string api404 = R"({"error":"Không tìm thấy API","message":"Không tìm thấy API"})";
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* content_type;
    };
    // The prefix is matched by case, so "/API/health" gets the interface page, while "/api" alone
    // and a trailing slash after health count as unknown API paths. Outside the API the method
    // does not matter: a POST to "/reports/pnl" also gets the page.
    const Case cases[] = {
        {"GET", "/api/health/", 404, "application/json"},
        {"GET", "/API/health", 200, "text/html"},
        {"GET", "/api", 404, "application/json"},
        {"DELETE", "/api/unknown-route?x=1", 404, "application/json"},
        {"GET", "/sales/123", 200, "text/html"},
        {"POST", "/reports/pnl", 200, "text/html"},
        {"GET", "/favicon.svg", 200, "image/svg+xml"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = client.send(c.method, c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("content-type").value_or(""), c.content_type);
        if (c.status == 404) {
            EXPECT_EQ(r.body, api404);
        }
        // Answers of the fallback pass the cross-origin layer like any other.
        EXPECT_EQ(r.header("access-control-allow-origin").value_or(""), "*");
    }
}

// A registered name that no table cell declares makes build_router throw, so a misspelt handler
// stops the build of the router and cannot sit there unreachable. The handler body is a
// placeholder, as the throw comes before any request.
TEST(BuildRouter, RefusesAHandlerNameThatIsNotDeclared) {
    app::HandlerRegistry reg;
    reg.emplace("list_customerz", [](const app::AppState&, http::Request&) { return http::Response{}; });
    EXPECT_THROW(app::build_router(app::AppState{}, reg), std::logic_error);
}

}  // namespace
}  // namespace mervane
