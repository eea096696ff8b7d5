// The audit layer on the real route table and service chain: which answered
// requests leave a row and what the row holds. The resources behind most
// paths are stand-ins answering what each case needs.
#include "people/audit/audit_layer.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "auth/login_throttle.hpp"
#include "auth/tokens.hpp"
#include "people/audit/audit_logger.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace mervane::audit {
namespace {

using namespace mervane::test;

// Only the fixed start of the warning. The failure test matches it with starts_with, so whatever
// error text follows is free to vary.
constexpr std::string_view kWriteFailed = "audit: ghi nhật ký lỗi (bỏ qua, không ảnh hưởng thao tác): ";

// The real route table and layers around handlers that answer `answer` and
// remember the body they were given.
struct Rig {
    // Builds a second router beside the fixture's own, on the fixture's pool and key, so the layer
    // reads and writes the same database that entries() queries. The handlers capture this, so a
    // Rig has to stay at the address where it was built.
    explicit Rig(const std::string& db) : api(db) {
        route_table::HandlerRegistry stubs;
        // Every stub behaves alike: it keeps the body that reached it and returns a copy of
        // answer. None of them touches the database, so a case that "deletes" c1 or "renames" s1
        // leaves the seeded row as it was for the next case.
        for (auto name : {"create_customer", "delete_customer", "list_customers", "import_customers",
                          "confirm_warehouse_issue", "toggle_active", "rename_document", "delete_role",
                          "update_system_settings", "vat_repair_apply", "approve_unlock_request"})
            stubs.emplace(name, [this](const state::AppState&, http::Request& req) {
                seen_body = req.body;
                return answer;
            });
        // Only the audit slot is filled; the other slots stay as LayerSlots constructs them. No
        // test on the Rig signs in unless the token itself is the subject.
        http::LayerSlots layers;
        layers.audit = audit_layer(state::AppState{api.pool, api.key});
        svc = app::build_router(state::AppState{api.pool, api.key}, stubs, std::move(layers));
        // The seeded rows are what the layer can look up by the id in a path or body. Expected
        // references such as "KH001 - An" and "BH001" come from here and not from the stubbed
        // answers.
        auto c = api.pool->acquire();
        c.exec("INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH001', 'An', 1, 1)");
        c.exec(
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K01', 'Kho chính', 1, 1)");
        // The total carries a fraction on purpose: 1500000.4 has to appear in the summary as
        // 1.500.000đ, without decimals and with dots between the thousands.
        c.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, total, created_at, "
               "updated_at)"
               " VALUES ('s1', 'BH001', 1, 'c1', 'w1', 1500000.4, 1, 1)");
        c.exec("INSERT INTO expense_codes (id, code, name, created_at) VALUES ('e1', 'CP01', 'Điện', 1)");
    }

    // Sends one request straight into the service chain, with no socket. The default peer is a LAN
    // address, for which forwarding headers are ignored; cases about those headers pass a loopback
    // peer instead. No content-length is added, so a test that wants the layer to read the body
    // must declare it.
    http::Response send(std::string method, std::string path, std::string body = {},
                        std::vector<http::Header> headers = {}, std::string peer = "192.168.1.20",
                        bool relayed = false) {
        http::Request req;
        req.method = std::move(method);
        // The path is copied into target before the next line moves it away; the other way round,
        // target would be left with a moved-from string.
        req.target = path;
        req.path = std::move(path);
        req.headers = std::move(headers);
        req.body = std::move(body);
        req.remote_addr = std::move(peer);
        req.relayed = relayed;
        return svc->handle(req);
    }
    // Sets the reply for every following request until it is changed again, whichever stub is
    // reached.
    void answer_json(int status, std::string body) { answer = http::json_text_response(status, std::move(body)); }

