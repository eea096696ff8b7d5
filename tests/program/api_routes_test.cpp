// The declared API as a whole: every path answers each of its methods with the
// handler of that cell and 405 for the others.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "auth/password_hash.hpp"
#include "app/router.hpp"
#include "app/work_limits.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/db/work_scope.hpp"
#include "platform/http/listener.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane {
namespace {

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
    std::unique_ptr<http::Service> svc = app::build_router(state::AppState{}, app::all_handlers());
    test::InProcessClient client{*svc};
};

TEST_F(ApiRoutes, TheTableDeclaresEveryPathOnceWithItsHandlers) {
    auto& rows = app::route_table();
    size_t get = 0, post = 0, put = 0, del = 0;
    std::set<std::string_view> paths, names;
    for (auto& r : rows) {
        EXPECT_TRUE(paths.insert(r.path).second) << r.path;
        for (auto n : {r.get, r.post, r.put, r.del})
            if (!n.empty()) {
                EXPECT_TRUE(names.insert(n).second) << n;
            }
        get += !r.get.empty();
        post += !r.post.empty();
        put += !r.put.empty();
        del += !r.del.empty();
    }
    EXPECT_EQ(rows.size(), 172u);
    EXPECT_EQ(get, 114u);
    EXPECT_EQ(post, 75u);
    EXPECT_EQ(put, 30u);
    EXPECT_EQ(del, 31u);
}

TEST_F(ApiRoutes, EachCellReachesItsHandlerAndOtherMethodsAre405) {
    const auto built = app::all_handlers();
    for (auto& row : app::route_table()) {
        std::string path = concrete(row.path);
        std::string allow;
        for (auto [m, n] : {std::pair{"GET", row.get}, {"POST", row.post}, {"PUT", row.put}, {"DELETE", row.del}}) {
            if (n.empty()) continue;
            if (!allow.empty()) allow += ',';
            allow += m;
            if (std::string_view(m) == "GET") allow += ",HEAD";
        }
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
    auto r = client.get("/api/health", {{"authorization", "Bearer not-a-token"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"status":"ok","version":"0.1.0"})");
    EXPECT_EQ(r.header("content-type").value_or(""), "application/json");
    auto head = client.send("HEAD", "/api/health");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("content-type").value_or(""), "application/json");
    auto post = client.send("POST", "/api/health");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("allow").value_or(""), "GET,HEAD");
}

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
    auto scaffold = app::build_router(state::AppState{}, route_table::HandlerRegistry{});
    test::InProcessClient names{*scaffold};
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = names.send(c.method, c.path);
        EXPECT_EQ(r.status, 501);
        EXPECT_NE(r.body.find(std::string(": ") + c.handler + "\""), std::string::npos) << r.body;
    }
    EXPECT_EQ(client.send("DELETE", "/api/product-commissions/group-rates").status, 405);
}

TEST_F(ApiRoutes, UploadAndImportRoutesCarryTheirOwnBodyLimits) {
    constexpr size_t MiB = 1024 * 1024;
    struct Case {
        const char* method;
        const char* path;
        size_t limit;
    };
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
    const Case cases[] = {
        {"GET", "/api/health/", 404, "application/json"}, {"GET", "/API/health", 200, "text/html"},
        {"GET", "/api", 404, "application/json"},         {"DELETE", "/api/unknown-route?x=1", 404, "application/json"},
        {"GET", "/sales/123", 200, "text/html"},          {"POST", "/reports/pnl", 200, "text/html"},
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

TEST(BuildRouter, RefusesAHandlerNameThatIsNotDeclared) {
    route_table::HandlerRegistry reg;
    reg.emplace("list_customerz", [](const state::AppState&, http::Request&) { return http::Response{}; });
    EXPECT_THROW(app::build_router(state::AppState{}, reg), std::logic_error);
}

}  // namespace
}  // namespace mervane

