// The role list and the rights matrix over the API, through the whole router.
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::permissions_api {
namespace {

using test::ApiFixture;
using test::error_body;

constexpr const char* kOwnerOnly = "Chỉ chủ doanh nghiệp/admin mới có quyền thao tác này";
// Repeats the handler's text, which sits in an unnamed namespace and cannot be reached from here.
// The two must change together.
constexpr const char* kBadKey = "Mã role chỉ chứa chữ thường, số, gạch dưới";

// The tests share one fixture and database, created once for the suite, so rows left by one test
// are visible to the next. Tests that add custom roles or change a label mostly undo it at their
// end. The four users cover the two roles that may write, one that may not, and one that gets past
// the route guard but is stopped by the handler.
class PermissionRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        api_ = std::make_unique<ApiFixture>("permission_routes");
        api_->add_user("o1", "chu", std::nullopt, "matkhau1", "owner");
        api_->add_user("a1", "quantri", std::nullopt, "matkhau1", "admin");
        api_->add_user("s1", "banhang", std::nullopt, "matkhau1", "sales");
        // Passes the route guard of PUT /api/permissions, yet is no owner or administrator.
        api_->add_user("g1", "phanquyen", std::nullopt, "matkhau1", "granter");
        api_->pool->acquire().exec("INSERT INTO role_permissions (role, feature, allowed, can_edit, updated_at)"
                                   " VALUES ('granter', 'admin.permissions', TRUE, TRUE, 0)");
    }
    // The fixture is held in a static member, so without this reset it would live on until the
    // program exits.
    static void TearDownTestSuite() { api_.reset(); }
    // Sends a request through the router as the given user. The token is asked for with "owner"
    // whoever the user is, yet s1 is still refused as 'sales' in the tests below, so the refusals
    // there rest on the stored role, not on this argument.
    static http::Response as(const char* user, const char* method, const std::string& path, std::string body = {}) {
        return api_->with_bearer(method, path, api_->token_for(user, user, "owner"), std::move(body));
    }
    // Renders a role's grants as text, one "feature:digits " per row in feature order. The digits
    // stand for view, add, edit and delete: a row with view and delete reads "fin.receipts:1001 ",
    // with the trailing space. A role without grants gives an empty string.
    static std::string grants_of(const std::string& role) {
        std::string out;
        for (auto row : api_->pool->acquire().query(
                 "SELECT feature, allowed, can_add, can_edit, can_delete FROM role_permissions WHERE role = $1"
                 " ORDER BY feature",
                 role)) {
            out += row.get<std::string>(0) + ":";
            // Column 0 is the feature, so the four rights are columns 1 to 4, in the order of the
            // SELECT.
            for (int i = 1; i <= 4; ++i) out += row.get<bool>(i) ? '1' : '0';
            out += ' ';
        }
        return out;
    }
    static inline std::unique_ptr<ApiFixture> api_;
};

