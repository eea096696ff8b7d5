// Which requests the audit log records, what it reads from their paths and
// when it reads a request body.
#include "people/audit/request_facts.hpp"

#include <gtest/gtest.h>

#include "tests/support/routed_request.hpp"

namespace mervane::audit {
namespace {

// The sign-in and health paths hold none of the substrings is_recorded_request looks for, so their
// false can only come from the unrecorded flag of the matched route. That is why the requests are
// built with test::routed_request and not by hand.
TEST(AuditRecordedRequests, WritesToTheApiOnlyWithoutTheSkippedPaths) {
    struct Case {
        const char* method;
        const char* path;
        bool recorded;
    };
    // "post" is refused because methods are compared case-sensitively. "/api/" is recorded though
    // it names no resource, while "/api" lacks the closing slash of the prefix.
    // "/api/audit-logsx/1" is skipped because the audit log's own path is matched as a prefix.
    const Case cases[] = {
        {"POST", "/api/customers", true},
        {"PUT", "/api/customers/c1", true},
        {"DELETE", "/api/customers/c1", true},
        {"PATCH", "/api/customers/c1", true},
        {"GET", "/api/customers", false},
        {"HEAD", "/api/customers", false},
        {"OPTIONS", "/api/customers", false},
        {"post", "/api/customers", false},
        {"PURGE", "/api/customers", false},
        {"POST", "/api/", true},
        {"POST", "/api", false},
        {"POST", "/apix/customers", false},
        {"POST", "/index.html", false},
        {"POST", "/api/auth/login", false},
        {"POST", "/api/auth/login-cloud", false},
        {"POST", "/api/auth/refresh", false},
        {"POST", "/api/auth/logout", false},
        {"POST", "/api/health", false},
        {"POST", "/api/auth/change-password", false},
        {"POST", "/api/auth/login/", true},  // skip paths match exactly
        {"POST", "/api/auth/register", true},
        {"POST", "/api/tunnel/heartbeat-x", false},
        {"POST", "/api/tools/vat-repair/preview", false},
        {"POST", "/api/tools/cost-recalc-preview", true},  // "/preview" needs its slash
        {"DELETE", "/api/audit-logs", false},
        {"POST", "/api/audit-logsx/1", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(is_recorded_request(test::routed_request(c.method, c.path)), c.recorded) << c.method << " " << c.path;
}

// Checks resolve_audit_target and audit_action together, since the action depends on the id and
// rest found in the path.
TEST(AuditTargets, ResourceRecordRestAndAction) {
    struct Case {
        const char* method;
        const char* path;
        std::optional<std::string_view> key;  // row of the table, none for an unknown resource
        const char* label;
        std::optional<std::string> id;
        const char* rest;
        const char* action;
    };
    // The rows come in contrasting pairs. DELETE on "customers/c1" has an id and an empty rest, so
    // it is a "delete"; "roles" has no table, so in "roles/sales" the last segment lands in rest
    // and the same method gives "update". "customers/import" is a "create" without an id, while
    // "sales/s1/confirm-warehouse" has one and is "other". "settings/system" and "settings"
    // resolve to different rows of the table.
    const Case cases[] = {
        {"POST", "/api/customers", "customers", "Khách hàng", std::nullopt, "", "create"},
        {"DELETE", "/api/customers/c1", "customers", "Khách hàng", "c1", "", "delete"},
        {"DELETE", "/api/customers//c1/", "customers", "Khách hàng", "c1", "", "delete"},
        {"PUT", "/api/customers/c1", "customers", "Khách hàng", "c1", "", "update"},
        {"POST", "/api/customers/import", "customers", "Khách hàng", std::nullopt, "import", "create"},
        {"POST", "/api/sales/s1/confirm-warehouse", "sales", "Đơn bán", "s1", "confirm-warehouse", "other"},
        {"DELETE", "/api/products/p1/units/u1", "products", "Hàng hoá", "p1", "units/u1", "update"},
        {"DELETE", "/api/roles/sales", "roles", "Vai trò", std::nullopt, "sales", "update"},
        {"POST", "/api/roles", "roles", "Vai trò", std::nullopt, "", "create"},
        {"PUT", "/api/settings/system", "settings/system", "Cấu hình hệ thống", std::nullopt, "", "update"},
        {"PUT", "/api/settings", "settings", "Cài đặt", std::nullopt, "", "update"},
        {"POST", "/api/daily-lock/requests/r1/approve", "daily-lock", "Khoá sổ ngày", std::nullopt,
         "requests/r1/approve", "other"},
        {"POST", "/api/documents/rename", "documents", "Số chứng từ", std::nullopt, "rename", "other"},
        {"POST", "/api/active-toggle", "active-toggle", "Trạng thái hoạt động", std::nullopt, "", "other"},
        {"POST", "/api/auth/register", "auth", "Tài khoản", std::nullopt, "register", "other"},
        {"POST", "/api/widgets/w1/go", std::nullopt, "widgets", std::nullopt, "w1/go", "other"},
        {"POST", "/api/widgets", std::nullopt, "widgets", std::nullopt, "", "create"},
        {"POST", "/api/", std::nullopt, "", std::nullopt, "", "create"},
    };
    for (auto& c : cases) {
        // The target needs only the path; the action needs a routed request, because
        // "active-toggle" is recognised by its route's declaration.
        auto t = resolve_audit_target(c.path);
        // An unknown resource leaves entity null, so the key is read only behind this check and
        // compared as an empty optional otherwise.
        EXPECT_EQ(t.entity ? std::optional(t.entity->key) : std::nullopt, c.key) << c.path;
        EXPECT_EQ(t.entity_label, c.label) << c.path;
        EXPECT_EQ(t.entity_id, c.id) << c.path;
        EXPECT_EQ(t.rest, c.rest) << c.path;
        EXPECT_EQ(audit_action(test::routed_request(c.method, c.path), t), c.action) << c.method << " " << c.path;
    }
}

// Each false row breaks one condition of wants_request_body and keeps the others, so a failure
// points at a single rule.
TEST(AuditRequestBody, ReadOnlyForTheTwoJsonRoutesWithADeclaredSmallLength) {
    struct Case {
        const char* what;
        const char* path;
        std::vector<http::Header> headers;
        bool read;
    };
    // The mixed case and the charset parameter show that the type is lower-cased before comparing
    // and that only its beginning counts.
    const http::Header json{"Content-Type", "Application/JSON; charset=utf-8"};
    // The limit is inclusive: 65536 is read, 65537 is not. The row of nines does not fit 64 bits
    // and must be refused, not wrapped. One leading plus is accepted, but a second plus, a minus
    // or a space is not a digit and voids the length. With a trailing slash the path is no longer
    // the declared route, so its body is left alone.
    const Case cases[] = {
        {"toggle", "/api/active-toggle", {json, {"Content-Length", "40"}}, true},
        {"rename", "/api/documents/rename", {json, {"content-length", "+40"}}, true},
        {"at the limit", "/api/active-toggle", {json, {"content-length", "65536"}}, true},
        {"above the limit", "/api/active-toggle", {json, {"content-length", "65537"}}, false},
        {"overflowing length", "/api/active-toggle", {json, {"content-length", "99999999999999999999999"}}, false},
        {"no length", "/api/active-toggle", {json}, false},
        {"signed length", "/api/active-toggle", {json, {"content-length", "-4"}}, false},
        {"two plus signs", "/api/active-toggle", {json, {"content-length", "++4"}}, false},
        {"spaced length", "/api/active-toggle", {json, {"content-length", " 40"}}, false},
        {"not json", "/api/active-toggle", {{"content-type", "text/plain"}, {"content-length", "4"}}, false},
        {"json suffix type",
         "/api/active-toggle",
         {{"content-type", "application/merge-patch+json"}, {"content-length", "4"}},
         false},
        {"non-ascii type",
         "/api/active-toggle",
         {{"content-type", "application/json\xc3\xa9"}, {"content-length", "4"}},
         false},
        {"other path", "/api/customers", {json, {"content-length", "4"}}, false},
        {"trailing slash", "/api/active-toggle/", {json, {"content-length", "4"}}, false},
    };
    for (auto& c : cases) {
        // Built by hand because the case supplies its own headers. No method is set, as the audit
        // facts hold for every method of a path.
        http::Request r;
        r.path = c.path;
        r.headers = c.headers;
        // audit_from_body answers no for a request without a matched route, so without this step
        // the rows expecting true would fail.
        test::match_route(r);
        EXPECT_EQ(wants_request_body(r), c.read) << c.what;
    }
}

}  // namespace
}  // namespace mervane::audit