    // One audit_logs row as read back. The optional members keep a NULL column apart from an empty
    // string, which the cases expecting std::nullopt depend on.
    struct Entry {
        std::optional<std::string> user_id, username, full_name;
        std::string action, method, path;
        std::optional<std::string> entity_type, entity_id, doc_no;
        std::string summary;
        std::optional<std::string> ip;
        int status;
    };
    // The get indexes follow the column order of the SELECT, and the braces follow the member
    // order of Entry, so a new column has to be added at the same place in all three.
    std::vector<Entry> entries() {
        std::vector<Entry> out;
        for (auto r : api.pool->acquire().query(
                 "SELECT user_id, username, full_name, action, method, path, entity_type, entity_id, doc_no, summary,"
                 " ip, status FROM audit_logs ORDER BY id"))
            out.push_back({r.get<std::optional<std::string>>(0), r.get<std::optional<std::string>>(1),
                           r.get<std::optional<std::string>>(2), r.get<std::string>(3), r.get<std::string>(4),
                           r.get<std::string>(5), r.get<std::optional<std::string>>(6),
                           r.get<std::optional<std::string>>(7), r.get<std::optional<std::string>>(8),
                           r.get<std::string>(9), r.get<std::optional<std::string>>(10), r.get<int>(11)});
        return out;
    }
    // Cases of one test share a database. Emptying the log before each request lets a row count of
    // 0 or 1 speak for that request alone.
    void clear() { api.pool->acquire().exec("DELETE FROM audit_logs"); }

    // The declaration order matters: svc is built from api's pool and key, and being last it is
    // destroyed first, before the fixture, the answer and the body string its handlers refer to.
    ApiFixture api;
    http::Response answer;
    std::string seen_body;
    std::unique_ptr<http::Service> svc;
};

// Covers both conditions for a row: a writing method and a status in 2xx. A 302 counts as not
// done, just like a 4xx or 5xx. The two import cases differ only in data.dry_run, so the layer has
// to look into the answer's body: a trial run answered 200 changed nothing and leaves no row.
TEST(AuditLayer, WhichAnsweredRequestsLeaveARow) {
    Rig rig("audit_layer_recording");
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        int status;
        std::string answer;
        bool recorded;
    };
    const Case cases[] = {
        {"created", "POST", "/api/customers", 201, R"({"id":"c1"})", true},
        {"plain 200", "DELETE", "/api/customers/c1", 200, "{}", true},
        {"refused 400", "POST", "/api/customers", 400, "{}", false},
        {"refused 403", "DELETE", "/api/customers/c1", 403, "{}", false},
        {"not found 404", "DELETE", "/api/customers/c1", 404, "{}", false},
        {"conflict 409", "POST", "/api/customers", 409, "{}", false},
        {"failure 500", "POST", "/api/customers", 500, "{}", false},
        {"redirect 302", "POST", "/api/customers", 302, "{}", false},
        {"a read", "GET", "/api/customers", 200, "{}", false},
        {"a dry run", "POST", "/api/customers/import", 200, R"({"data":{"dry_run":true,"created":4}})", false},
        {"an import", "POST", "/api/customers/import", 200, R"({"data":{"dry_run":false,"created":4}})", true},
        {"unknown path", "POST", "/api/customers/c1/nothing", 404, "{}", false},
    };
    for (auto& c : cases) {
        rig.clear();
        rig.answer_json(c.status, c.answer);
        // The status is checked next to the row count, so a case cannot pass because the request
        // was answered by something other than intended.
        auto r = rig.send(c.method, c.path);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(rig.entries().size(), c.recorded ? 1u : 0u) << c.what;
    }
}

