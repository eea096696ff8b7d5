// Customer and supplier groups through the whole router: one table of cases
// run over both families.
#include <gtest/gtest.h>

#include "tests/support/master_fixture.hpp"

namespace mervane::partners {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

// The words and names in which the two families differ; the test builds its paths, SQL and
// expected texts from them.
struct Family {
    std::string path;      // "/api/customer-groups"
    std::string table;     // customer_groups
    std::string partners;  // customers
    std::string column;    // customer_group_id
    std::string prefix;    // NKH
    std::string word;      // "khách hàng"
};

const Family kFamilies[] = {
    {"/api/customer-groups", "customer_groups", "customers", "customer_group_id", "NKH", "khách hàng"},
    {"/api/supplier-groups", "supplier_groups", "suppliers", "supplier_group_id", "NNCC", "nhà cung cấp"},
};

TEST(PartnerGroupRoutes, CodesNamesAndDeletion) {
    for (const auto& f : kFamilies) {
        SCOPED_TRACE(f.table);
        MasterShop s("groups_" + f.table);
        // Emptied so that the generated codes start at 001 and the list at the end holds only the
        // groups made here.
        s.exec("DELETE FROM " + f.table);
        const std::string p = f.prefix;
        const std::string taken = "Mã nhóm " + f.word + " '{}' đã tồn tại";
        // Fills the code into the expected refusal; the 2 is the length of "{}". The code appears
        // as the request typed it, so "vip" is quoted in small letters although "VIP" is the
        // stored one.
        auto taken_text = [&](const std::string& code) {
            auto t = taken;
            t.replace(t.find("{}"), 2, code);
            return t;
        };
        EXPECT_EQ(s.owner("GET", f.path).body, R"({"data":[]})");
        struct Case {
            std::string body;
            int status;
            std::string code_or_error;
        };
        // The rows run in order on one table and build on each other. "VIP" does not disturb the
        // series, so the next generated code is 002; the typed 009 moves it on, so the one after
        // that is 010. A null code counts as no code.
        const Case creates[] = {
            {R"({"name":" Sỉ "})", 200, p + "001"},
            {R"({"name":"VIP","code":" VIP "})", 200, "VIP"},
            {R"({"name":"Lẻ","code":"vip"})", 400, taken_text("vip")},
            {R"({"name":"  ","code":"X"})", 400, "Vui lòng nhập tên"},
            {R"({"name":"Đại lý","code":null})", 200, p + "002"},
            {R"({"name":"Khác","code":")" + p + R"(009"})", 200, p + "009"},
            {R"({"name":"Mới"})", 200, p + "010"},
        };
        for (const auto& c : creates) {
            auto r = s.owner("POST", f.path, c.body);
            EXPECT_EQ(r.status, c.status) << c.body << r.body;
            if (c.status == 200) {
                EXPECT_EQ(std::string(parse(r).at("data").at("code").as_string()), c.code_or_error);
            } else {
                EXPECT_EQ(r.body, error_body(c.code_or_error));
            }
        }
        // A missing name fails while the body is decoded and gives 422, unlike the blank name
        // above, which decodes and is then refused with 400.
        EXPECT_EQ(s.owner("POST", f.path, R"({"code":"A"})").status, 422);
        // A lower-case code holding the next number is stepped over.
        s.exec("INSERT INTO " + f.table + " (id, code, name, created_at) VALUES ('low', '" +
               s.text("SELECT lower('" + p + "011')") + "', 'x', 0)");
        // 010 was the last number given and 011 is held in small letters, so the generator arrives
        // at 012.
        auto stepped = s.owner("POST", f.path, R"({"name":"Sau"})");
        EXPECT_EQ(stepped.status, 200) << stepped.body;
        EXPECT_EQ(std::string(parse(stepped).at("data").at("code").as_string()), p + "012");

        const std::string vip = s.text("SELECT id FROM " + f.table + " WHERE code = 'VIP'");
        // Re-coding "VIP" to "vip" works because the uniqueness check leaves out the group being
        // updated. The answer carries the id and the trimmed name but no code, so the stored code
        // is read from the table.
        EXPECT_EQ(s.owner("PUT", f.path + "/" + vip, R"({"name":" Thân thiết ","code":" vip "})").body,
                  R"({"data":{"id":")" + vip + R"(","name":"Thân thiết"}})");
        EXPECT_EQ(s.text("SELECT code || '|' || name FROM " + f.table + " WHERE id = '" + vip + "'"), "vip|Thân thiết");
        EXPECT_EQ(s.owner("PUT", f.path + "/" + vip, R"({"name":"A","code":")" + p + R"(001"})").body,
                  error_body(taken_text(p + "001")));
        // An update without a code renames the group and leaves "vip" in place.
        EXPECT_EQ(s.owner("PUT", f.path + "/" + vip, R"({"name":"B"})").status, 200);
        EXPECT_EQ(s.text("SELECT code FROM " + f.table + " WHERE id = '" + vip + "'"), "vip");
        const std::string not_found = "Không tìm thấy nhóm " + f.word;
        EXPECT_EQ(s.owner("PUT", f.path + "/nope", R"({"name":"B"})").body, error_body(not_found));
        // The body is checked before the group is looked up, so a blank name wins over an unknown
        // id.
        EXPECT_EQ(s.owner("PUT", f.path + "/nope", R"({"name":" "})").body, error_body("Vui lòng nhập tên"));

        // Only inactive partners in the group still keep it.
        s.exec("INSERT INTO " + f.partners + " (id, code, name, " + f.column +
               ", is_active, created_at, updated_at)"
               " VALUES ('m', 'M', 'M', '" +
               vip + "', FALSE, 0, 0)");
        EXPECT_EQ(s.owner("DELETE", f.path + "/" + vip).body, error_body("Không xoá được nhóm đang có " + f.word));
        EXPECT_EQ(s.owner("DELETE", f.path + "/low").body, R"({"message":"Đã xoá"})");
        // The second deletion finds no row and answers "not found" instead of repeating the
        // success.
        EXPECT_EQ(s.owner("DELETE", f.path + "/low").body, error_body(not_found));

        auto list = parse(s.owner("GET", f.path)).at("data").as_array();
        // Five groups came from the cases, then "low" and the 012 one were added and "low" was
        // deleted: 5 + 2 - 1 = 6. The vip group is still there because its deletion was refused.
        ASSERT_EQ(list.size(), 6u);
        EXPECT_EQ(list[0].at("code").as_string(), p + "001");
        EXPECT_EQ(list[5].at("code").as_string(), "vip");
    }
}

// Group codes are one code in any letter case: the generator steps over a
// typed lower-case code as the uniqueness check sees it, and a re-code to
// another group's code in other case is refused like the same code.
TEST(GroupCodeSeries, ACodeTypedInLowerCaseNeverJamsTheSeries) {
    struct Kind {
        std::string path, table, prefix, taken;
    };
    const Kind kinds[] = {
        {"/api/customer-groups", "customer_groups", "NKH", "Mã nhóm khách hàng '{}' đã tồn tại"},
        {"/api/supplier-groups", "supplier_groups", "NNCC", "Mã nhóm nhà cung cấp '{}' đã tồn tại"},
        {"/api/product-groups", "product_groups", "NSP", "Mã nhóm sản phẩm '{}' đã tồn tại"},
    };
    // One shop serves all three kinds; they can share it because their groups live in separate
    // tables.
    MasterShop s("group_code_series");
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.table);
        s.exec("DELETE FROM " + k.table);
        const std::string low = s.text("SELECT lower('" + k.prefix + "')");
        // The lambda returns a copy: replace gives a reference to the local t, but the deduced
        // return type is a plain string.
        const auto taken = [&](const std::string& code) {
            auto t = k.taken;
            return t.replace(t.find("{}"), 2, code);
        };
        const auto create = [&](const std::string& body) {
            auto r = s.owner("POST", k.path, body);
            EXPECT_EQ(r.status, 200) << body << r.body;
            return parse(r).at("data");
        };
        EXPECT_EQ(create(R"({"name":"G1"})").at("code").as_string(), k.prefix + "001");
        // Typed in small letters, this takes number 002 for the series too, so the next generated
        // code is 003.
        EXPECT_EQ(create(R"({"name":"G2","code":")" + low + R"(002"})").at("code").as_string(), low + "002");
        const auto g3 = create(R"({"name":"G3"})");
        EXPECT_EQ(g3.at("code").as_string(), k.prefix + "003");
        EXPECT_EQ(create(R"({"name":"G4"})").at("code").as_string(), k.prefix + "004");

        const std::string g3_path = k.path + "/" + std::string(g3.at("id").as_string());
        // In turn: the second group's code as stored, the same in capitals, the first group's code
        // as stored, and the fourth group's code in small letters. All belong to other groups, so
        // letter case must make no difference.
        for (const std::string& code : {low + "002", k.prefix + "002", k.prefix + "001", low + "004"}) {
            auto r = s.owner("PUT", g3_path, R"({"name":"G3","code":")" + code + "\"}");
            EXPECT_EQ(r.status, 400) << code;
            EXPECT_EQ(r.body, error_body(taken(code))) << code;
        }
        // The third group's own code in another case is no clash with itself.
        EXPECT_EQ(s.owner("PUT", g3_path, R"({"name":"G3","code":")" + low + R"(003"})").status, 200);
        // The "C" collation compares bytes, which puts capitals before small letters whatever the
        // database's locale: 001 and 004 come first, then the lower-case 002 and 003.
        EXPECT_EQ(s.text("SELECT string_agg(code, ',' ORDER BY code COLLATE \"C\") FROM " + k.table),
                  k.prefix + "001," + k.prefix + "004," + low + "002," + low + "003");
    }
}

}  // namespace
}  // namespace mervane::partners
