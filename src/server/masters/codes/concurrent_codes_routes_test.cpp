// Clerks adding records of one kind at the same moment, through the whole
// router: each save gets a code of its own, and a code a clerk typed that
// another record holds is still refused with its own text.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/session.hpp"
#include "tests/support/master_fixture.hpp"

namespace mervane::codes {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

constexpr int kClerks = 40;

// One master kind: its creation route and table, the body of the i-th creation (with
// `code` typed, or none when empty), the prefix and width its generator
// numbers with, and how a typed code another record holds is refused ({} in
// the text stands for the code as typed). No refusal status: the kind has no
// typed codes.
struct Kind {
    const char* path;
    const char* table;
    std::string (*body)(int i, const std::string& code);
    const char* prefix;
    int digits;
    int taken_status;
    const char* taken_text;
};

std::string with_code(std::string fields, const std::string& code) {
    if (!code.empty()) fields += fmt::format(R"(,"code":"{}")", code);
    return "{" + fields + "}";
}

const Kind kKinds[] = {
    {"/api/customers", "customers",
     [](int i, const std::string& c) { return with_code(fmt::format(R"("name":"Khách {}")", i), c); }, "KH", 6, 409,
     "Mã khách hàng '{}' đã tồn tại"},
    {"/api/suppliers", "suppliers",
     [](int i, const std::string& c) { return with_code(fmt::format(R"("name":"NCC {}")", i), c); }, "NCC", 6, 409,
     "Mã nhà cung cấp '{}' đã tồn tại"},
    {"/api/products", "products",
     [](int i, const std::string& c) { return with_code(fmt::format(R"("name":"Hàng {}")", i), c); }, "HH", 6, 409,
     "Mã hàng hoá '{}' đã tồn tại"},
    {"/api/warehouses", "warehouses",
     [](int i, const std::string& c) { return with_code(fmt::format(R"("name":"Kho {}")", i), c); }, "KHO", 6, 409,
     "Mã kho '{}' đã tồn tại"},
    {"/api/accounts", "accounts",
     [](int i, const std::string& c) { return with_code(fmt::format(R"("name":"Quỹ {}","type":"cash")", i), c); }, "TK",
     6, 409, "Mã tài khoản '{}' đã tồn tại"},
    {"/api/expense-codes", "expense_codes",
     [](int i, const std::string& c) { return with_code(fmt::format(R"("name":"Chi phí {}")", i), c); }, "CP", 3, 409,
     "Mã chi phí '{}' đã tồn tại"},
    {"/api/customer-groups", "customer_groups",
     [](int i, const std::string& c) { return with_code(fmt::format(R"("name":"Nhóm khách {}")", i), c); }, "NKH", 3,
     400, "Mã nhóm khách hàng '{}' đã tồn tại"},
    {"/api/supplier-groups", "supplier_groups",
     [](int i, const std::string& c) { return with_code(fmt::format(R"("name":"Nhóm NCC {}")", i), c); }, "NNCC", 3,
     400, "Mã nhóm nhà cung cấp '{}' đã tồn tại"},
    {"/api/product-groups", "product_groups",
     [](int i, const std::string& c) { return with_code(fmt::format(R"("name":"Nhóm hàng {}")", i), c); }, "NSP", 3,
     400, "Mã nhóm sản phẩm '{}' đã tồn tại"},
    {"/api/employees", "local_users",
     [](int i, const std::string&) {
         return fmt::format(
             R"({{"full_name":"Nhân viên {0}","username":"nv{0}","password":"matkhau1","role":"sales"}})", i);
     },
     "NV", 4, 0, ""},
};

struct Answer {
    int status = 0;
    std::string body;
};

// The shop's clerks, each signed in as an owner of their own: one person's
// requests at once are capped, the whole shop's are not.
std::vector<std::string> sign_in_clerks(MasterShop& shop) {
    shop.exec(
        fmt::format("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
                    " SELECT 'clerk_' || g, 'clerk_' || g, password_hash, 'Thu ngân ' || g, 'owner', TRUE, 100"
                    " FROM local_users, generate_series(1, {}) g WHERE id = 'owner1'",
                    kClerks));
    std::vector<std::string> tokens;
    for (int i = 1; i <= kClerks; ++i) {
        const std::string id = fmt::format("clerk_{}", i);
        tokens.push_back(shop.api.token_for(id, id, "owner"));
    }
    return tokens;
}

// The bodies sent all at once, each by its own clerk from their own thread.
std::vector<Answer> send_together(MasterShop& shop, const std::vector<std::string>& clerk_tokens, const char* path,
                                  const std::vector<std::string>& bodies) {
    std::vector<Answer> answers(bodies.size());
    std::vector<std::thread> clerks;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        clerks.emplace_back([&, i] {
            auto r = shop.api.with_bearer("POST", path, clerk_tokens.at(i), bodies[i]);
            answers[i] = {r.status, r.body};
        });
    for (auto& t : clerks) t.join();
    return answers;
}

std::string lower(std::string code) {
    for (char& ch : code)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return code;
}

std::string code_of(const Answer& a) {
    return std::string(boost::json::parse(a.body).at("data").at("code").as_string());
}

std::string number_code(const Kind& kind, int n) { return fmt::format("{}{:0{}}", kind.prefix, n, kind.digits); }

TEST(ConcurrentCodes, ClerksSavingAtOnceEachGetACodeOfTheirOwn) {
    MasterShop shop("codes_at_once");
    const auto clerks = sign_in_clerks(shop);
    shop.setting("allow_manual_master_codes", "false");
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.path);
        // The first save shows where the series stands (a kind may come with
        // a record of its own).
        auto first = shop.owner("POST", kind.path, kind.body(kClerks, ""));
        ASSERT_EQ(first.status, 200) << first.body;
        const std::string start = code_of({first.status, first.body});
        const int n0 = std::stoi(start.substr(std::string_view(kind.prefix).size()));
        ASSERT_EQ(start, number_code(kind, n0));