// Traces how path, method, answer and stored record combine into a row. The action does not follow
// from the method alone: POST gives create for a customer but other for a confirmation, and DELETE
// on a role is recorded as update.
TEST(AuditLayer, RowsOfRealRecords) {
    Rig rig("audit_layer_rows");
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        std::string answer;
        const char* action;
        const char* entity_type;
        std::optional<std::string> entity_id, doc_no;
        const char* summary;
    };
    // In the first case the answer says code X while the row says KH001 - An: the stored record,
    // found by the answer's id, wins over the answer's own fields. The import answer has no
    // skipped count, which is written as 0, and as it concerns no single record, both entity_id
    // and doc_no are NULL. For a tool, the rest of the path, vat-repair/apply, serves as the
    // reference.
    const Case cases[] = {
        {"create read back", "POST", "/api/customers", R"({"data":{"id":"c1","code":"X"}})", "create", "Khách hàng",
         "c1", "KH001 - An", "Thêm Khách hàng KH001 - An"},
        {"delete", "DELETE", "/api/customers/c1", "{}", "delete", "Khách hàng", "c1", "KH001 - An",
         "Xoá Khách hàng KH001 - An"},
        {"confirm", "POST", "/api/sales/s1/confirm-warehouse", R"({"ok":true})", "other", "Đơn bán", "s1", "BH001",
         "Xác nhận xuất kho — Đơn bán BH001 (1.500.000đ)"},
        {"import", "POST", "/api/customers/import", R"({"data":{"created":3,"updated":1,"failed":2}})", "create",
         "Khách hàng", std::nullopt, std::nullopt, "Nhập Excel — Khách hàng: thêm 3, cập nhật 1, bỏ qua 0, lỗi 2"},
        {"role delete", "DELETE", "/api/roles/kho", "{}", "update", "Vai trò", std::nullopt, std::nullopt,
         "Sửa — Vai trò"},
        {"system settings", "PUT", "/api/settings/system", "{}", "update", "Cấu hình hệ thống", std::nullopt,
         std::nullopt, "Sửa Cấu hình hệ thống"},
        {"tool", "POST", "/api/tools/vat-repair/apply", "{}", "other", "Công cụ quản trị", std::nullopt,
         "vat-repair/apply", "Thao tác — Công cụ quản trị vat-repair/apply"},
        {"approve", "POST", "/api/daily-lock/requests/r1/approve", "{}", "other", "Khoá sổ ngày", std::nullopt,
         std::nullopt, "Duyệt yêu cầu mở khoá — Khoá sổ ngày"},
    };
    for (auto& c : cases) {
        rig.clear();
        rig.answer_json(200, c.answer);
        ASSERT_EQ(rig.send(c.method, c.path).status, 200) << c.what;
        auto rows = rig.entries();
        // ASSERT and not EXPECT, because the lines below index rows[0], which does not exist when
        // nothing was recorded.
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].action, c.action) << c.what;
        EXPECT_EQ(rows[0].method, c.method) << c.what;
        EXPECT_EQ(rows[0].path, c.path) << c.what;
        EXPECT_EQ(rows[0].entity_type, c.entity_type) << c.what;
        EXPECT_EQ(rows[0].entity_id, c.entity_id) << c.what;
        EXPECT_EQ(rows[0].doc_no, c.doc_no) << c.what;
        EXPECT_EQ(rows[0].summary, c.summary) << c.what;
        EXPECT_EQ(rows[0].status, 200) << c.what;
    }
}

// The toggle's summary shows whether the layer read the body. When read, is_active false and the
// id e1 give "Ngừng hoạt động Loại thu chi CP01 - Điện"; when left unread, the entry falls back to
// "Bật hoạt động Bản ghi", with neither the record nor the direction taken from the request.
TEST(AuditLayer, RequestBodyReadOnlyWhenDeclaredAndHandedOnUnchanged) {
    Rig rig("audit_layer_request_body");
    rig.answer_json(200, R"({"ok":true})");
    const std::string toggle = R"({"entity":"expense_codes","id":"e1","is_active":false})";
    const http::Header json{"content-type", "application/json"};
    struct Case {
        const char* what;
        const char* path;
        std::vector<http::Header> headers;
        const char* summary;
    };
    // All four cases send the same short body; only the headers differ. In the third, the declared
    // 65537 alone keeps the body from being read, although the real one is far smaller, so the
    // decision falls on the header before any reading starts.
    const Case cases[] = {
        {"declared",
         "/api/active-toggle",
         {json, {"content-length", std::to_string(toggle.size())}},
         "Ngừng hoạt động Loại thu chi CP01 - Điện"},
        {"no length", "/api/active-toggle", {json}, "Bật hoạt động Bản ghi"},
        {"length above the limit", "/api/active-toggle", {json, {"content-length", "65537"}}, "Bật hoạt động Bản ghi"},
        {"not json",
         "/api/active-toggle",
         {{"content-type", "text/plain"}, {"content-length", std::to_string(toggle.size())}},
         "Bật hoạt động Bản ghi"},
    };
    for (auto& c : cases) {
        rig.clear();
        ASSERT_EQ(rig.send("POST", c.path, toggle, c.headers).status, 200) << c.what;
        // Must hold for the read and the unread body alike: a layer that consumes the body for its
        // own use has to give the handler the same bytes back.
        EXPECT_EQ(rig.seen_body, toggle) << c.what;
        auto rows = rig.entries();
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].summary, c.summary) << c.what;
    }

    // A body longer than the read limit under a small declared length is not
    // handed on half-read: the handler gets an empty body, the row no JSON.
    rig.clear();
    {
        // The capture lives only in this block, around the one request expected to warn. The
        // declared 40 passes the check on the header, so the limit is met only while reading the
        // 70,000 bytes.
        LogCapture log(audit_logger());
        rig.send("POST", "/api/active-toggle", std::string(70'000, ' '), {json, {"content-length", "40"}});
        EXPECT_TRUE(log.has(spdlog::level::warn, "audit: đọc thân request lỗi: length limit exceeded"));
    }
    EXPECT_EQ(rig.seen_body, "");
    // The request is still recorded even though its body could not be read; only the details taken
    // from the body are missing.
    ASSERT_EQ(rig.entries().size(), 1u);
    EXPECT_EQ(rig.entries()[0].summary, "Bật hoạt động Bản ghi");

    rig.clear();
    // The stub renames nothing, so s1 still has the number BH001 in the database. BH-9 in doc_no
    // and summary can therefore come only from new_no in the request body.
    const std::string rename = R"({"doc_type":"sale","id":"s1","new_no":"BH-9"})";
    rig.send("POST", "/api/documents/rename", rename, {json, {"content-length", std::to_string(rename.size())}});
    EXPECT_EQ(rig.seen_body, rename);
    auto rows = rig.entries();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].entity_id, "s1");
    EXPECT_EQ(rows[0].doc_no, "BH-9");
    EXPECT_EQ(rows[0].summary, "Đổi số chứng từ (sale) thành BH-9");
}

