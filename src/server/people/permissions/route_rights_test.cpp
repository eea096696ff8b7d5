/*
 * Pins down which right an API request needs, both with literal tables of requests and by walking
 * the declared routes. Most requests are matched to a route before a lookup sees them, because the
 * lookups answer from the declaration the router matched and turn to the prefix rules only when
 * there is none. The loops over app::all_routes() take in a new route without an edit here, while
 * the literal tables have to be extended by hand. The last tests cover what the reserved
 * connections serve, the default features of each role, and how roles rank against each other.
 */
#include "people/permissions/route_rights.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "people/permissions/feature_catalog.hpp"
#include "people/permissions/role_keys.hpp"
#include "people/route_table/route_table.hpp"
#include "tests/support/routed_request.hpp"

namespace mervane::permissions {
namespace {

// Neighbouring rows mark where a rule ends. POST /api/tools/restore needs admin.backup and so does
// DELETE on the same path, but GET on it or POST one level below needs nothing. A change to one
// prefix rule should be matched by a row on each side of its edge.
TEST(RouteRight, FeatureAndActionPerMethodAndPath) {
    // An open row leaves the last three strings empty, but only feature is tested for that; column
    // and verb are then not compared.
    struct Case {
        const char* method;
        const char* path;
        const char* feature;  // "" = no right asked for
        const char* column;
        const char* verb;
    };
    const Case cases[] = {
        // Finance reports: the path itself or below it; a longer word is a plain report.
        {"GET", "/api/reports/pnl", "reports.finance", "allowed", "xem"},
        {"GET", "/api/reports/pnl-by-order", "reports.finance", "allowed", "xem"},
        {"GET", "/api/reports/pnl/2024", "reports.finance", "allowed", "xem"},
        {"HEAD", "/api/reports/supplier-aging", "reports.finance", "allowed", "xem"},
        {"GET", "/api/reports/pnlx", "reports.read", "allowed", "xem"},
        {"GET", "/api/reports/sales-detail", "reports.read", "allowed", "xem"},
        {"GET", "/api/dashboard/summary", "reports.read", "allowed", "xem"},
        {"GET", "/api/purchase-order-items", "ops.purchases", "allowed", "xem"},
        {"OPTIONS", "/api/debt-nettings/1", "fin.debt_netting", "allowed", "xem"},
        // Settings: only the system page is a guarded read.
        {"GET", "/api/settings/system", "admin.system_config", "allowed", "xem"},
        {"GET", "/api/settings/system/", "", "", ""},
        {"GET", "/api/settings", "", "", ""},
        {"GET", "/api/permissions", "", "", ""},
        {"PUT", "/api/settings", "admin.system_config", "can_edit", "sửa"},
        {"PUT", "/api/permissions", "admin.permissions", "can_edit", "sửa"},
        {"POST", "/api/permissions/x", "", "", ""},
        // Master data and documents are open to read, guarded to write.
        {"GET", "/api/customers", "", "", ""},
        {"GET", "/api/sales/1", "", "", ""},
        {"GET", "/api/employees", "", "", ""},
        {"GET", "/api/stock-transfers", "", "", ""},
        {"POST", "/api/customers", "master.customers", "can_add", "thêm"},
        {"DELETE", "/api/employees/7", "master.employees", "can_delete", "xoá"},
        {"PATCH", "/api/products/7", "master.products", "can_edit", "sửa"},
        {"POST", "/api/customers/1/rename-code", "master.customers", "can_add", "thêm"},
        // Warehouse confirmation wins over the document, not over master data.
        {"POST", "/api/sales/1/confirm-warehouse", "warehouse.confirm", "can_add", "thêm"},
        {"POST", "/api/sales/1/unconfirm-warehouse", "warehouse.confirm", "can_add", "thêm"},
        {"POST", "/api/customers/1/confirm-warehouse", "master.customers", "can_add", "thêm"},
        // Renaming a lot edits.
        {"POST", "/api/purchase-order-items/9/rename-lot", "ops.purchases", "can_edit", "sửa"},
        {"POST", "/api/opening-stocks/9/rename-lot", "master.opening_stocks", "can_edit", "sửa"},
        {"POST", "/api/purchase-order-items", "", "", ""},
        {"POST", "/api/product-commissions/group-rates", "admin.system_config", "can_add", "thêm"},
        {"POST", "/api/product-commissions", "master.products", "can_add", "thêm"},
        // Use-only tools: the view column and the verb "dùng" whatever the method.
        {"POST", "/api/tools/backup", "admin.backup", "allowed", "dùng"},
        {"DELETE", "/api/tools/backups/x.zip", "admin.backup", "allowed", "dùng"},
        {"POST", "/api/tools/backups/restore", "admin.backup", "allowed", "dùng"},
        {"PUT", "/api/tools/backup-config", "admin.backup", "allowed", "dùng"},
        {"POST", "/api/tools/restore", "admin.backup", "allowed", "dùng"},
        {"POST", "/api/tools/restore/x", "", "", ""},
        {"POST", "/api/period-locks/unlock", "admin.period_lock", "allowed", "dùng"},
        {"POST", "/api/period-locks/lock", "admin.period_lock", "allowed", "dùng"},
        {"POST", "/api/period-locks", "", "", ""},
        {"POST", "/api/tools/recalculate-cost", "admin.recalc_cost", "allowed", "dùng"},
        {"POST", "/api/admin/recompute-cost-vat-flag", "admin.recalc_cost", "allowed", "dùng"},
        {"POST", "/api/tunnel/start", "admin.system_config", "can_add", "thêm"},
        {"POST", "/api/tunnel", "", "", ""},
        {"POST", "/api/units", "master.products", "can_add", "thêm"},
        {"PUT", "/api/units/3", "master.products", "can_edit", "sửa"},
        {"POST", "/api/unitsx", "", "", ""},
        {"POST", "/api/units-must-round", "master.products", "can_add", "thêm"},
        // Routes that check their own rights.
        {"POST", "/api/daily-lock/requests", "", "", ""},
        {"POST", "/api/daily-lock/requests/5/approve", "", "", ""},
        {"POST", "/api/auth/login", "", "", ""},
        {"POST", "/api/roles", "", "", ""},
        {"POST", "/api/kpi-tiers", "admin.system_config", "can_add", "thêm"},
        // Paths no route serves keep the prefix rules' answer, ahead of the router's 404 or 405.
        {"POST", "/api/customers-x", "master.customers", "can_add", "thêm"},
        {"GET", "/api/purchases/1/unknown", "ops.purchases", "allowed", "xem"},
        {"GET", "/api/reports/unknown", "reports.read", "allowed", "xem"},
        {"DELETE", "/api/tools/restore", "admin.backup", "allowed", "dùng"},
        {"POST", "/api/customers/1", "master.customers", "can_add", "thêm"},
        {"GET", "/api/tools/restore", "", "", ""},
        // Matched as sent: no case folding, no decoding.
        {"POST", "/api/Customers", "", "", ""},
        {"POST", "/api/%63ustomers", "", "", ""},
    };
    for (const auto& c : cases) {
        // All rows share the same assertions, so the trace is what tells which method and path
        // failed.
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // The lookup takes an already matched request: a served path gets its declaration's right,
        // an unserved one such as POST /api/customers-x the answer of the prefix rules.
        auto right = route_right(test::routed_request(c.method, c.path));
        if (*c.feature == '\0') {
            // The streamed right->feature is evaluated only when the expectation fails, which is
            // exactly when right holds a value, so an empty optional is not dereferenced here.
            EXPECT_FALSE(right.has_value()) << right->feature;
        } else {
            // Has to be an ASSERT, since the next line dereferences right. The price is that the
            // first row without a right ends the test and the later rows are not run.
            ASSERT_TRUE(right.has_value());
            // The defaulted comparison goes through string_view, so it compares the characters of
            // feature, column and verb, not their addresses.
            EXPECT_EQ(*right, (RouteRight{c.feature, c.column, c.verb}));
        }
    }
}

// Turns a declared pattern into a path a client could send by replacing each parameter, from its
// colon up to the next slash, with x1: "/api/daily-lock/requests/:id/approve" becomes
// "/api/daily-lock/requests/x1/approve". A pattern without a colon comes back unchanged.
std::string route_rights_concrete(std::string_view pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != ':') {
            out += pattern[i];
            continue;
        }
        // The inner loop stops on the last letter of the parameter's name, so the outer ++i lands
        // on the slash and copies it. With ":id/approve" it stops on "d". A parameter that ends
        // the pattern stops at the size check instead.
        out += "x1";
        while (i + 1 < pattern.size() && pattern[i + 1] != '/') ++i;
    }
    return out;
}

