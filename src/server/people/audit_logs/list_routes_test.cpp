// GET /api/audit-logs: who may read the log, paging, filters and the answer's shape.
#include <gtest/gtest.h>

#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::audit_logs_api {
namespace {

using namespace mervane::test;

// One test's world: an API over the named database, with an owner account and a token for it.
// Requests pass through the whole service, so routing, sign-in, handler and SQL are all exercised.
struct Log {
    explicit Log(const std::string& db) : api(db) {
        api.add_user("own", "chu", std::nullopt, "matkhau1", "owner");
        owner = api.token_for("own", "chu", "owner");
    }
    // One entry; user columns as given (null when the user id is empty).
    void add(const std::string& id, std::int64_t at, const std::string& user, const std::string& username,
             const std::string& action, const std::string& entity, const std::string& summary,
             const std::string& path = "/api/x", const std::optional<std::string>& doc = std::nullopt) {
        // Turns "" into SQL NULL, which lets a test write an entry without a user or an entity
        // type.
        auto opt = [](const std::string& s) { return s.empty() ? std::optional<std::string>() : std::optional(s); };
        // Every entry is a POST with status 200. entity_id and ip are not written, which is why
        // the expected bodies show them as null.
        api.pool->acquire().exec(
            "INSERT INTO audit_logs (id, at, user_id, username, full_name, action, method, path, entity_type, doc_no,"
            " summary, status) VALUES ($1, $2, $3, $4, $5, $6, 'POST', $7, $8, $9, $10, 200)",
            id, at, opt(user), opt(username), opt(username.empty() ? "" : "Tên " + username), action, path, opt(entity),
            doc, summary);
    }
    // The target, path and query are all filled in here because no request line is parsed. An
    // empty token sends no authorization header at all, which is how the case without a sign-in is
    // made.
    http::Response get(const std::string& query, const std::string& token) const {
        http::Request req;
        req.method = "GET";
        req.target = "/api/audit-logs" + (query.empty() ? "" : "?" + query);
        req.path = "/api/audit-logs";
        req.query = query;
        if (!token.empty()) req.headers = {{"authorization", "Bearer " + token}};
        req.remote_addr = "127.0.0.1";
        return api.svc->handle(req);
    }
    std::vector<std::string> ids(const std::string& query) const {
        auto r = get(query, owner);
        EXPECT_EQ(r.status, 200) << query << " " << r.body;
        std::vector<std::string> out;
        // EXPECT_EQ does not stop the function, so an error body must be kept away from the code
        // that expects "data".
        if (r.status != 200) return out;
        auto v = parse(r);
        for (auto& e : v.at("data").as_array()) out.push_back(str(e, "id"));
        return out;
    }

