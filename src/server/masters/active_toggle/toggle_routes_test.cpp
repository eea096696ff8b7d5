/*
 * Exercises POST /api/active-toggle through the whole router and compares the status, the exact
 * answer text and the rows left in the database. One suite shares a seeded shop and a fixed clock:
 * its first test covers who may lock which user, its second what each kind of master record
 * answers when switched off or on. Two standalone tests build databases of their own, one for
 * partners with debt and one that sends ten requests from ten threads through a router limited to
 * a single connection. The case tables run top to bottom on shared rows, so a later case sees what
 * an earlier one changed.
 */
#include <gtest/gtest.h>

#include <thread>

#include "auth/tokens.hpp"
#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::active_toggle_api {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;
// The plain success body. Answers are compared as whole strings, so the key order and the explicit
// null notice are part of what is checked.
constexpr const char* kDone = R"({"message":"Đã cập nhật trạng thái","notice":null})";

// One database serves both tests and nothing is rolled back between them. They stay independent
// because the first changes only users and their sessions and the second only master records, and
// neither switches off u-own, whom both sign in as.
class ToggleRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        api_ = std::make_unique<test::ApiFixture>("toggle_routes");
        // Two admins and two sales users are needed so that one person can be tried against
        // another of the same role.
        const char* users[][2] = {
            {"u-own", "owner"}, {"u-adm", "admin"}, {"u-adm2", "admin"},   {"u-chief", "chief_accountant"},
            {"u-s1", "sales"},  {"u-s2", "sales"},  {"u-wh", "warehouse"}, {"u-dep", "deputy_manager"}};
        for (auto& u : users) api_->add_user(u[0], u[0], std::nullopt, "matkhau123", u[1]);
        // Emptying role_permissions first leaves exactly the three rights below. Sales may edit
        // employees, so its requests get as far as the rules on whom it may lock, but its products
        // row has can_edit false, which gives the 403 on p1. Owner and admin have no row and still
        // pass. The sessions expire long after kNow, so expiry cannot explain their loss. Customer
        // c1 starts inactive and in debt, ready to be switched on.
        api_->pool->acquire().exec_script(
            "DELETE FROM role_permissions;"
            "INSERT INTO role_permissions (role, feature, allowed, can_edit, updated_at) VALUES"
            " ('sales', 'master.employees', true, true, 0), ('warehouse', 'master.employees', true, true, 0),"
            " ('sales', 'master.products', true, false, 0);"
            "INSERT INTO local_sessions (id, user_id, refresh_token_hash, expires_at, created_at) VALUES"
            " ('s1', 'u-adm2', 'h1', 9999999999, 0), ('s2', 'u-adm2', 'h2', 9999999999, 0), ('s3', 'u-wh', 'h3', "
            "9999999999, 0);"
            "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p1', 'HH1', 'Gạo', 'kg', 0, "
            "0);"
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho chính', 0, 0);"
            "INSERT INTO inventory (id, product_id, warehouse_id, quantity) VALUES ('i1', 'p1', 'w1', 5);"
            "INSERT INTO accounts (id, code, name, opening_balance, created_at, updated_at) VALUES"
            " ('a1', 'TK1', 'Quỹ', 2500, 0, 0);"
            "INSERT INTO customers (id, code, name, opening_balance, is_active, created_at, updated_at) VALUES"
            " ('c1', 'KH1', 'A', 900000, false, 0, 0);"
            "INSERT INTO expense_codes (id, code, name, created_at) VALUES ('e1', 'CP1', 'Điện', 0);");
        auth::set_fixed_now(kNow);
    }
    static void TearDownTestSuite() {
        // The fixed time is held by auth and not by the fixture, so dropping api_ alone would
        // leave the clock frozen for suites that run later in the same process.
        auth::set_fixed_now(std::nullopt);
        api_.reset();
    }
    // Sends one toggle as the given user. The token carries the role "x", which no seeded user
    // has, so an answer that names 'sales' shows that the role is taken from the stored user. The
    // body is joined without escaping, so entity and id must not contain quotes or backslashes.
    static http::Response toggle(const char* user, const char* entity, const char* id, bool on) {
        std::string body = std::string("{\"entity\":\"") + entity + "\",\"id\":\"" + id +
                           "\",\"is_active\":" + (on ? "true" : "false") + "}";
        return api_->with_bearer("POST", "/api/active-toggle", api_->token_for(user, user, "x"), body);
    }
    static std::int64_t count(const std::string& sql) { return api_->count(sql); }
    static inline std::unique_ptr<test::ApiFixture> api_;
};