// Every declared route, with its path filled in, needs the right the prefix
// rules give it (the rules that still answer paths no route serves), so the
// declarations and the answers for unknown subpaths cannot drift apart. HEAD
// goes with GET.
TEST(RouteRight, EveryDeclarationAgreesWithThePrefixRules) {
    // Bound by reference on purpose: the address of r is compared with the matched route below,
    // and a copy would have an address of its own.
    for (const auto& r : app::all_routes()) {
        const std::string path = route_rights_concrete(r.path);
        // A GET route goes through the body twice, as GET and as HEAD. For another method the
        // second entry is empty and is skipped by the next line.
        for (std::string_view method : {r.method, std::string_view(r.method == "GET" ? "HEAD" : "")}) {
            if (method.empty()) continue;
            SCOPED_TRACE(std::string(method) + " " + path);
            const auto req = test::routed_request(std::string(method), path);
            // Proves that the filled-in path reaches this very declaration. If another route took
            // the path, for instance one with a parameter where this one has a fixed word, the
            // rights compared below would belong to the wrong route, so the test stops here.
            ASSERT_EQ(route_table::matched_route(req), &r);
            // Both sides are optionals, so a route that asks for no right agrees only if the
            // prefix rules give none either. This line compares the two sources directly.
            EXPECT_EQ(r.need.right, fallback_route_right(method, path));
            // Checks that the public lookup hands on the declaration's right for a matched
            // request.
            EXPECT_EQ(route_right(req), r.need.right);
        }
    }
}