// The layer parses the answer for the summary but must pass on the original bytes. The first body
// ends in a space after the closing brace, which would be lost if the parsed JSON were written out
// again.
TEST(AuditLayer, ResponseGoesOutByteForByte) {
    Rig rig("audit_layer_response");
    struct Case {
        const char* what;
        const char* content_type;
        std::string body;
        const char* summary;
    };
    // No customer has the id zz, so the lookup finds nothing and the code KH9 from the answer is
    // used. Broken JSON still leaves a row, without a reference. The text/csv body holds valid
    // JSON, yet its content type keeps it from being used.
    const Case cases[] = {
        {"json", "application/json", R"({"data":{"id":"zz","code":"KH9"}} )", "Thêm Khách hàng KH9"},
        {"broken json", "application/json", R"({"data":)", "Thêm Khách hàng"},
        {"not json", "text/csv", R"({"data":{"code":"KH9"}})", "Thêm Khách hàng"},
    };
    for (auto& c : cases) {
        rig.clear();
        // Starts from an empty response so that no headers of the previous case, or of an earlier
        // answer_json, carry over.
        rig.answer = http::Response{};
        rig.answer.status = 201;
        rig.answer.headers = {{"content-type", c.content_type}, {"x-mark", "1"}};
        rig.answer.body = c.body;
        auto r = rig.send("POST", "/api/customers");
        EXPECT_EQ(r.status, 201) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        EXPECT_EQ(r.header("content-type"), c.content_type) << c.what;
        EXPECT_EQ(r.header("x-mark"), "1") << c.what;
        auto rows = rig.entries();
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].summary, c.summary) << c.what;
    }
}

// The stored address is the peer's own unless the peer is this machine and the request is not
// marked as relayed; only then may a forwarding header replace it.
TEST(AuditLayer, ClientAddressTrustsForwardingOnlyFromThisPc) {
    Rig rig("audit_layer_client_address");
    rig.answer_json(200, "{}");
    struct Case {
        const char* what;
        std::string peer;
        std::vector<http::Header> headers;
        bool relayed;
        std::optional<std::string> ip;
    };
    const Case cases[] = {
        {"lan peer, forged header", "192.168.1.20", {{"x-forwarded-for", "1.2.3.4"}}, false, "192.168.1.20"},
        {"local proxy, first forwarded part",
         "127.0.0.1",
         {{"x-forwarded-for", " 5.5.5.5 , 6.6.6.6"}},
         false,
         "5.5.5.5"},
        {"blank cf header falls through",
         "127.0.0.1",
         {{"cf-connecting-ip", "  "}, {"x-forwarded-for", "5.5.5.5"}},
         false,
         "5.5.5.5"},
        {"relayed never trusts headers", "127.0.0.1", {{"cf-connecting-ip", "8.8.8.8"}}, true, "127.0.0.1"},
        {"peer without headers", "fe80::1", {}, false, "fe80::1"},
        {"no peer, no header", "", {}, false, std::nullopt},
    };
    for (auto& c : cases) {
        rig.clear();
        rig.send("DELETE", "/api/customers/c1", {}, c.headers, c.peer, c.relayed);
        auto rows = rig.entries();
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].ip, c.ip) << c.what;
    }
}