// The refusals come in the order of the checks: entity name, edit right, own account, owner's
// account, missing user, then standing. Where two rules apply, the expected text shows which wins:
// u-own toggling itself breaks both the own-account and the owner rule, and gets the own-account
// answer.
TEST_F(ToggleRoutes, EntityRightAndUserRulesInOrder) {
    struct Case {
        const char* user;
        const char* entity;
        const char* id;
        bool on;
        int status;
        std::string answer;
    };
    // Entity names are matched exactly, so "employee" and "Products" both give 400. The owner's
    // account is refused even with is_active true, so that rule does not depend on the direction
    // of the switch. u-adm2 is refused to a fellow admin and later accepted from the owner.
    const Case cases[] = {
        {"u-own", "employee", "u-s1", false, 400, test::error_body("Loại bản ghi không hợp lệ")},
        {"u-own", "Products", "p1", false, 400, test::error_body("Loại bản ghi không hợp lệ")},
        {"u-own", "", "p1", false, 400, test::error_body("Loại bản ghi không hợp lệ")},
        {"u-s1", "products", "p1", false, 403,
         test::error_body("Vai trò 'sales' không có quyền sửa 'Hàng hoá'. Liên hệ admin để được cấp.")},
        {"u-own", "employees", "u-own", false, 403, test::error_body("Không thể tự khoá/mở tài khoản của chính mình")},
        {"u-adm", "employees", "u-own", true, 403, test::error_body("Không thể khoá/ngừng tài khoản chủ doanh nghiệp")},
        {"u-adm", "employees", "nobody", false, 404, test::error_body("Không tìm thấy nhân viên")},
        {"u-adm", "employees", "u-adm2", false, 403,
         test::error_body("Chỉ chủ doanh nghiệp mới được khoá/mở tài khoản Admin")},
        {"u-s1", "employees", "u-s2", false, 403,
         test::error_body("Không được khoá/mở tài khoản ngang cấp hoặc cao cấp hơn mình")},
        {"u-s1", "employees", "u-chief", false, 403,
         test::error_body("Không được khoá/mở tài khoản ngang cấp hoặc cao cấp hơn mình")},
        {"u-adm", "employees", "u-chief", false, 200, kDone},  // admins skip the standing test
        {"u-s1", "employees", "u-wh", false, 200, kDone},      // two different lowest roles
        {"u-own", "employees", "u-adm2", false, 200, kDone},
        {"u-own", "employees", "u-dep", true, 200, kDone},
    };
    // The callers u-own, u-adm and u-s1 are never switched off by a case, so each request still
    // comes from an active user.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.entity + " " + c.id);
        auto r = toggle(c.user, c.entity, c.id, c.on);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.answer);
    }
    // u-dep was toggled to active and does not count. A refused case that still changed its target
    // would push the total past 3.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_users WHERE NOT is_active"), 3);  // chief, warehouse, admin2
    // A disabled user loses every stored login (the callers' own stay).
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sessions WHERE user_id IN ('u-adm2', 'u-wh')"), 0);
}