// A route asks for a right or says why it is open. Reads are open only as
// "open to read"; a write without a right is one of these, so a new write
// route declared open fails here until it is looked at.
TEST(RouteRight, OnlyTheseWritesAskForNoRight) {
    // Keys are the method, a space and the pattern as declared, with ":id" left unfilled, so
    // renaming a parameter means editing its entry too. The loop looks keys up from the routes, so
    // an entry is consulted only while a route with that key asks for no right.
    const std::set<std::string> open_writes = {
        "POST /api/auth/register",
        "POST /api/auth/login",
        "POST /api/auth/recover-owner",
        "POST /api/auth/setup-from-cloud",
        "POST /api/auth/login-cloud",
        "POST /api/auth/refresh",
        "POST /api/auth/logout",
        "POST /api/auth/change-password",
        "POST /api/active-toggle",
        "POST /api/documents/rename",
        "POST /api/daily-lock/requests",
        "POST /api/daily-lock/requests/:id/approve",
        "POST /api/daily-lock/requests/:id/deny",
        "POST /api/attachments",
        "DELETE /api/attachments/:id",
        "POST /api/roles",
        "PUT /api/roles/:key",
        "DELETE /api/roles/:key",
        "POST /api/modules/install",
        "POST /api/modules/uninstall",
        "POST /api/tools/vat-repair/apply",
    };
    // Gathers the keys met so far; insert reports false for a key already present, which is how a
    // second declaration of the same method and pattern is caught.
    std::set<std::string> seen;
    for (const auto& r : app::all_routes()) {
        const std::string key = std::string(r.method) + " " + std::string(r.path);
        SCOPED_TRACE(key);
        EXPECT_TRUE(seen.insert(key).second) << "declared twice";
        // Unequal booleans here mean exactly one of the two is set: a right without a reason, or a
        // reason without a right. Having both fails, and so does having neither.
        EXPECT_NE(r.need.right.has_value(), !r.need.open_because.empty());
        if (r.need.right) continue;
        if (r.method == "GET") {
            // Compares the text of the reason, not the constant used, so liveness and own_profile
            // pass as well: both borrow their reason from open_read.
            EXPECT_EQ(r.need.open_because, permissions::need::open_read.open_because);
        } else {
            // An open route that is not a GET must meet two conditions: be listed above, and give
            // a reason other than "open to read", as own_check and own_account do.
            EXPECT_TRUE(open_writes.count(key));
            EXPECT_NE(r.need.open_because, permissions::need::open_read.open_because);
        }
    }
}

