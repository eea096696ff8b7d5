// The unit catalogue under /api/units, and the rounding list under /api/units-must-round.
#include <gtest/gtest.h>

#include <future>

#include "platform/db/session.hpp"
#include "tests/support/catalogue_fixture.hpp"
#include "tests/support/lock_wait.hpp"

namespace mervane::handlers::units_api {
namespace {

using mervane::test::error_body;
using mervane::test::parse;
using mervane::test::str;
using products_api::test::Catalogue;

// Adds a unit through the route and returns its id. The name is pasted into the JSON unescaped, so
// it must hold no quote or backslash.
std::string catalogue_unit_id(Catalogue& shop, const std::string& name) {
    auto r = shop.call("POST", "/api/units", "{\"name\":\"" + name + "\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    return str(parse(r).at("data"), "id");
}

// Every place that held a name, as one text, to compare before and after.
std::string unit_places(Catalogue& shop) {
    // The ORDER BY in each string_agg keeps the text repeatable; products go by id, so a changed
    // unit stays in its product's place. COALESCE is needed because a null note would make the
    // whole 'name:note' null and string_agg would skip that row. concat_ws leaves out an empty
    // table altogether, without a blank slot.
    return shop.text(
        "SELECT concat_ws(' | ', (SELECT string_agg(name, ',' ORDER BY name) FROM units),"
        " (SELECT string_agg(unit, ',' ORDER BY id) FROM products),"
        " (SELECT string_agg(unit_name, ',' ORDER BY unit_name) FROM product_units),"
        " (SELECT string_agg(unit_name || ':' || COALESCE(note, '-'), ',' ORDER BY unit_name) FROM units_must_round),"
        " (SELECT string_agg(unit, ',' ORDER BY unit) FROM sale_order_items),"
        " (SELECT string_agg(unit, ',' ORDER BY unit) FROM price_history))");
}

TEST(UnitCatalogue, ListCreateDelete) {
    Catalogue shop("unit_catalogue");
    // Starts from an empty catalogue, so the duplicates and searches below depend only on units
    // added here.
    shop.exec("DELETE FROM units");
    const auto cai = catalogue_unit_id(shop, " Cái ");
    catalogue_unit_id(shop, "Thùng");
    auto dup = shop.call("POST", "/api/units", R"({"name":"Thùng"})");
    EXPECT_EQ(dup.status, 409);
    EXPECT_EQ(dup.body, error_body("Đơn vị 'Thùng' đã tồn tại"));
    // An array body fills the fields by position. The name differs from Thùng only in its first
    // letter's case and is accepted, so uniqueness is case-sensitive although the search is not.
    EXPECT_EQ(shop.call("POST", "/api/units", R"(["thùng"])").status, 200);
    EXPECT_EQ(shop.call("POST", "/api/units", R"({"name":"  "})").body, error_body("Tên đơn vị không được để trống"));
    // An empty array has no name at all and fails while the body is decoded, hence 422; a blank
    // name decodes and is refused later by the handler.
    EXPECT_EQ(shop.call("POST", "/api/units", "[]").status, 422);

    auto names = [&](const std::string& q) {
        std::string out;
        // The parsed answer is kept in a variable because the loop walks an array inside it.
        const auto list = parse(shop.call("GET", "/api/units" + q));
        for (const auto& u : list.at("data").as_array()) out += (out.empty() ? "" : ",") + str(u, "name");
        return out;
    };
    EXPECT_EQ(names("?search=cai"), "Cái");
    // %25 decodes to %, so the pattern becomes %%% and matches every unit, just as the %% of an
    // empty search does.
    EXPECT_EQ(names("?search=%25").size(), names("").size());
    EXPECT_EQ(shop.call("GET", "/api/units?search=a&search=b").status, 400);

    shop.add_product("p1", "P1", "Cái");
    shop.add_product("p2", "P2", "Cái");
    auto used = shop.call("DELETE", "/api/units/" + cai);
    EXPECT_EQ(used.status, 409);
    EXPECT_EQ(used.body, error_body("Không thể xoá: đang có 2 sản phẩm dùng đơn vị này"));
    // With no product left the base unit count falls to 0, and the same delete goes through.
    shop.exec("DELETE FROM products");
    EXPECT_EQ(shop.call("DELETE", "/api/units/" + cai).body, R"({"message":"Đã xoá"})");
    EXPECT_EQ(shop.call("DELETE", "/api/units/" + cai).body, error_body("Đơn vị không tồn tại"));
}

// A rename rewrites the catalogue, products, unit lines, document lines and
// the rounding list together; a refusal leaves every one of them as it was.
TEST(UnitCatalogue, RenameChangesEveryPlaceOrNone) {
    Catalogue shop("unit_rename");
    shop.exec("DELETE FROM units");
    const auto hop = catalogue_unit_id(shop, "Hộp");
    catalogue_unit_id(shop, "Thùng");
    // p1 has Hộp as its base unit; p2 has it as a further unit beside its base Cái. Cái is
    // deliberately absent from the catalogue: renaming Hộp to Cái then passes the unique
    // constraint and reaches the double-use check.
    shop.add_product("p1", "P1", "Hộp");
    shop.add_product("p2", "P2", "Cái");
    shop.add_unit_line("p2", "Hộp", 10);
    shop.add_sale_line("BH1", "p2", "Hộp");
    // Both Hộp and Lốc get a rounding row, with different notes, so the final text shows which of
    // the two survived.
    shop.exec("INSERT INTO price_history (id, product_id, txn_type, unit, unit_price, txn_date, created_at)"
              " VALUES ('h1', 'p2', 'sale', 'Hộp', 1, 0, 0);"
              "INSERT INTO units_must_round (id, unit_name, note, created_at) VALUES ('r1', 'Hộp', 'cũ', 0),"
              " ('r2', 'Lốc', 'mới', 0)");

    struct Refusal {
        std::string body;
        int status;
        std::string message;
    };
    // The first is refused by the unique constraint inside the transaction, the second before a
    // transaction begins.
    const Refusal refusals[] = {
        {R"({"name":"Thùng"})", 409, "Đơn vị 'Thùng' đã tồn tại"},
        {R"({"name":" "})", 400, "Tên đơn vị không được để trống"},
    };
    const std::string before = unit_places(shop);
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.body);
        auto r = shop.call("PUT", "/api/units/" + hop, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, error_body(c.message));
        EXPECT_EQ(unit_places(shop), before);
    }
    // p2 has both Cái and, once renamed, Cái again: refused, nothing changes.
    auto both = shop.call("PUT", "/api/units/" + hop, R"({"name":"Cái"})");
    EXPECT_EQ(both.status, 409);
    EXPECT_EQ(both.body, error_body("Không thể đổi tên: hàng P2 đang dùng cả đơn vị 'Hộp' và 'Cái'"));
    // The catalogue row had already been updated when the double use was found, so equal text
    // shows that the uncommitted transaction was rolled back.
    EXPECT_EQ(unit_places(shop), before);