// The audit log and the sign-in throttle read the same forwarding headers in
// their own orders; both believe only a loopback peer and only IP addresses.
TEST(AuditLayer, AuditAndSignInAddressesEachFollowTheirOwnOrder) {
    Rig rig("audit_layer_forwarding_order");
    rig.answer_json(200, "{}");
    struct Case {
        const char* what;
        std::string peer;
        std::vector<http::Header> headers;
        std::string audit_ip;
        std::string sign_in_ip;
    };
    const Case cases[] = {
        {"only x-real-ip", "127.0.0.1", {{"x-real-ip", "7.7.7.7"}}, "7.7.7.7", "7.7.7.7"},
        {"only x-forwarded-for", "127.0.0.1", {{"x-forwarded-for", "5.5.5.5, 6.6.6.6"}}, "5.5.5.5", "5.5.5.5"},
        {"both", "127.0.0.1", {{"x-real-ip", "7.7.7.7"}, {"x-forwarded-for", "5.5.5.5"}}, "5.5.5.5", "7.7.7.7"},
        {"cf-connecting-ip blank",
         "127.0.0.1",
         {{"cf-connecting-ip", " "}, {"x-real-ip", "7.7.7.7"}, {"x-forwarded-for", "5.5.5.5"}},
         "5.5.5.5",
         "7.7.7.7"},
        {"cf-connecting-ip first for both",
         "::1",
         {{"cf-connecting-ip", "2001:db8::7"}, {"x-real-ip", "7.7.7.7"}, {"x-forwarded-for", "5.5.5.5"}},
         "2001:db8::7",
         "2001:db8::7"},
        {"a non-loopback peer with all three",
         "192.168.1.9",
         {{"cf-connecting-ip", "8.8.8.8"}, {"x-real-ip", "7.7.7.7"}, {"x-forwarded-for", "5.5.5.5"}},
         "192.168.1.9",
         "192.168.1.9"},
        {"markup is no address",
         "127.0.0.1",
         {{"x-forwarded-for", "<script>alert(1)</script>"}, {"x-real-ip", "7.7.7.7"}},
         "7.7.7.7",
         "7.7.7.7"},
        {"a name or an address with a port is none",
         "127.0.0.1",
         {{"cf-connecting-ip", "proxy.local"}, {"x-forwarded-for", "1.2.3.4:5678"}},
         "127.0.0.1",
         "127.0.0.1"},
    };
    // The Rig has no stub for signing in, and the throttle is filled by the real login route, so a
    // full fixture with its own database serves that half of each case.
    test::ApiFixture signin("audit_layer_forwarding_signin");
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        rig.clear();
        rig.send("DELETE", "/api/customers/c1", {}, c.headers, c.peer, false);
        auto rows = rig.entries();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].ip, c.audit_ip);
        // The throttle counts the failed sign-in under its address.
        const std::string name = "ip.case." + std::to_string(++n);
        auto headers = c.headers;
        headers.push_back({"content-type", "application/json"});
        auto r = signin.send("POST", "/api/auth/login", R"({"username":")" + name + R"(","password":"sai-roi"})",
                             headers, c.peer);
        // No such user was added, so the sign-in is refused, which is what makes the throttle
        // count a failure.
        EXPECT_EQ(r.status, 401);
        // The key joins name and address, so finding an entry proves which address the throttle
        // chose; a different choice would leave this key without one.
        auto entry = auth::login_attempts().entry(auth::throttle_pair_key(name, c.sign_in_ip));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->failures, 1u);
    }
}