// Every path is sent as GET, although logout, refresh and change-password are declared as POST,
// which shows that the permission follows the path whatever the method. /api/health is open to all
// and still false, because being open does not set during_password_change.
TEST(RouteRight, PasswordChangePathsMatchExactly) {
    const std::pair<const char*, bool> cases[] = {
        {"/api/auth/me", true},      {"/api/auth/logout", true},
        {"/api/auth/refresh", true}, {"/api/auth/change-password", true},
        {"/api/auth/me/", false},    {"/api/auth/login", false},
        {"/api/auth/ME", false},     {"/api/auth/change-password/x", false},
        {"/api/health", false},
    };
    for (auto [path, allowed] : cases)
        EXPECT_EQ(allowed_during_password_change(test::routed_request("GET", path)), allowed) << path;
}

// The listener's last reserved connections serve staying alive and signing
// in, as the declarations say, and nothing else.
TEST(RouteTable, TheReserveServesHealthAndSignInOnly) {
    // Method and path must both fit: POST /api/auth/login is served, but GET on that path is not,
    // nor is the path with a trailing slash. HEAD /api/health goes with its GET. Logout is refused
    // even though a user with a temporary password may call it, so the two permissions are
    // separate.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"GET", "/api/health", true},        {"HEAD", "/api/health", true},
        {"POST", "/api/auth/login", true},   {"POST", "/api/auth/refresh", true},
        {"POST", "/api/health", false},      {"GET", "/api/auth/login", false},
        {"POST", "/api/auth/logout", false}, {"POST", "/api/auth/login/", false},
        {"GET", "/api/customers", false},    {"GET", "/", false},
    };
    for (auto [method, path, served] : cases)
        EXPECT_EQ(route_table::served_in_reserve(test::routed_request(method, path)), served) << method << " " << path;
}

// A reserved connection also serves whatever the desktop window asks: a
// loopback peer that names nobody else in a forwarding header. A LAN
// client, or one behind a local proxy or the relay, gets the routes only.
TEST(RouteTable, TheReserveAlsoServesTheDesktopWindow) {
    struct Case {
        const char* what;
        const char* peer;
        std::vector<http::Header> headers;
        // Set apart from the headers: the relayed row has a loopback peer and no forwarding
        // header, so this flag alone makes it refused.
        bool relayed;
        const char* method;
        const char* path;
        bool served;
    };
    // The three refused rows ask for the same list as the first and differ from it in one fact
    // each: the peer, a forwarding header, or the relayed flag. The LAN sign-in is served for its
    // route, not for its peer.
    const Case cases[] = {
        {"the window's list", "127.0.0.1", {}, false, "GET", "/api/customers", true},
        {"the window over IPv6", "::1", {}, false, "POST", "/api/sales", true},
        {"a LAN client's list", "192.168.1.20", {}, false, "GET", "/api/customers", false},
        {"a LAN client's sign-in", "192.168.1.20", {}, false, "POST", "/api/auth/login", true},
        {"behind a local proxy", "127.0.0.1", {{"x-forwarded-for", "10.0.0.3"}}, false, "GET", "/api/customers", false},
        {"relayed", "127.0.0.1", {}, true, "GET", "/api/customers", false},
    };
    for (const auto& c : cases) {
        // Built by hand because the answer also depends on the peer, the headers and the relayed
        // flag, which routed_request is not given.
        http::Request head;
        head.remote_addr = c.peer;
        head.headers = c.headers;
        head.relayed = c.relayed;
        head.method = c.method;
        head.path = c.path;
        // Comes after method and path are filled in, as they are what a route is matched on.
        test::match_route(head);
        EXPECT_EQ(route_table::reserve_serves(head), c.served) << c.what;
    }
}

