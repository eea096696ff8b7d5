// Customer and supplier groups through the whole router: one table of cases
// run over both families.
#include <gtest/gtest.h>

#include "tests/support/master_fixture.hpp"

namespace mervane::partners {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

// One group family's strings, pasted straight into URLs, SQL and expected texts, so the test body
// can stay the same for both.
struct Family {
    std::string path;       // "/api/customer-groups"
    std::string table;      // customer_groups
    // The table whose rows point at a group through column; a row there is what blocks a delete.
    std::string partners;   // customers
    std::string column;     // customer_group_id
    // Generated codes are this plus a three-digit number, as in NKH001.
    std::string prefix;     // NKH
    std::string word;       // "khách hàng"
};

const Family kFamilies[] = {
    {"/api/customer-groups", "customer_groups", "customers", "customer_group_id", "NKH", "khách hàng"},
    {"/api/supplier-groups", "supplier_groups", "suppliers", "supplier_group_id", "NNCC", "nhà cung cấp"},
};

TEST(PartnerGroupRoutes, CodesNamesAndDeletion) {
    for (const auto& f : kFamilies) {
        SCOPED_TRACE(f.table);
        MasterShop s("groups_" + f.table);
        // Emptied first, so the empty list and the numbering from 001 below hold.
        s.exec("DELETE FROM " + f.table);
        const std::string p = f.prefix;
        const std::string taken = "Mã nhóm " + f.word + " '{}' đã tồn tại";
        // Puts the code in place of the two characters {}, in the letter case the request sent.
        auto taken_text = [&](const std::string& code) {
            auto t = taken;
            t.replace(t.find("{}"), 2, code);
            return t;
        };
        EXPECT_EQ(s.owner("GET", f.path).body, R"({"data":[]})");
        struct Case {
            // On status 200 code_or_error is the stored code, otherwise the error text.
            std::string body;
            int status;
            std::string code_or_error;
        };
        // Order matters, as each row builds on the ones before. Codes are trimmed and compared
        // without case, so "vip" clashes with "VIP". The two refusals use up no number, so a null
        // code gets 002 after 001; once 009 is taken by hand the next is 010, not the free 003.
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
        // A missing name is a 422, unlike the blank name above, which is a 400 with its own text.
        EXPECT_EQ(s.owner("POST", f.path, R"({"code":"A"})").status, 422);
        // A lower-case code holding the next number blocks generation.
        s.exec("INSERT INTO " + f.table + " (id, code, name, created_at) VALUES ('low', '" + s.text("SELECT lower('" + p +
               "011')") + "', 'x', 0)");
        // The highest number is 010, so 011 comes next; its lower-case twin makes the create fail
        // rather than skip to 012.
        EXPECT_EQ(s.owner("POST", f.path, R"({"name":"Chặn"})").body, error_body(taken_text(p + "011")));

        const std::string vip = s.text("SELECT id FROM " + f.table + " WHERE code = 'VIP'");
        // Changing only the case of a group's own code does not clash with itself, and the answer
        // carries no code.
        EXPECT_EQ(s.owner("PUT", f.path + "/" + vip, R"({"name":" Thân thiết ","code":" vip "})").body,
                  R"({"data":{"id":")" + vip + R"(","name":"Thân thiết"}})");
        EXPECT_EQ(s.text("SELECT code || '|' || name FROM " + f.table + " WHERE id = '" + vip + "'"), "vip|Thân thiết");
        EXPECT_EQ(s.owner("PUT", f.path + "/" + vip, R"({"name":"A","code":")" + p + R"(001"})").body,
                  error_body(taken_text(p + "001")));
        // A body without a code keeps the stored one.
        EXPECT_EQ(s.owner("PUT", f.path + "/" + vip, R"({"name":"B"})").status, 200);
        EXPECT_EQ(s.text("SELECT code FROM " + f.table + " WHERE id = '" + vip + "'"), "vip");
        const std::string not_found = "Không tìm thấy nhóm " + f.word;
        EXPECT_EQ(s.owner("PUT", f.path + "/nope", R"({"name":"B"})").body, error_body(not_found));
        // The blank name is refused before the id is looked up.
        EXPECT_EQ(s.owner("PUT", f.path + "/nope", R"({"name":" "})").body, error_body("Vui lòng nhập tên"));

        // Only inactive partners in the group still keep it.
        s.exec("INSERT INTO " + f.partners + " (id, code, name, " + f.column + ", is_active, created_at, updated_at)"
               " VALUES ('m', 'M', 'M', '" + vip + "', FALSE, 0, 0)");
        EXPECT_EQ(s.owner("DELETE", f.path + "/" + vip).body, error_body("Không xoá được nhóm đang có " + f.word));
        EXPECT_EQ(s.owner("DELETE", f.path + "/low").body, R"({"message":"Đã xoá"})");
        EXPECT_EQ(s.owner("DELETE", f.path + "/low").body, error_body(not_found));

        auto list = parse(s.owner("GET", f.path)).at("data").as_array();
        // Left are 001, 002, 009, 010 and vip, since low was deleted above.
        ASSERT_EQ(list.size(), 5u);
        EXPECT_EQ(list[0].at("code").as_string(), p + "001");
        EXPECT_EQ(list[4].at("code").as_string(), "vip");
    }
}

}  // namespace
}  // namespace mervane::partners