// Some kinds run a check of their own before switching off, and switching on skips it. The id
// "nope" makes the path visible: warehouses off answers with the warehouse text, warehouses on
// with the general text, which products give even when switching off.
TEST_F(ToggleRoutes, GuardsRunOnlyWhenSwitchingOff) {
    // Remaining stock or money does not block the switch. It answers 200 with a notice filled from
    // the seeded rows: 5 kg of Gạo here, and the opening balance 2500 written as 2.500 ₫ in the
    // next text.
    const std::string stock_notice =
        R"({"message":"Đã cập nhật trạng thái","notice":"Đã ngừng sử dụng. Kho 'Kho chính' vẫn còn tồn 5 kg Gạo — hàng vẫn giữ nguyên trong tồn kho; kho chỉ ẩn khỏi ô chọn khi lập đơn/phiếu, bật lại là dùng tiếp."})";
    const std::string money_notice =
        R"({"message":"Đã cập nhật trạng thái","notice":"Đã ngừng sử dụng. Tài khoản 'Quỹ' vẫn còn số dư 2.500 ₫ — số tiền vẫn giữ trong sổ quỹ; tài khoản chỉ ẩn khỏi ô chọn khi lập phiếu, bật lại là dùng tiếp."})";
    struct Case {
        const char* entity;
        const char* id;
        bool on;
        int status;
        std::string answer;
    };
    // The order of the w1 rows matters: it goes off, then on, and must end active for the count
    // below. p1 is the very product still in stock, yet it goes off with a null notice, so stock
    // is reported for the warehouse and not for the product.
    const Case cases[] = {
        {"warehouses", "w1", false, 200, stock_notice},
        {"warehouses", "w1", true, 200, kDone},
        {"accounts", "a1", false, 200, money_notice},
        {"customers", "c1", true, 200, kDone},  // a debt never stops switching on
        {"products", "p1", false, 200, kDone},
        {"expense_codes", "e1", false, 200, kDone},
        {"products", "nope", false, 404, test::error_body("Không tìm thấy bản ghi")},
        {"warehouses", "nope", false, 404, test::error_body("Không tìm thấy kho")},
        {"accounts", "nope", false, 404, test::error_body("Không tìm thấy tài khoản")},
        {"warehouses", "nope", true, 404, test::error_body("Không tìm thấy bản ghi")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entity) + " " + c.id + (c.on ? " on" : " off"));
        auto r = toggle("u-own", c.entity, c.id, c.on);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.answer);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM warehouses WHERE id = 'w1' AND is_active"), 1);
    // The seeded rows have updated_at 0, so 1750000000, the value of kNow, shows that the toggle
    // stamped the row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE id = 'a1' AND NOT is_active AND updated_at = 1750000000"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM customers WHERE id = 'c1' AND is_active AND updated_at = 1750000000"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE id = 'p1' AND NOT is_active AND updated_at = 1750000000"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM expense_codes WHERE id = 'e1' AND NOT is_active"), 1);
}

}  // namespace
}  // namespace mervane::handlers::active_toggle_api