// Who acted is taken from the token, but an unusable token does not stop the recording: every case
// leaves a row, some with no user.
TEST(AuditLayer, UserFromAValidAccessTokenOnly) {
    Rig rig("audit_layer_user");
    rig.api.add_user("u1", "thu", std::nullopt, "matkhau1", "accountant");
    rig.answer_json(200, "{}");
    // Refresh and expired tokens are signed with the same key the layer checks against, so they
    // are turned down for their kind or age and not for a bad signature.
    const auto& key = *rig.api.key;
    struct Case {
        const char* what;
        std::string authorization;
        std::optional<std::string> user_id, username, full_name;
    };
    // The ghost token was made with the name g, yet username is expected to be NULL: the id comes
    // from the token, the names from the user's row. The scheme has to be written "Bearer"; the
    // same token after "bearer" identifies nobody.
    const Case cases[] = {
        {"access token", "Bearer " + rig.api.token_for("u1", "thu", "accountant"), "u1", "thu", "Người u1"},
        {"token of a user without a row", "Bearer " + rig.api.token_for("ghost", "g", "owner"), "ghost", std::nullopt,
         std::nullopt},
        {"refresh token", "Bearer " + auth::create_refresh_token(key, "u1", "thu", "accountant"), std::nullopt,
         std::nullopt, std::nullopt},
        {"expired", "Bearer " + auth::create_token_at(key, "u1", "thu", "accountant", "access", 1000), std::nullopt,
         std::nullopt, std::nullopt},
        {"lower-case scheme", "bearer " + rig.api.token_for("u1", "thu", "accountant"), std::nullopt, std::nullopt,
         std::nullopt},
        {"no header", "", std::nullopt, std::nullopt, std::nullopt},
    };
    for (auto& c : cases) {
        rig.clear();
        std::vector<http::Header> h;
        // An empty string stands for no header at all, so that case sends none instead of an empty
        // one.
        if (!c.authorization.empty()) h.push_back({"authorization", c.authorization});
        rig.send("DELETE", "/api/customers/c1", {}, h);
        auto rows = rig.entries();
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].user_id, c.user_id) << c.what;
        EXPECT_EQ(rows[0].username, c.username) << c.what;
        EXPECT_EQ(rows[0].full_name, c.full_name) << c.what;
    }
}

// With the table renamed away, the insert fails while everything else still works. The client has
// to receive the handler's status, body and content type as if the entry had been written.
TEST(AuditLayer, AFailedWriteLeavesTheAnswerAlone) {
    Rig rig("audit_layer_write_failure");
    rig.api.pool->acquire().exec("ALTER TABLE audit_logs RENAME TO audit_logs_gone");
    rig.answer_json(201, R"({"data":{"id":"c1"}})");
    LogCapture log(audit_logger());
    auto r = rig.send("POST", "/api/customers");
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, R"({"data":{"id":"c1"}})");
    EXPECT_EQ(r.header("content-type"), "application/json");
    bool warned = false;
    // Searches all captured entries because other lines may be logged as well; one warning with
    // the expected start is enough.
    for (auto& e : log.entries())
        if (e.level == spdlog::level::warn && e.text.starts_with(kWriteFailed)) warned = true;
    EXPECT_TRUE(warned);
}

// Uses the complete application of the fixture, real handlers included, to show that the layer is
// in place there too.
TEST(AuditLayer, RealRoutesThroughTheApiFixture) {
    ApiFixture api("audit_layer_real_routes");
    auto reg = api.post("/api/auth/register", R"({"username":"chu","password":"matkhau1","full_name":"Chủ"})");
    ASSERT_EQ(reg.status, 200) << reg.body;
    auto login = api.post("/api/auth/login", R"({"username":"chu","password":"matkhau1"})");
    ASSERT_EQ(login.status, 200) << login.body;
    // A request the route refuses (here a body without its required member)
    // answers outside 2xx: no row.
    const std::string token(boost::json::parse(login.body).at("access_token").as_string());
    // The valid token gets the request past authentication, so the refusal is 422 for the body and
    // not a 401.
    EXPECT_EQ(api.with_bearer("POST", "/api/modules/uninstall", token, "{}").status, 422);
    auto rows = api.pool->acquire().query("SELECT action, path, entity_type, summary, ip FROM audit_logs");
    // Three POSTs were sent and one row remains: the registration. The refused uninstall leaves
    // none, and neither does the login, although it was answered 200.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get<std::string>(0), "other");
    EXPECT_EQ(rows[0].get<std::string>(1), "/api/auth/register");
    EXPECT_EQ(rows[0].get<std::string>(2), "Tài khoản");
    EXPECT_EQ(rows[0].get<std::string>(3), "Tạo tài khoản chủ — Tài khoản");
    EXPECT_EQ(rows[0].get<std::string>(4), "127.0.0.1");
}