// Reports, exports and imports take a slot of a small pool, in all and per
// user, through a real listener in front of the whole program: a burst of
// reports from one user is answered 503 beyond its slots (a few of them after
// a short wait for one), and while the reports that got a slot run, health,
// sign-in and a sale save are served.
namespace mervane::app {
namespace {

using namespace std::chrono_literals;
using test::error_body;

constexpr const char* kPerUserBusy =
    "Bạn đang chạy nhiều báo cáo hoặc lệnh nhập/xuất dữ liệu cùng lúc. Vui lòng chờ lệnh trước xong rồi thử lại.";
constexpr const char* kAllBusy =
    "Máy chủ đang bận chạy nhiều báo cáo hoặc lệnh nhập/xuất dữ liệu cùng lúc. Vui lòng thử lại sau ít phút.";

std::string heavy_request(const std::string& method, const std::string& target, const std::string& token,
                          const std::string& body = {}) {
    std::string r = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
    if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
    if (!body.empty()) r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

test::RawResponse heavy_exchange(uint16_t port, const std::string& bytes) {
    // The request line, then the Host of this PC at the port the test started.
    const auto line_end = bytes.find("\r\n") + 2;
    auto answers = test::raw_exchange(
        port, bytes.substr(0, line_end) + test::own_host_line(port) + bytes.substr(line_end), 1, 60000);
    return answers.empty() ? test::RawResponse{} : answers[0];
}

// Waits (boundedly, so a failure cannot hang the run) until `n` of the
// answers are in; the rest are still being worked on.
std::size_t heavy_wait_for_answers(std::vector<std::future<test::RawResponse>>& pending, std::size_t n) {
    auto give_up = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        std::size_t ready = 0;
        for (auto& f : pending)
            if (f.wait_for(0s) == std::future_status::ready) ++ready;
        if (ready >= n || std::chrono::steady_clock::now() > give_up) return ready;
        std::this_thread::sleep_for(10ms);
    }
}

TEST(HeavyWork, ABurstOfReportsIsCutAtItsSlotsWhileHealthSignInAndSalesAreServed) {
    test::StockShop shop("heavy_work");
    shop.stock("p1", "wa", 10);
    shop.api.pool->acquire().exec(
        "INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
        " VALUES ('adm', 'adm', $1, 'Quản trị', 'admin', TRUE, 100)",
        auth::hash_password("matkhau1"));
    http::ListenerOptions opt;  // the program's own thread count
    opt.address = "127.0.0.1";
    opt.port = 0;
    http::Listener listener(*shop.api.svc, opt);
    listener.start();
    const auto port = listener.port();
    const auto own = shop.api.token_for("own", "own", "owner");
    const auto adm = shop.api.token_for("adm", "adm", "admin");

    // The reports that get a slot wait on a table only they read until the
    // test lets them go: long-running reports, held as long as needed.
    auto holder = shop.api.pool->begin();
    holder.exec("LOCK TABLE supplier_groups IN ACCESS EXCLUSIVE MODE");
    auto report = [&](const std::string& token) {
        return std::async(std::launch::async, [&, token] {
            return heavy_exchange(port, heavy_request("GET", "/api/reports/supplier-debt", token));
        });
    };

    // One user sends more than the listener has threads.
    std::vector<std::future<test::RawResponse>> burst;
    for (int i = 0; i < 20; ++i) burst.push_back(report(own));
    ASSERT_EQ(heavy_wait_for_answers(burst, 18), 18u);
    std::vector<std::future<test::RawResponse>> running;
    for (auto& f : burst) {
        if (f.wait_for(0s) != std::future_status::ready) {
            running.push_back(std::move(f));
            continue;
        }
        // Refused by the heavy pool's share of one user (at once, or once
        // the short wait for a slot ran out), or, when more of them are in
        // flight at once than a user may have, before that.
        auto r = f.get();
        if (r.status == 429) {
            EXPECT_EQ(r.body, error_body(app::kUserBusyText));
        } else {
            EXPECT_EQ(r.status, 503);
            EXPECT_EQ(r.body, error_body(kPerUserBusy));
        }
    }
    ASSERT_EQ(running.size(), 2u);

    // Another user gets the slots left in all, and no more.
    std::vector<std::future<test::RawResponse>> second;
    for (int i = 0; i < 3; ++i) second.push_back(report(adm));
    ASSERT_EQ(heavy_wait_for_answers(second, 1), 1u);
    for (auto& f : second) {
        if (f.wait_for(0s) != std::future_status::ready) {
            running.push_back(std::move(f));
            continue;
        }
        auto r = f.get();
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.body, error_body(kAllBusy));
    }
    ASSERT_EQ(running.size(), 4u);

    // Meanwhile the rest of the shop goes on.
    auto health = heavy_exchange(port, heavy_request("GET", "/api/health", {}));
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"status":"ok","version":"0.1.0"})");
    auto login = heavy_exchange(
        port, heavy_request("POST", "/api/auth/login", {}, R"({"username":"clerk","password":"matkhau1"})"));
    EXPECT_EQ(login.status, 200) << login.body;
    auto sale = heavy_exchange(
        port,
        heavy_request(
            "POST", "/api/sales", own,
            R"({"order_date":)" + std::to_string(test::kStockDay) +
                R"(,"customer_id":"kh1","warehouse_id":"wa","items":[{"product_id":"p1","unit":"cai","quantity":1,"unit_price":100}]})"));
    EXPECT_EQ(sale.status, 200) << sale.body;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders"), 1);
    // A plain list of the same user is no heavy work.
    EXPECT_EQ(heavy_exchange(port, heavy_request("GET", "/api/sales", own)).status, 200);

    // Once let go, the reports that had a slot answer in full, and the slots
    // are free again.
    holder.rollback();
    for (auto& f : running) {
        auto r = f.get();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, R"({"data":[]})");
    }
    auto after = heavy_exchange(port, heavy_request("GET", "/api/reports/supplier-debt", own));
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(db::heavy_connections_lent(*shop.api.pool), 0u);
    listener.stop();
}

// A statement of ordinary request work that runs past its time-out is
// stopped: the request is answered with a clear text and the connection
// serves the next request.
TEST(HeavyWork, ARequestIsStoppedAtItsStatementTimeOut) {
    test::ApiFixture api("work_timeout");
    {
        db::WorkScope scope({std::chrono::milliseconds(200), false});
        auto conn = api.pool->acquire();
        try {
            conn.query("SELECT pg_sleep(5)");
            FAIL() << "the statement ran to its end";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.sqlstate(), "57014") << e.what();
        }
        EXPECT_EQ(conn.query_one("SELECT current_setting('statement_timeout')").get<std::string>(0), "200ms");
    }
    // Outside a request nothing limits the work, whatever a connection ran before.
    EXPECT_EQ(api.pool->acquire().query_one("SELECT current_setting('statement_timeout')").get<std::string>(0), "0");
    db::WorkScope request({kRequestStatementTimeout, false});
    EXPECT_EQ(api.pool->acquire().query_one("SELECT current_setting('statement_timeout')").get<std::string>(0), "30s");
}

}  // namespace
}  // namespace mervane::app