namespace mervane::handlers::active_toggle_api {
namespace {

// The partner guards read the debt through the shared debt statement: a
// customer still owing money cannot be switched off, one with none can.
TEST(ToggleDebtGuard, APartnerWithDebtStaysActive) {
    test::ApiFixture api("toggle_debt_guard");
    api.add_user("u-own", "u-own", std::nullopt, "matkhau123", "owner");
    // Debt has opposite signs on the two sides: the customer owes at +900000, while the supplier's
    // balance is open at -1500. c-clear at 0 is the counterpart that must pass, which shows that
    // the guard looks at the amount and does not refuse customers as such.
    api.pool->acquire().exec_script(
        "INSERT INTO customers (id, code, name, opening_balance, is_active, created_at, updated_at) VALUES"
        " ('c-owes', 'KH1', 'A', 900000, true, 0, 0), ('c-clear', 'KH2', 'B', 0, true, 0, 0);"
        "INSERT INTO suppliers (id, code, name, opening_balance, is_active, created_at, updated_at) VALUES"
        " ('s-owed', 'NCC1', 'C', -1500, true, 0, 0);");
    auto off = [&](const char* entity, const char* id) {
        return api.with_bearer("POST", "/api/active-toggle", api.token_for("u-own", "u-own", "owner"),
                               std::string("{\"entity\":\"") + entity + "\",\"id\":\"" + id +
                                   "\",\"is_active\":false}");
    };
    // Unlike stock or account money, a partner's debt refuses the request outright, with 409 and
    // the amount 900000 written as 900.000 ₫.
    auto r = off("customers", "c-owes");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, test::error_body("Không thể chuyển sang Ngừng giao dịch: khách hàng còn nợ 900.000 ₫. Thu/chi "
                                       "hoặc điều chỉnh công nợ về 0 trước khi ngừng giao dịch."));
    EXPECT_EQ(off("customers", "c-clear").status, 200);
    r = off("suppliers", "s-owed");
    EXPECT_EQ(r.status, 409) << r.body;
}

// A toggle holds one connection at a time: with a pool of one, ten switched
// off at once all finish, where a guard taking a second connection while it
// held the first would wait out the acquire limit every time.
TEST(ToggleConnections, TenTogglesAtOnceOnAPoolOfOneAllFinish) {
    test::ApiFixture api("toggle_one_connection");
    api.add_user("u-own", "u-own", std::nullopt, "matkhau123", "owner");
    // Collects one VALUES list running from ('c-0', 'KH0', ...) to ('c-9', 'KH9', ...). The
    // balance of 0 lets each customer through the debt guard, so a failure here points to the
    // connections and not to the data.
    std::string rows;
    for (int i = 0; i < 10; ++i)
        rows += std::string(rows.empty() ? "" : ",") + "('c-" + std::to_string(i) + "', 'KH" + std::to_string(i) +
                "', 'Khách', 0, true, 0, 0)";
    api.pool->acquire().exec_script(
        "INSERT INTO customers (id, code, name, opening_balance, is_active, created_at, updated_at) VALUES " + rows +
        ";"
        "INSERT INTO suppliers (id, code, name, opening_balance, is_active, created_at, updated_at) VALUES"
        " ('s-0', 'NCC0', 'C', 0, true, 0, 0);"
        "INSERT INTO warehouses (id, code, name, is_active, created_at, updated_at) VALUES ('w-0', 'K0', 'Kho', true, "
        "0, 0);");
    // The timeout turns a request that waits for a connection it holds itself into a failed answer
    // instead of a hang. It also bounds the queue: the last of the ten toggles must get its turn
    // within these 5 seconds.
    db::PoolOptions one;
    one.max_connections = 1;
    one.min_connections = 1;
    one.acquire_timeout = std::chrono::seconds(5);
    // A second pool onto the fixture's own database. Seeding and the final count go through
    // api.pool, so they do not compete for the single connection.
    auto small = db::Pool::open(api.pool->settings(), one);
    // The permission and audit layers are built on the small pool too, so their queries share the
    // one connection with the handler. Passing the fixture's key lets this router accept tokens
    // the fixture makes.
    http::LayerSlots layers;
    layers.permission = permissions::permission_layer(state::AppState{small, api.key});
    layers.audit = audit::audit_layer(state::AppState{small, api.key});
    auto svc = app::build_router(state::AppState{small, api.key}, app::all_handlers(), std::move(layers));
    const std::string token = api.token_for("u-own", "u-own", "owner");
    // Calls the small router directly, so the headers and the address are filled in by hand. Each
    // call builds its own request and only reads the shared token, which lets several threads use
    // this lambda at once.
    auto off = [&](const std::string& entity, const std::string& id) {
        http::Request req;
        req.method = "POST";
        req.target = req.path = "/api/active-toggle";
        req.headers = {{"content-type", "application/json"}, {"authorization", "Bearer " + token}};
        req.remote_addr = "127.0.0.1";
        req.body = "{\"entity\":\"" + entity + "\",\"id\":\"" + id + "\",\"is_active\":false}";
        return svc->handle(req);
    };
    // Every guard kind, one by one.
    for (auto [entity, id] : {std::pair{"suppliers", "s-0"}, {"warehouses", "w-0"}}) {
        auto r = off(entity, id);
        EXPECT_EQ(r.status, 200) << entity << " " << r.body;
    }
    std::vector<std::thread> clerks;
    // Sized before the threads start, so the vector never reallocates under them and each thread
    // writes only its own element. The loop captures i by value because it moves on while the
    // threads run, and the answers are read only after every join.
    std::vector<http::Response> answers(10);
    for (int i = 0; i < 10; ++i)
        clerks.emplace_back([&, i] { answers[i] = off("customers", "c-" + std::to_string(i)); });
    for (auto& t : clerks) t.join();
    for (auto& r : answers) EXPECT_EQ(r.status, 200) << r.body;
    // The supplier and the warehouse switched off earlier live in other tables, so the 10 are
    // exactly c-0 to c-9.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM customers WHERE NOT is_active"), 10);
}

}  // namespace
}  // namespace mervane::handlers::active_toggle_api
