// What a master name may hold: bidirectional controls never reach the
// customer, supplier or product tables, by the create and update routes or
// by the imports.
#include <gtest/gtest.h>

#include "tests/support/master_fixture.hpp"

namespace mervane::partners {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

// Pairs a route with the table it writes, so an answer can be checked against the stored row.
struct MasterTable {
    const char* path;
    const char* table;
};

constexpr MasterTable kMasters[] = {
    {"/api/customers", "customers"}, {"/api/suppliers", "suppliers"}, {"/api/products", "products"}};

// Every bidi control, each one where a user would not see it.
const std::string kHidden = "\u202E\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u061C";

TEST(MasterNames, BidiControlsAreStrippedOnCreateUpdateAndImport) {
    MasterShop s("master_bidi");
    for (const auto& m : kMasters) {
        // A failed ASSERT leaves the whole test and skips the later tables, so the trace names the
        // path it stopped on.
        SCOPED_TRACE(m.path);
        auto created = s.owner("POST", m.path, R"({"name":" Bình\u202EhniM\u200F "})");
        ASSERT_EQ(created.status, 200) << created.body;
        const std::string id(parse(created).at("data").at("id").as_string());
        EXPECT_EQ(std::string(parse(created).at("data").at("name").as_string()), "BìnhhniM");
        EXPECT_EQ(s.text(std::string("SELECT name FROM ") + m.table + " WHERE id = '" + id + "'"), "BìnhhniM");

        // The space between the two words must survive; only the controls around it go.
        auto updated = s.owner("PUT", std::string(m.path) + "/" + id, R"({"name":"\u2066Tư\u2069 \u061CHoà"})");
        ASSERT_EQ(updated.status, 200) << updated.body;
        EXPECT_EQ(s.text(std::string("SELECT name FROM ") + m.table + " WHERE id = '" + id + "'"), "Tư Hoà");

        // Nothing but controls and spaces is no name at all.
        auto blank = s.owner("POST", m.path, "{\"name\":\" " + kHidden + " \"}");
        // Trimming alone would leave kHidden behind, so the emptiness check has to see the
        // stripped name.
        EXPECT_EQ(blank.status, 400);
        EXPECT_EQ(blank.body, error_body("Vui lòng nhập tên"));

        // Here kHidden puts the characters themselves into the JSON. In the first row a space
        // follows them, so trimming before stripping would store " AnKhang" with its leading
        // space.
        auto imported = s.owner("POST", std::string(m.path) + "/import",
                                "{\"rows\":[{\"code\":\"NHAP1\",\"unit\":\"cái\",\"name\":\"" + kHidden + " An" + kHidden +
                                    "Khang \"},{\"unit\":\"cái\",\"name\":\"" + kHidden + "\"}]}");
        ASSERT_EQ(imported.status, 200) << imported.body;
        const auto rows = parse(imported).at("data").at("rows").as_array();
        EXPECT_EQ(std::string(rows.at(0).at("name").as_string()), "AnKhang");
        EXPECT_EQ(std::string(rows.at(0).at("action").as_string()), "create");
        // A row left without a name fails alone; the import still answers 200.
        EXPECT_EQ(std::string(rows.at(1).at("action").as_string()), "error");
        EXPECT_EQ(s.text(std::string("SELECT name FROM ") + m.table + " WHERE code = 'NHAP1'"), "AnKhang");
    }
    // UNION ALL scans all names left in the three tables, including rows the loop did not read
    // back.
    EXPECT_EQ(s.text("SELECT count(*)::text FROM (SELECT name FROM customers UNION ALL SELECT name FROM suppliers"
                     " UNION ALL SELECT name FROM products) n WHERE name ~ '[\u200E\u200F\u202A-\u202E\u2066-\u2069\u061C]'"),
              "0");
}

}  // namespace
}  // namespace mervane::partners