    ApiFixture api;
    std::string owner;
};

using Ids = std::vector<std::string>;

// The summaries are chosen so that a search for "50%_off" proves the escaping. If its wildcards
// were live, "50 percent off", "501off" and "50%-off" would match as well; taken literally, only
// a2 does. a3 and a4 share second 300 to show the tie broken by id, and a5 is added last but has
// the oldest time, so insertion order cannot pass for the right one.
TEST(AuditLogList, FiltersAndSearchTable) {
    Log log("audit_list_filters");
    log.add("a1", 100, "u1", "an", "create", "Khách hàng", "Thêm Khách hàng KH001 - abc");
    log.add("a2", 200, "u2", "binh", "update", "Đơn bán", "Sửa Đơn bán BH001 (50%_off)");
    log.add("a3", 300, "u1", "an", "delete", "Đơn bán", "Xoá Đơn bán BH002 50 percent off");
    log.add("a4", 300, "", "", "other", "", "Thao tác 501off", "/api/tools/x", std::string("PX-7"));
    log.add("a5", 50, "u3", "chi", "other", "", "Tệp C:\\kho 50%-off");
    struct Case {
        const char* query;
        Ids ids;
    };
    // Both time bounds are inclusive. "%5Ck" decodes to a backslash and "k" and finds a5 by its
    // "C:\kho"; unescaped, the backslash would vanish and any "k" would match. The later searches
    // reach other columns than the summary: "px-7" the document number, "tools" the path, "BINH"
    // the user's names in another case. Blank values filter nothing, and the unknown "foo" is
    // ignored.
    const Case cases[] = {
        {"", {"a4", "a3", "a2", "a1", "a5"}},  // newest first, same second by id descending
        {"from=200&to=300", {"a4", "a3", "a2"}},
        {"to=199", {"a1", "a5"}},
        {"user_id=u1", {"a3", "a1"}},
        {"user_id=%20u2%20", {"a2"}},
        {"entity_type=%C4%90%C6%A1n%20b%C3%A1n", {"a3", "a2"}},
        {"action=%20", {"a4", "a3", "a2", "a1", "a5"}},
        {"action=delete", {"a3"}},
        {"search=50%25_off", {"a2"}},
        {"search=%5Ck", {"a5"}},
        {"search=ABC", {"a1"}},
        {"search=%20%20", {"a4", "a3", "a2", "a1", "a5"}},
        {"search=px-7", {"a4"}},
        {"search=tools", {"a4"}},
        {"search=BINH", {"a2"}},
        {"search=T%C3%AAn%20an", {"a3", "a1"}},
        {"user_id=u1&action=create&foo=1", {"a1"}},
    };
    for (auto& c : cases) EXPECT_EQ(log.ids(c.query), c.ids) << c.query;
}

TEST(AuditLogList, PagingTable) {
    Log log("audit_list_paging");
    // The index is also the time, so p3 is the newest and comes first.
    for (int i = 1; i <= 3; ++i) log.add("p" + std::to_string(i), i, "u1", "an", "create", "Kho", "s");
    struct Case {
        const char* query;
        std::int64_t page, limit;
        Ids ids;
    };
    // A page below 1 becomes 1 and a limit is held within 1 to 200, and the answer reports the
    // corrected values. With limit 2, page 2 skips p3 and p2 and leaves p1. "%2B" is an encoded
    // plus sign, accepted before a number. In the last row the offset, page minus one times 200,
    // does not fit 64 bits, and the answer must still be an empty page.
    const Case cases[] = {
        {"", 1, 50, {"p3", "p2", "p1"}},
        {"page=0", 1, 50, {"p3", "p2", "p1"}},
        {"page=-3", 1, 50, {"p3", "p2", "p1"}},
        {"limit=0", 1, 1, {"p3"}},
        {"limit=-5", 1, 1, {"p3"}},
        {"limit=500", 1, 200, {"p3", "p2", "p1"}},
        {"limit=2&page=2", 2, 2, {"p1"}},
        {"limit=%2B2&page=%2B2", 2, 2, {"p1"}},
        {"page=9223372036854775807&limit=200", 9223372036854775807, 200, {}},
    };
    for (auto& c : cases) {
        auto r = log.get(c.query, log.owner);
        ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
        auto v = parse(r);
        EXPECT_EQ(v.at("page").as_int64(), c.page) << c.query;
        EXPECT_EQ(v.at("limit").as_int64(), c.limit) << c.query;
        // The total ignores paging, so it stays 3 even where the page is empty.
        EXPECT_EQ(v.at("total").as_int64(), 3) << c.query;
        Ids ids;
        for (auto& e : v.at("data").as_array()) ids.push_back(str(e, "id"));
        EXPECT_EQ(ids, c.ids) << c.query;
    }
}

// Checks that the entity type and user lists ignore the filters, and pins the exact JSON.
TEST(AuditLogList, AnswerShapeAndFilterListsOverTheWholeTable) {
    Log log("audit_list_shape");
    // u2 appears under two names, so the users list has to choose the one from the newer entry,
    // "binh" at 20. b4 has neither a type nor a user and must add nothing to either list.
    log.add("b1", 10, "u2", "binh_cu", "create", "Kho", "cũ");
    log.add("b2", 20, "u2", "binh", "update", "Kho", "mới");
    log.add("b3", 15, "u1", "an", "update", "Đơn bán", "s");
    log.add("b4", 5, "", "", "other", "", "không người");
    // No entry has this action, so data is empty and total is 0 while both lists stay full.
    auto r = log.get("action=none", log.owner);
    ASSERT_EQ(r.status, 200);
    // Compared as text, so the order of the keys is pinned too: they come out alphabetically, not
    // in the order the handler sets them.
    EXPECT_EQ(r.body, R"({"data":[],"entity_types":["Kho","Đơn bán"],"limit":50,"page":1,"total":0,)"
                      R"("users":[{"full_name":"Tên an","id":"u1","username":"an"},)"
                      R"({"full_name":"Tên binh","id":"u2","username":"binh"}]})");

    // Finds only b4, whose absent columns must appear as null and not be left out.
    r = log.get("search=kh%C3%B4ng", log.owner);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"data":[{"action":"other","at":5,"doc_no":null,"entity_id":null,"entity_type":null,)"
                      R"("full_name":null,"id":"b4","ip":null,"method":"POST","path":"/api/x","status":200,)"
                      R"("summary":"không người","user_id":null,"username":null}],"entity_types":["Kho","Đơn bán"],)"
                      R"("limit":50,"page":1,"total":1,"users":[{"full_name":"Tên an","id":"u1","username":"an"},)"
                      R"({"full_name":"Tên binh","id":"u2","username":"binh"}]})");
}

TEST(AuditLogList, WhoMayReadAndQueryRefusals) {
    Log log("audit_list_refusals");
    log.api.add_user("acc", "ketoan", std::nullopt, "matkhau1", "accountant");
    log.api.add_user("adm", "quantri", std::nullopt, "matkhau1", "admin");
    // Gives the accountant role every right in the permission table, to show that access here
    // depends on the role alone.
    log.api.pool->acquire().exec(
        "UPDATE role_permissions SET allowed = TRUE, can_add = TRUE, can_edit = TRUE, can_delete = TRUE"
        " WHERE role = 'accountant'");
    // The role is read from the account now, not from the token.
    const auto promoted = log.api.token_for("acc", "ketoan", "owner");
    const std::string forbidden = error_body("Chỉ chủ / admin được xem nhật ký thao tác");
    struct Case {
        const char* what;
        std::string query;
        std::string token;
        int status;
        std::string body;  // "" = not compared
    };
    // The malformed "from" is sent by an accountant and still gets 400, not 403, which fixes the
    // parsing of the query ahead of the role check. "limit=" is an error and not an absent limit,
    // and a repeated field is refused instead of one value winning.
    const Case cases[] = {
        {"admin", "", log.api.token_for("adm", "quantri", "admin"), 200, ""},
        {"accountant with every right", "", log.api.token_for("acc", "ketoan", "accountant"), 403, forbidden},
        {"token claiming owner", "", promoted, 403, forbidden},
        {"no token", "", "", 401, error_body("Chưa đăng nhập hoặc thiếu mã đăng nhập")},
        {"bad number before the role check", "from=abc", log.api.token_for("acc", "ketoan", "accountant"), 400,
         "Failed to deserialize query string: invalid digit found in string"},
        {"empty limit", "limit=", log.owner, 400,
         "Failed to deserialize query string: cannot parse integer from empty string"},
        {"twice", "page=1&page=2", log.owner, 400, "Failed to deserialize query string: duplicate field `page`"},
    };
    for (auto& c : cases) {
        auto r = log.get(c.query, c.token);
        EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
        if (!c.body.empty()) {
            EXPECT_EQ(r.body, c.body) << c.what;
        }
    }
}

}  // namespace
}  // namespace mervane::handlers::audit_logs_api