TEST(FeatureCatalog, DefaultListsNameOnlyCatalogueKeys) {
    std::set<std::string_view> keys;
    // Also proves that the catalogue holds no key twice, since a repeated one makes insert report
    // false.
    for (const auto& f : feature_catalog()) EXPECT_TRUE(keys.insert(f.key).second) << f.key;
    for (auto role : {"accountant", "sales", "warehouse", "chief_accountant", "deputy_manager"}) {
        EXPECT_FALSE(default_features_for_role(role).empty()) << role;
        for (auto key : default_features_for_role(role)) EXPECT_TRUE(keys.count(key)) << role << " " << key;
    }
    // An empty list is the expected answer for owner and admin, and also for a key with no default
    // list. "Sales" shows that role keys are matched with their case, as "sales" above has a list.
    for (auto role : {"owner", "admin", "Sales", "kho_2"}) EXPECT_TRUE(default_features_for_role(role).empty()) << role;
    // Fixes the order of the list too, not just its contents: reports.read has to stay last for
    // warehouse.
    EXPECT_EQ(default_features_for_role("warehouse").back(), "reports.read");
}

TEST(FeatureCatalog, GrantSetSkipsReportScope) {
    const std::string_view scope_only[] = {"reports.finance", "reports.all_sales"};
    EXPECT_TRUE(non_report_scope_features(scope_only).empty());
    // Four names go in and eight pairs come out: reports.finance is dropped, the repeated
    // ops.sales counts once, and each of the two features left gives one pair for every number
    // from 0 to 3.
    const std::string_view twice[] = {"ops.sales", "reports.finance", "ops.sales", "fin.deposits"};
    EXPECT_EQ(non_report_scope_features(twice), (GrantSet{{"fin.deposits", 0},
                                                          {"fin.deposits", 1},
                                                          {"fin.deposits", 2},
                                                          {"fin.deposits", 3},
                                                          {"ops.sales", 0},
                                                          {"ops.sales", 1},
                                                          {"ops.sales", 2},
                                                          {"ops.sales", 3}}));
    // At four pairs a feature, 84 stands for 21 distinct features kept from the accountant's
    // defaults. Adding one more kept feature to that list makes it 88, so this number moves with
    // the list.
    EXPECT_EQ(non_report_scope_features(default_features_for_role("accountant")).size(), 84u);
}

TEST(RoleKeys, RanksAndPeers) {
    // A key without a rank of its own gets 1, the same as accountant. "Owner" and the empty string
    // land there too, so a misspelt key ranks low, not high.
    const std::pair<const char*, int> ranks[] = {
        {"owner", 4}, {"admin", 3}, {"chief_accountant", 2}, {"deputy_manager", 2}, {"accountant", 1}, {"kho_2", 1},
        {"Owner", 1}, {"", 1}};
    for (auto [role, rank] : ranks) EXPECT_EQ(role_rank(role), rank) << role;
    struct Peer {
        const char* actor;
        const char* target;
        bool peer_or_higher;
    };
    // The third value says whether the target stands level with the actor or above. The two roles
    // of rank 2 are peers of each other, while sales and warehouse are not; a role is its own
    // peer. The question has a direction: admin to owner is true, owner to admin is false.
    const Peer peers[] = {
        {"chief_accountant", "deputy_manager", true},
        {"chief_accountant", "chief_accountant", true},
        {"chief_accountant", "sales", false},
        {"sales", "sales", true},
        {"sales", "warehouse", false},
        {"sales", "admin", true},
        {"admin", "owner", true},
        {"owner", "admin", false},
    };
    for (const auto& p : peers)
        EXPECT_EQ(is_peer_or_higher_role(p.actor, p.target), p.peer_or_higher) << p.actor << " -> " << p.target;
    EXPECT_TRUE(is_owner_or_admin_role("admin"));
    // The key is compared with its case, so "Admin" gives no administrator's standing.
    EXPECT_FALSE(is_owner_or_admin_role("Admin"));
}

}  // namespace
}  // namespace mervane::permissions