    // Lốc is listed for rounding already: its row, with its note, survives.
    auto r = shop.call("PUT", "/api/units/" + hop, R"({"name":" Lốc "})");
    EXPECT_EQ(r.body, R"({"data":{"id":")" + hop + R"(","name":"Lốc"}})");
    // In the order of unit_places: catalogue, products p1 and p2, further units, rounding rows,
    // sale lines, price history. p2 keeps its base Cái, and 'mới' is the note of the row that was
    // Lốc from the start.
    EXPECT_EQ(unit_places(shop), "Lốc,Thùng | Lốc,Cái | Lốc | Lốc:mới | Lốc | Lốc");
    EXPECT_EQ(shop.call("PUT", "/api/units/nope", R"({"name":"x"})").body, error_body("Đơn vị không tồn tại"));
}

// Two renames of one catalogue entry at once (Hộp to Lốc, then to Thùng):
// the second reads the name under the row's lock, after the first commits,
// so products follow it to Thùng instead of staying behind under Lốc.
TEST(UnitCatalogue, ASecondRenameStartsFromTheFirstOnesName) {
    Catalogue shop("unit_rename_race");
    shop.exec("DELETE FROM units");
    const auto hop = catalogue_unit_id(shop, "Hộp");
    shop.add_product("p1", "P1", "Hộp");
    // Plays the first rename by hand, since a call to the route would commit at once and leave no
    // moment for the second to run into the lock.
    auto first = shop.api.pool->begin();
    first.query("SELECT name FROM units WHERE id = $1 FOR UPDATE", hop);
    first.exec("UPDATE units SET name = 'Lốc' WHERE id = $1", hop);
    first.exec("UPDATE products SET unit = 'Lốc' WHERE unit = 'Hộp'");
    // Runs on its own thread because the call blocks on the unit's row until the first transaction
    // commits.
    auto second =
        std::async(std::launch::async, [&] { return shop.call("PUT", "/api/units/" + hop, R"({"name":"Thùng"})"); });
    // The commit must wait until the second rename is blocked. If it came sooner, the second could
    // begin after it and the test would pass without the two ever overlapping.
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    ASSERT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
    first.commit();
    EXPECT_EQ(second.get().status, 200);
    // The inner SELECT stands as a single value, which works because the test has just one
    // product. Had the second rename taken Hộp as the old name, the product would still say Lốc.
    EXPECT_EQ(shop.text("SELECT name || ' ' || (SELECT unit FROM products) FROM units"), "Thùng Thùng");
}

TEST(UnitsMustRound, CreateListDelete) {
    Catalogue shop("units_must_round");
    auto r = shop.call("POST", "/api/units-must-round", R"({"unit_name":" Viên "})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto d = parse(r).at("data");
    EXPECT_EQ(str(d, "unit_name"), "Viên");
    // The answer to a create holds id and unit_name only; the note is not sent back.
    EXPECT_EQ(d.as_object().size(), 2u);
    auto dup = shop.call("POST", "/api/units-must-round", R"({"unit_name":"Viên","note":"x"})");
    // A duplicate here gives 400, where the unit catalogue gives 409.
    EXPECT_EQ(dup.status, 400);
    EXPECT_EQ(dup.body, error_body("Đơn vị 'Viên' đã tồn tại"));
    // By position again: the name, then a null note. Viên and viên count as two units.
    EXPECT_EQ(shop.call("POST", "/api/units-must-round", R"(["viên", null])").status, 200);
    EXPECT_EQ(shop.call("POST", "/api/units-must-round", R"({"unit_name":"  "})").body,
              error_body("Tên đơn vị không được để trống"));
    auto list = parse(shop.call("GET", "/api/units-must-round")).at("data").as_array();
    ASSERT_EQ(list.size(), 2u);
    // Neither stored unit has a note, so this holds whichever of the two sorts first.
    EXPECT_TRUE(list[0].at("note").is_null());
    const auto id = str(d, "id");
    EXPECT_EQ(shop.call("DELETE", "/api/units-must-round/" + id).body, R"({"data":{"deleted":true}})");
    EXPECT_EQ(shop.call("DELETE", "/api/units-must-round/" + id).body, error_body("Không tìm thấy đơn vị"));
}

}  // namespace
}  // namespace mervane::handlers::units_api
