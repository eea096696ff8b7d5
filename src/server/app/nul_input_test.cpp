// A NUL in a text a client sends (JSON "\u0000", a query "%00") is refused
// with the readers' own texts, on every route that reads a record.
#include <gtest/gtest.h>

#include <set>

#include "app/router.hpp"
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "tests/support/api_fixture.hpp"

namespace mervane::app {
namespace {

using namespace mervane::http;

// Each case sends one request and compares the status and the whole answer, so a changed word,
// column or escape fails it. The cases cover a JSON body, refused with 422, and a query string,
// refused with 400.
TEST(NulInput, BodiesAndQueriesWithANulAreRefusedByTheReaders) {
    test::ApiFixture api("nul_input");
    api.add_user("u-own", "chu", std::nullopt, "matkhau1", "owner");
    const std::string token = api.token_for("u-own", "chu", "owner");
    // `what` only labels a failure. `text` is the complete answer body, which is plain text here
    // and not a JSON error object.
    struct Case {
        const char* what;
        std::string method;
        std::string target;
        std::string body;
        int status;
        std::string text;
    };
    // The two prefixes tell which reader refused: this one opens the answers about a body, the
    // next one those about a query string.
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
    // The one user is the owner added above: the refused employee left no row behind.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_users"), 1);
    // A query value that only looks like one is read as usual.
    EXPECT_EQ(api.with_bearer("GET", "/api/employees?search=%2500", token).status, 200);
}

// Every route that takes an id, a key or a file name in its path, with each
// method it has: a NUL there names nothing and is refused before any handler
// or query sees it.
TEST(NulInput, ANulInAPathSegmentIsRefusedOnEveryRouteWithAParameter) {
    // The paths are built from the route table itself, so a new route with a parameter is covered
    // without a change here.
    test::ApiFixture api("nul_path");
    api.add_user("u-own", "chu", std::nullopt, "matkhau1", "owner");
    const std::string token = api.token_for("u-own", "chu", "owner");
    int routes = 0;
    // A row holds one path with a handler name for each of four methods; the path is built once
    // and then sent with each method that has a name.
    for (const auto& row : app::route_table()) {
        const std::string_view pattern = row.path;
        if (pattern.find(':') == std::string_view::npos) continue;
        // Every parameter gets "%00"; the first one names the refusal.
        std::string path, first;
        // The header has no increment because the two branches advance differently: a literal
        // character moves on by one, a parameter jumps to its end. "/api/customers/:id" becomes
        // "/api/customers/a%00b", with "id" kept as the name the refusal must give.
        for (std::size_t i = 0; i < pattern.size();) {
            if (pattern[i] != ':') {
                path += pattern[i++];
                continue;
            }
            std::size_t end = pattern.find('/', i);
            // A parameter in the last segment has no slash after it and runs to the end of the
            // pattern.
            if (end == std::string_view::npos) end = pattern.size();
            // The name is cut without its colon. Later parameters leave it alone, since the
            // refusal is expected to name the first one even when several hold a NUL.
            if (first.empty()) first = std::string(pattern.substr(i + 1, end - i - 1));
            path += "a%00b";
            // `end` is at the slash or at the end of the pattern, so a slash is copied by the
            // literal branch on the next round.
            i = end;
        }
        const std::pair<const char*, std::string_view> methods[] = {
            {"GET", row.get}, {"POST", row.post}, {"PUT", row.put}, {"DELETE", row.del}};
        for (auto [method, name] : methods) {
            // An empty name means the path does not serve this method, so there is no handler
            // whose refusal could be checked.
            if (name.empty()) continue;
            SCOPED_TRACE(std::string(method) + " " + path);
            ++routes;
            // The body is the same "{}" for all four methods. The exact text expected below shows
            // that the path was refused, and not a body without its fields.
            auto r = api.with_bearer(method, path, token, "{}");
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(r.body, "Invalid `" + first + "` in the path: a NUL character is not allowed");
        }
    }
    // Without this the test would pass having sent nothing, for instance if the patterns stopped
    // marking parameters with a colon.
    EXPECT_NE(routes, 0);
    // An escaped percent sign is an ordinary character: the route answers.
    auto plain = api.with_bearer("GET", "/api/customers/%2500", token);
    // "%2500" decodes once to the three characters "%00", which is an id no customer has. The 404
    // shows that the path was not decoded a second time into a NUL.
    EXPECT_EQ(plain.status, 404) << plain.body;
}

// The member names that hold texts in the bodies of the routes (records and
// the bodies routes read as generic values).
constexpr std::string_view kTextMembers[] = {"account_id",
                                             "address",
                                             "bank_account",
                                             "checksum",
                                             "code",
                                             "color",
                                             "commission_mode",
                                             "commission_type",
                                             "company_address",
                                             "company_email",
                                             "company_name",
                                             "company_phone",
                                             "company_tax_id",
                                             "cost_method",
                                             "customer_group_id",
                                             "customer_id",
                                             "deposit_id",
                                             "description",
                                             "direction",
                                             "download_url",
                                             "email",
                                             "employee_id",
                                             "entity_id",
                                             "entity_type",
                                             "expense_code_id",
                                             "from_account_id",
                                             "from_warehouse_id",
                                             "full_name",
                                             "group",
                                             "group_id",
                                             "image_filename",
                                             "key",
                                             "kind",
                                             "lot",
                                             "lot_serial",
                                             "manager_id",
                                             "module_id",
                                             "name",
                                             "new_code",
                                             "new_lot",
                                             "new_password",
                                             "note",
                                             "old_password",
                                             "password",
                                             "payee",
                                             "payment_account_id",
                                             "payment_type",
                                             "phone",
                                             "product_group_id",
                                             "product_id",
                                             "purchase_order_id",
                                             "reason",
                                             "receipt_type",
                                             "role",
                                             "sale_order_id",
                                             "sales_employee_id",
                                             "supplier_group_id",
                                             "supplier_id",
                                             "supplier_invoice_no",
                                             "target_id",
                                             "target_type",
                                             "tax_code",
                                             "to_account_id",
                                             "to_warehouse_id",
                                             "type",
                                             "unit",
                                             "unit_name",
                                             "username",
                                             "voucher_id",
                                             "voucher_type",
                                             "warehouse_id"};

// Routes whose work leaves the database (network, files, the cluster itself):
// a body they do not read would set it going.
const std::set<std::string, std::less<>> kWorkOutsideTheDatabase = {
    "/api/modules/install",       "/api/modules/uninstall",   "/api/tools/backup",
    "/api/tools/backups/restore", "/api/tools/restore",       "/api/tunnel/start",
    "/api/tunnel/stop",           "/api/tools/backup-config", "/api/auth/setup-from-cloud"};

// Every route that takes a body, with a NUL in each text member it may read,
// at the top of the body and inside its lines: the readers refuse it, no
// route answers 500.
TEST(NulInput, EveryRouteRefusesANulInEachTextMemberWithoutAServerError) {
    // This walk tries each listed member on each route, whether or not the route reads it, so it
    // can't expect one fixed answer. The exact refusals are checked in the other tests.
    test::ApiFixture api("nul_walk");
    api.add_user("u-own", "chu", std::nullopt, "matkhau1", "owner");
    const std::string token = api.token_for("u-own", "chu", "owner");
    int sent = 0;
    // Here each entry is one method of one path, unlike the rows of the route table, so the method
    // is filtered directly.
    for (const auto& route : app::all_routes()) {
        if (route.method != "POST" && route.method != "PUT") continue;
        // Skipped by path, so a listed path is left out for both POST and PUT.
        if (kWorkOutsideTheDatabase.contains(route.path)) continue;
        std::string path;
        // Parameters get a plain "x", as in "/api/customers/x" for "/api/customers/:id". A NUL
        // here would be refused for the path, and the body under test would never be read.
        for (std::size_t i = 0; i < route.path.size();) {
            if (route.path[i] != ':') {
                path += route.path[i++];
                continue;
            }
            // npos is the largest size_t, so the smaller value is the pattern's size when no slash
            // follows.
            const std::size_t end = std::min(route.path.find('/', i), route.path.size());
            path += "x";
            i = end;
        }
        for (std::string_view member : kTextMembers) {
            const std::string nul = "\"" + std::string(member) + "\":\"a\\u0000b\"";
            // The three bodies hold the member alone, after a kind of "adjustment", and in the
            // first line of items, lines and rows at once. For the member "kind" the second body
            // names the key twice, with the NUL in the later one.
            for (const std::string& body :
                 {"{" + nul + "}", R"({"kind":"adjustment",)" + nul + "}",
                  R"({"items":[{)" + nul + R"(}],"lines":[{)" + nul + R"(}],"rows":[{)" + nul + "}]}"}) {
                ++sent;
                auto r = api.with_bearer(std::string(route.method), path, token, body);
                // Any status but 500 passes, including a 404 for the id "x" or a success from a
                // route that ignores the member. The message carries method, path and body because
                // the loop sets no trace.
                EXPECT_NE(r.status, 500) << route.method << " " << route.path << " " << body << ": " << r.body;
            }
        }
    }
    // Guards against a pass with no request sent, should the filters above ever skip all the
    // routes.
    EXPECT_NE(sent, 0);
}

// The texts that reached the database before: each now refused by the
// reader, or in an import, as an error of its own row, with nothing written.
TEST(NulInput, TheTextsThatBypassedTheReadersAreRefusedWithTheirOwnAnswer) {
    // Two kinds of answer are checked on one database: a whole request refused with 422, and an
    // import that answers 200 and reports the fault in the row it belongs to.
    test::ApiFixture api("nul_bypass");
    api.add_user("u-own", "chu", std::nullopt, "matkhau1", "owner");
    const std::string token = api.token_for("u-own", "chu", "owner");
    // The partner "kh" must exist, so that the note case has nothing wrong but its NUL. This
    // customer is also one of the two counted at the end.
    api.pool->acquire().exec("INSERT INTO customers (id, code, name, created_at, updated_at)"
                             " VALUES ('kh', 'KH', 'Khách', 0, 0)");
    const std::string data = "Failed to deserialize the JSON body into the target type: ";
    struct Case {
        const char* what;
        std::string method;
        std::string target;
        std::string body;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {"adjustment note", "POST", "/api/debt-nettings",
         R"({"kind":"adjustment","entity_type":"customer","entity_id":"kh","direction":"increase","amount":5,"note":"a\u0000"})",
         422,
         data + "note: invalid value: string \"a\\0\", expected a string without NUL characters at line 1 column 113"},
        {"adjustment partner", "POST", "/api/debt-nettings",
         R"({"kind":"adjustment","entity_type":"customer","entity_id":"k\u0000h","direction":"increase","amount":5,"note":"x"})",
         422,
         data + "entity_id: invalid value: string \"k\\0h\", expected a string without NUL characters at line 1 column "
                "68"},
        {"system setting", "PUT", "/api/settings/system", R"({"commission_mode":"\u0000"})", 422,
         data + "commission_mode: invalid value: string \"\\0\", expected a string without NUL characters at line 1 "
                "column 27"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = api.with_bearer(c.method, c.target, token, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.body, c.text);
    }
    // Both adjustment cases were refused before a row was written, the one with the existing
    // partner included.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM debt_nettings"), 0);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM app_config WHERE key = 'commission_mode' AND value LIKE '%\\%'"), 0);

    // An import cell: its row fails with the cell's refusal, the other rows go on.
    for (const char* dry : {"true", "false"}) {
        // The checks below are the same for both values: a dry run must report the same row errors
        // as the real import.
        SCOPED_TRACE(dry);
        // Row 0 has a NUL in the phone, where the escape ends after four zeros and the 1 is an
        // ordinary digit. Row 1 is good, row 2 has a NUL in the code, and row 3 has a code of 51
        // characters.
        auto r = api.with_bearer("POST", "/api/customers/import", token,
                                 std::string(R"({"dry_run":)") + dry +
                                     R"(,"rows":[{"name":"Lan","phone":"09\u00001"},{"name":"Minh"},)"
                                     R"({"code":"X\u0000","name":"Hoa"},{"code":")" +
                                     std::string(51, 'K') + R"(","name":"Dài"}]})");
        // Fatal, because the lines below parse the body and would throw on an answer of another
        // shape.
        ASSERT_EQ(r.status, 200) << r.body;
        const auto rows = boost::json::parse(r.body).at("data").at("rows").as_array();
        // Also fatal: the checks index rows 0 to 3, and the answer must keep the good row in its
        // place for those numbers to match the request.
        ASSERT_EQ(rows.size(), 4u);
        // Comparing the serialized list checks the number of errors as well as their texts, so a
        // second error on the same row would fail.
        const auto errors = [&](std::size_t i) { return boost::json::serialize(rows[i].at("errors")); };
        // The message holds one backslash before the zero; serializing it as JSON doubles it, and
        // the raw string shows that form.
        EXPECT_EQ(errors(0), R"(["Có ô chứa ký tự NUL (\\0) — xoá ký tự đó rồi nhập lại"])");
        EXPECT_EQ(errors(1), "[]");
        EXPECT_EQ(errors(2), R"(["Có ô chứa ký tự NUL (\\0) — xoá ký tự đó rồi nhập lại"])");
        // At 51 characters the code is one over the limit of 50. It shows that an ordinary length
        // error is still reported beside the NUL refusals.
        EXPECT_EQ(errors(3), R"(["Mã tối đa 50 ký tự"])");
    }
    // The two are "kh" and Minh, who is written by the pass with dry_run false. The dry pass adds
    // nobody, and the three faulty rows stay out in both.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM customers"), 2);
}

}  // namespace
}  // namespace mervane::app