TEST_F(PermissionRoutes, ListingShowsEveryGrantTheCatalogueAndTheRoles) {
    // Stays checked out while the request runs, so the handler has to take another connection from
    // the pool, and sees these rows only because they are already committed.
    auto c = api_->pool->acquire();
    // Keys and labels sort in opposite directions here: by label "An" comes before "Bình", by key
    // aa_second would come before zz_first. An ordering by key would therefore fail below.
    c.exec("INSERT INTO roles (key, label, is_system, created_at) VALUES ('zz_first', 'An', FALSE, 0), ('aa_second', "
           "'Bình', FALSE, 0)");
    // View is off while add is on, so an answer that mixed up the two rights would show. The
    // feature is outside the catalogue, and its grant must be listed all the same.
    c.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, updated_at) VALUES ('zz_first', 'x.y', "
           "FALSE, TRUE, 0)");
    // Asked as a sales user, since reading needs no more than being signed in.
    auto r = as("s1", "GET", "/api/permissions");
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = test::parse(r);
    const auto& data = v.at("data").as_object();
    EXPECT_EQ(data.size(), 3u);

    const auto& entries = data.at("entries").as_array();
    // Compared with the table's own count, so grants from the set-up or from other tests do not
    // upset it.
    EXPECT_EQ(static_cast<std::int64_t>(entries.size()), api_->count("SELECT COUNT(*) FROM role_permissions"));
    for (const auto& e : entries) EXPECT_EQ(e.at("can_view"), e.at("allowed"));
    bool found = false;
    for (const auto& e : entries)
        if (e.at("role") == "zz_first") {
            found = true;
            // The serialised text is compared, which checks the order of the members as well as
            // their values.
            EXPECT_EQ(
                boost::json::serialize(e),
                R"({"allowed":false,"can_add":true,"can_delete":false,"can_edit":false,"can_view":false,"feature":"x.y","role":"zz_first"})");
        }
    EXPECT_TRUE(found);

    const auto& features = data.at("features").as_array();
    // The count and the positions used below are tied to the catalogue: adding, removing or moving
    // a feature means adjusting them.
    ASSERT_EQ(features.size(), 30u);
    EXPECT_EQ(boost::json::serialize(features[0]),
              R"({"group":"Danh mục","hint":null,"key":"master.customers","label":"Khách hàng"})");
    int with_hint = 0;
    // A null hint adds 0 and a text adds 1. The sum equals the size of the handler's hint table,
    // so a hint whose key matches no feature would bring it down to 7.
    for (const auto& f : features) with_hint += f.at("hint").is_string();
    EXPECT_EQ(with_hint, 8);
    EXPECT_EQ(features[22].at("key"), "reports.read");
    EXPECT_EQ(features[22].at("hint"),
              "Doanh thu, công nợ khách, xếp hạng, tồn kho theo số lượng. Không có quyền tài chính và không có \"Xem "
              "số bán hàng của mọi nhân viên\" thì chỉ thấy số của mình.");

    // System roles first; custom ones by label, whatever their keys.
    const auto& roles = data.at("roles").as_array();
    // Seven system roles and the two added above. The loop then reads the first seven and the
    // checks after it the last two, so the size has to be certain first.
    ASSERT_GE(roles.size(), 9u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(roles[i].at("is_system"), true) << i;
    // Expects the two new roles at the very end, which holds while no custom role with a later
    // label exists. DeletingARole leaves one ('held', labelled 'Có người'), so this test has to
    // run before it, as it does in declaration order.
    EXPECT_EQ(boost::json::serialize(roles[roles.size() - 2]), R"({"is_system":false,"key":"zz_first","label":"An"})");
    EXPECT_EQ(roles.back().at("key"), "aa_second");
    c.exec("DELETE FROM role_permissions WHERE role = 'zz_first'");
    c.exec("DELETE FROM roles WHERE key IN ('zz_first', 'aa_second')");
}