// A Mac keyboard sends "Nguyễn" as base letters and combining marks. The
// route stores the composed form; the entry of the save names it the same
// way, so the log shows the name as the record does and a search by the
// name, as any other keyboard types it, finds the entry.
TEST(AuditLayer, ADecomposedBodyIsRecordedComposed) {
    // Needs the real handlers, since the stored form and the recorded form are compared; the Rig's
    // stubs store nothing.
    ApiFixture api("audit_layer_composed");
    api.add_user("own", "chu", std::nullopt, "matkhau1", "owner");
    const auto token = api.token_for("own", "chu", "owner");
    api.pool->acquire().exec_script(
        "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH001', 'An', 1, 1);"
        "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K01', 'Kho', 1, 1);"
        "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
        " VALUES ('s1', 'BH001', 1, 'c1', 'w1', 1, 1)");
    // Both strings look the same on screen but differ in bytes: here e is followed by two
    // combining marks of two bytes each, while the composed letter below is a single code point of
    // three bytes. A comparison by bytes would never match them.
    const std::string decomposed = "Nguye\xCC\x82\xCC\x83n";  // e, combining circumflex, combining tilde
    const std::string composed = "Nguy\xE1\xBB\x85n";         // U+1EC5
    // The composed bytes E1 BB 85, percent-encoded for use in a query string.
    const std::string composed_query = "Nguy%E1%BB%85n";
    struct Case {
        const char* what;
        std::string path, body, stored_sql, stored;
        std::optional<std::string> doc_no;
        std::string summary;
    };
    // The rename also wraps the new number in spaces, so the entry has to repeat both things the
    // route does to it, trimming and composing: " BH-Nguyễn " is recorded as BH-Nguyễn.
    const Case cases[] = {
        {"a new customer", "/api/customers", R"({"code":"KH002","name":"Anh )" + decomposed + R"("})",
         "SELECT name FROM customers WHERE code = 'KH002'", "Anh " + composed, "KH002 - Anh " + composed,
         "Thêm Khách hàng KH002 - Anh " + composed},
        {"a renumbered sale", "/api/documents/rename",
         R"({"doc_type":"sale","id":"s1","new_no":" BH-)" + decomposed + R"( "})",
         "SELECT order_no FROM sale_orders WHERE id = 's1'", "BH-" + composed, "BH-" + composed,
         "Đổi số chứng từ (sale) thành BH-" + composed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        api.pool->acquire().exec("DELETE FROM audit_logs");
        // As a client sends it: the audit reads a body of a declared length only.
        auto r = api.send("POST", c.path, c.body,
                          {{"content-type", "application/json"},
                           {"content-length", std::to_string(c.body.size())},
                           {"authorization", "Bearer " + token}});
        ASSERT_EQ(r.status, 200) << r.body;
        // Checks the record first; the expected doc_no and summary are built from the same
        // composed text, so the log and the record are held to one form.
        EXPECT_EQ(api.pool->acquire().query_one(c.stored_sql).get<std::string>(0), c.stored);
        auto rows = api.pool->acquire().query("SELECT doc_no, summary FROM audit_logs");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].get<std::optional<std::string>>(0), c.doc_no);
        EXPECT_EQ(rows[0].get<std::string>(1), c.summary);
        // The search itself is a GET and adds no row, so the single entry of the save is all it
        // can find.
        auto found = api.with_bearer("GET", "/api/audit-logs?search=" + composed_query, token);
        ASSERT_EQ(found.status, 200) << found.body;
        const auto data = parse(found).at("data").as_array();
        ASSERT_EQ(data.size(), 1u) << found.body;
        EXPECT_EQ(str(data[0], "summary"), c.summary);
    }
}

}  // namespace
}  // namespace mervane::audit