        std::vector<std::string> bodies;
        for (int i = 0; i < kClerks; ++i) bodies.push_back(kind.body(i, ""));
        std::set<std::string> codes, expected;
        for (const auto& a : send_together(shop, clerks, kind.path, bodies)) {
            ASSERT_EQ(a.status, 200) << a.body;
            EXPECT_TRUE(codes.insert(code_of(a)).second) << "drawn twice: " << code_of(a);
        }
        // The next numbers one after another: none drawn twice, none skipped.
        for (int n = n0 + 1; n <= n0 + kClerks; ++n) expected.insert(number_code(kind, n));
        EXPECT_EQ(codes, expected);
    }
}

// Half the clerks type, in lower case, the codes the generator is about to
// draw, while the other half leave the code to it. A generated save is never
// refused: it steps over a code typed a moment ago. A typed save is refused
// only for a code another save holds, with its own text.
TEST(ConcurrentCodes, GeneratedCodesStepOverCodesTypedAtTheSameMoment) {
    MasterShop shop("codes_typed_at_once");
    const auto clerks = sign_in_clerks(shop);
    shop.setting("allow_manual_master_codes", "true");
    for (const auto& kind : kKinds) {
        if (kind.taken_status == 0) continue;
        SCOPED_TRACE(kind.path);
        std::vector<std::string> bodies, typed(kClerks);
        for (int i = 0; i < kClerks; ++i) {
            if (i % 2 == 1) typed[i] = lower(number_code(kind, i / 2 + 1));
            bodies.push_back(kind.body(i, typed[i]));
        }
        std::set<std::string> held_before;
        for (const auto& r : shop.api.pool->acquire().query(
                 fmt::format("SELECT LOWER(code) FROM {} WHERE code IS NOT NULL", kind.table)))
            held_before.insert(r.get<std::string>(0));
        const auto answers = send_together(shop, clerks, kind.path, bodies);
        std::set<std::string> saved;
        std::size_t saves = 0;
        for (int i = 0; i < kClerks; ++i) {
            if (answers[i].status != 200) continue;
            ++saves;
            EXPECT_TRUE(saved.insert(lower(code_of(answers[i]))).second) << "saved twice: " << code_of(answers[i]);
            if (!typed[i].empty()) {
                EXPECT_EQ(code_of(answers[i]), typed[i]);
            }
        }
        EXPECT_EQ(saved.size(), saves);
        for (int i = 0; i < kClerks; ++i) {
            const auto& a = answers[i];
            if (a.status == 200) continue;
            EXPECT_FALSE(typed[i].empty()) << "a generated save refused: " << a.body;
            EXPECT_EQ(a.status, kind.taken_status) << a.body;
            EXPECT_EQ(a.body, error_body(fmt::format(fmt::runtime(kind.taken_text), typed[i])));
            EXPECT_TRUE(saved.count(typed[i]) || held_before.count(typed[i]))
                << typed[i] << " refused but held by nobody";
        }

        // A typed code some record holds stays refused, whoever drew it.
        const std::string held = number_code(kind, 1);
        ASSERT_TRUE(saved.count(lower(held)) || held_before.count(lower(held)));
        auto r = shop.owner("POST", kind.path, kind.body(kClerks, " " + held + " "));
        EXPECT_EQ(r.status, kind.taken_status) << r.body;
        EXPECT_EQ(r.body, error_body(fmt::format(fmt::runtime(kind.taken_text), held)));
    }
}

}  // namespace
}  // namespace mervane::codes