TEST_F(PermissionRoutes, CreatingARole) {
    auto made = as("o1", "POST", "/api/roles", "{\"key\":\" Kho_2 \",\"label\":\" Kho phụ \"}");
    EXPECT_EQ(made.status, 200);
    EXPECT_EQ(made.body, R"({"data":{"is_system":false,"key":"kho_2","label":"Kho phụ"}})");
    // A new role starts without grants; they are saved separately through PUT /api/permissions.
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM role_permissions WHERE role = 'kho_2'"), 0);

    struct Case {
        const char* body;
        int status;
        std::string answer;
    };
    // The order and the pairs matter. The key "kho 3" comes with a blank label to show that the
    // key is judged first. A no-break space counts as blank, so that key is empty after trimming.
    // "KHO_2" conflicts only because it is lower-cased to the kho_2 created above, which must
    // still exist at this point.
    const Case cases[] = {
        {R"({"key":"kho-3","label":"Kho"})", 400, error_body(kBadKey)},
        {R"({"key":"khô","label":"Kho"})", 400, error_body(kBadKey)},
        {"{\"key\":\" \\u00a0 \",\"label\":\"Kho\"}", 400, error_body(kBadKey)},
        {R"({"key":"kho 3","label":" "})", 400, error_body(kBadKey)},
        {R"({"key":"kho_3","label":"  "})", 400, error_body("Tên role không được trống")},
        {R"({"key":"admin","label":"Khác"})", 409, error_body("Role đã tồn tại")},
        {R"({"key":"KHO_2","label":"Khác"})", 409, error_body("Role đã tồn tại")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = as("a1", "POST", "/api/roles", c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.answer);
    }
    // The key kho_3 was valid and only its label was refused, so this shows that the refusal came
    // before the insert.
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM roles WHERE key = 'kho_3'"), 0);
    api_->pool->acquire().exec("DELETE FROM roles WHERE key = 'kho_2'");
}

TEST_F(PermissionRoutes, RelabellingARole) {
    // A system role may be relabelled, though it may not be deleted, and the answer reports it as
    // a system role.
    auto owner = as("o1", "PUT", "/api/roles/owner", R"({"label":" Chủ "})");
    EXPECT_EQ(owner.status, 200);
    EXPECT_EQ(owner.body, R"({"data":{"is_system":true,"key":"owner","label":"Chủ"}})");
    api_->pool->acquire().exec(
        "INSERT INTO roles (key, label, is_system, created_at) VALUES ('kho_4', 'Kho', FALSE, 0)");
    // The path key is used as given: the stored key is lower case.
    auto upper = as("o1", "PUT", "/api/roles/Kho_4", R"({"label":"Kho lớn"})");
    EXPECT_EQ(upper.status, 404);
    EXPECT_EQ(upper.body, error_body("Không tìm thấy vai trò"));
    auto blank = as("o1", "PUT", "/api/roles/kho_4", R"({"label":""})");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(blank.body, error_body("Tên role không được trống"));
    // Puts the owner's label back, as the database is shared with the other tests.
    api_->pool->acquire().exec("UPDATE roles SET label = 'Chủ doanh nghiệp' WHERE key = 'owner'");
    api_->pool->acquire().exec("DELETE FROM roles WHERE key = 'kho_4'");
}

TEST_F(PermissionRoutes, DeletingARole) {
    auto c = api_->pool->acquire();
    c.exec("INSERT INTO roles (key, label, is_system, created_at) VALUES ('held', 'Có người', FALSE, 0), ('free', "
           "'Trống', FALSE, 0)");
    c.exec("INSERT INTO role_permissions (role, feature, allowed, updated_at) VALUES"
           " ('held', 'ops.sales', TRUE, 0), ('free', 'ops.sales', TRUE, 0), ('free', 'fin.receipts', TRUE, 0)");
    api_->add_user("h1", "giu1", std::nullopt, "matkhau1", "held");
    api_->add_user("h2", "giu2", std::nullopt, "matkhau1", "held");
    // Added with a different last argument from the two before, yet still counted: the refusal
    // below speaks of 3 users.
    api_->add_user("h3", "giu3", std::nullopt, "matkhau1", "held", false);
    struct Case {
        const char* key;
        int status;
        std::string answer;
    };
    // Run in order against the same rows. "sales" is held by s1 but answers 400, as the system
    // check comes before the count of users. "free" is deleted once and then no longer found, so
    // its two lines cannot be swapped.
    const Case cases[] = {
        {"sales", 400, error_body("Không thể xoá role hệ thống")},
        {"nope", 404, error_body("Không tìm thấy vai trò")},
        {"held", 409, error_body("Còn 3 user đang gán role này, không thể xoá")},
        {"free", 200, R"({"data":{"deleted":"free"}})"},
        {"free", 404, error_body("Không tìm thấy vai trò")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        auto r = as("o1", "DELETE", std::string("/api/roles/") + k.key);
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(r.body, k.answer);
    }
    // The refused deletion must leave the role's grant in place, while the successful one takes
    // both grants of 'free' with it.
    EXPECT_EQ(grants_of("held"), "ops.sales:1000 ");
    EXPECT_EQ(grants_of("free"), "");
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM roles WHERE key = 'held'"), 1);
}

TEST_F(PermissionRoutes, SavingGrants) {
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string answer;  // exact, or "" to check only the status
        std::string stored;  // grants_of("tv") afterwards
    };
    // The cases build on each other: each stored text is the state after that case and those
    // before it. A later entry replaces the whole grant instead of adding to it: of add, then view
    // and edit for ops.sales, 1010 remains, without the add right. The refused bodies must leave
    // the state as it was; in the one with both names the first entry is valid, and ops.quotations
    // must still not appear.
    const Case cases[] = {
        {"view only", R"({"entries":[{"role":"tv","feature":"ops.sales","can_view":true}]})", 200,
         R"({"data":{"saved":1}})", "ops.sales:1000 "},
        {"the view right under its stored name",
         R"({"entries":[{"role":"tv","feature":"fin.receipts","allowed":true,"can_delete":true}]})", 200,
         R"({"data":{"saved":1}})", "fin.receipts:1001 ops.sales:1000 "},
        {"the later of two entries wins",
         R"({"entries":[{"role":"tv","feature":"ops.sales","can_view":false,"can_add":true},)"
         R"({"role":"tv","feature":"ops.sales","can_view":true,"can_edit":true}]})",
         200, R"({"data":{"saved":2}})", "fin.receipts:1001 ops.sales:1010 "},
        {"nothing to save", R"({"entries":[]})", 200, R"({"data":{"saved":0}})", "fin.receipts:1001 ops.sales:1010 "},
        {"both names of the view right",
         R"({"entries":[{"role":"tv","feature":"ops.quotations","can_view":true}, {"role":"tv","feature":"ops.sales","can_view":true,"allowed":false}]})",
         422, "", "fin.receipts:1001 ops.sales:1010 "},
        {"null right", R"({"entries":[{"role":"tv","feature":"ops.sales","can_view":true,"can_add":null}]})", 422, "",
         "fin.receipts:1001 ops.sales:1010 "},
        {"no view right", R"({"entries":[{"role":"tv","feature":"ops.sales"}]})", 422, "",
         "fin.receipts:1001 ops.sales:1010 "},
        {"no entries", R"({})", 422, "", "fin.receipts:1001 ops.sales:1010 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = as("a1", "PUT", "/api/permissions", c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.answer.empty()) {
            EXPECT_EQ(r.body, c.answer);
        }
        EXPECT_EQ(grants_of("tv"), c.stored);
    }
    // Keys are stored as sent: the owner, roles that do not exist, features outside the catalogue.
    auto odd =
        as("o1", "PUT", "/api/permissions",
           R"({"entries":[{"role":"owner","feature":"ops.sales","can_view":false},)"
           R"({"role":"ghost","feature":"khong.co","can_view":true,"can_add":true,"can_edit":true,"can_delete":true},)"
           R"({"role":"NULL","feature":"a\"b,{c}","can_view":true}]})");
    EXPECT_EQ(odd.body, R"({"data":{"saved":3}})");
    // Quotes, commas, braces and the word NULL must come back as plain text, so they may not be
    // taken for syntax on the way to the database.
    EXPECT_EQ(grants_of("NULL"), "a\"b,{c}:1000 ");
    // A grant with every right off is stored as a row of its own, which differs from having no
    // row.
    EXPECT_EQ(grants_of("owner"), "ops.sales:0000 ");
    EXPECT_EQ(grants_of("ghost"), "khong.co:1111 ");
}

TEST_F(PermissionRoutes, OnlyOwnersAndAdministratorsWrite) {
    struct Case {
        const char* user;
        const char* method;
        const char* path;
        const char* body;
        int status;
        std::string answer;
    };
    // Two different refusals are told apart here: the guard's text names the role and the feature,
    // the handler's is kOwnerOnly. Deleting the unknown role 'nope' answers 403, not 404, so a
    // user without the right does not learn whether a role exists.
    const Case cases[] = {
        {"g1", "PUT", "/api/permissions", R"({"entries":[]})", 403, error_body(kOwnerOnly)},
        {"s1", "POST", "/api/roles", R"({"key":"x","label":"X"})", 403, error_body(kOwnerOnly)},
        {"s1", "PUT", "/api/roles/sales", R"({"label":"X"})", 403, error_body(kOwnerOnly)},
        {"s1", "DELETE", "/api/roles/nope", "", 403, error_body(kOwnerOnly)},
        // The route guard answers before the handler for the feature it names.
        {"s1", "PUT", "/api/permissions", R"({"entries":[]})", 403,
         error_body("Vai trò 'sales' không có quyền sửa 'Phân quyền'. Liên hệ admin để được cấp.")},
        // A malformed body is refused before the role check.
        {"g1", "PUT", "/api/permissions", R"({"entries":5})", 422, ""},
        {"s1", "POST", "/api/roles", R"({"key":"x")", 400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.method + " " + c.path);
        auto r = as(c.user, c.method, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.answer.empty()) {
            EXPECT_EQ(r.body, c.answer);
        }
    }
    // Neither the refused nor the malformed request may have created the role it named.
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM roles WHERE key = 'x'"), 0);
}

}  // namespace
}  // namespace mervane::handlers::permissions_api
