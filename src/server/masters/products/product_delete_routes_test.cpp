// DELETE /api/products/:id: deleted for good, or deactivated with the
// documents that keep it.
#include <gtest/gtest.h>

#include "tests/support/catalogue_fixture.hpp"

namespace mervane::handlers::products_api {
namespace {

using namespace test;
using mervane::test::error_body;

// Bodies are compared as whole strings, so this text must match the server's answer byte for byte.
constexpr const char* kProductDeactivatedText = "Hàng hoá đã phát sinh giao dịch nên không xoá hẳn được — đã chuyển "
                                                "sang Ngừng kinh doanh (lịch sử chứng từ được giữ "
                                                "nguyên).";

// Takes refs as ready JSON objects joined by commas, without the brackets; an empty string gives
// an empty list. The order of the keys matters, as the result is compared as text.
std::string deactivated_body(const std::string& refs, int more) {
    return std::string(R"({"deactivated":true,"message":")") + kProductDeactivatedText + R"(","refs":[)" + refs +
           R"(],"refs_more":)" + std::to_string(more) + "}";
}

TEST(ProductDelete, AnUnreferencedProductGoesWithItsDependentRows) {
    Catalogue shop("product_delete_hard");
    shop.add_product("p1", "P1");
    shop.add_unit_line("p1", "Thùng", 24);
    // The stock row has quantity 0 and does not hold the product back; the next test shows that a
    // quantity of 2 does.
    shop.exec("INSERT INTO inventory (id, product_id, warehouse_id, quantity) VALUES ('i1', 'p1', 'twh', 0);"
              "INSERT INTO product_commissions (id, product_id, valid_from, created_at) VALUES ('c1', 'p1', 0, 0)");
    auto r = shop.call("DELETE", "/api/products/p1");
    EXPECT_EQ(r.body, R"({"deleted":true,"message":"Đã xoá hẳn hàng hoá"})");
    // Counts cannot be negative, so a sum of 0 means that each of the four tables is empty.
    EXPECT_EQ(shop.count("SELECT (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) FROM product_units)"
                         " + (SELECT COUNT(*) FROM inventory) + (SELECT COUNT(*) FROM product_commissions)"),
              0);
    r = shop.call("DELETE", "/api/products/p1");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, error_body("Không tìm thấy hàng hoá"));
}

// Each case ties p1 to one kind of row that keeps the product but is not listed as a document, so
// the answer has no refs and a refs_more of 0.
TEST(ProductDelete, ReferencesWithoutDocumentsDeactivateWithEmptyRefs) {
    Catalogue shop("product_delete_plain_refs");
    struct Case {
        const char* what;
        std::string sql;
    };
    const Case cases[] = {
        {"price history", "INSERT INTO price_history (id, product_id, txn_type, unit, unit_price, txn_date, created_at)"
                          " VALUES ('h1', 'p1', 'sale', 'Cái', 1, 0, 0)"},
        {"stock on hand",
         "INSERT INTO inventory (id, product_id, warehouse_id, quantity) VALUES ('i1', 'p1', 'twh', 2)"},
        {"opening stock",
         "INSERT INTO opening_stocks (id, product_id, warehouse_id, created_at) VALUES ('o1', 'p1', 'twh', 0)"},
        // A table the reference count does not know: its foreign key refuses
        // the delete, and the product is deactivated instead.
        {"consignment line",
         "INSERT INTO consignment_outs (id, consign_no, consign_date, customer_id, warehouse_id, created_at)"
         " VALUES ('k1', 'K1', 0, 'kh1', 'twh', 0);"
         "INSERT INTO consignment_out_items (id, consign_id, product_id, unit, quantity)"
         " VALUES ('ki1', 'k1', 'p1', 'Cái', 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so each starts by clearing the rows of the one before.
        // Rows that point to others go first and products last, or the foreign keys would refuse
        // the cleanup.
        shop.exec("DELETE FROM price_history; DELETE FROM inventory; DELETE FROM opening_stocks;"
                  "DELETE FROM consignment_out_items; DELETE FROM consignment_outs; DELETE FROM products");
        shop.add_product("p1", "P1");
        shop.exec(c.sql);
        auto r = shop.call("DELETE", "/api/products/p1");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, deactivated_body("", 0));
        EXPECT_EQ(shop.text("SELECT is_active::text FROM products WHERE id = 'p1'"), "false");
    }
}

// Documents come newest first (each once, placed by its latest movement),
// ten at most, then the quotations; the rest is counted in refs_more.
TEST(ProductDelete, RefsListTheNewestTenDocumentsAndCountTheRest) {
    Catalogue shop("product_delete_refs");
    shop.add_product("p1", "P1");
    auto c = shop.api.pool->acquire();
    // The caller sets created_at through at, since that time alone decides where a document lands
    // in the list.
    auto movement = [&](const std::string& ref_type, const std::string& ref_id, int at) {
        c.exec(
            "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, ref_type, ref_id,"
            " created_at) VALUES (gen_random_uuid()::text, 'p1', 'twh', 'out', 1, $1, $2, $3)",
            ref_type, ref_id, at);
    };
    // Twelve sales, BH01 to BH12, with movements at times 1 to 12, are more than the ten places on
    // the list.
    for (int i = 1; i <= 12; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "BH%02d", i);
        c.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
               " VALUES ($1, 'SO-' || $1, 0, 'kh1', 'twh', 0, 0)",
               std::string(id));
        movement("sale", id, i);
    }
    movement("sale", "BH01", 20);         // BH01's latest movement puts it first
    movement("purchase", "PO-gone", 15);  // its document row is gone: listed by id
    // At time 30 this would head the list if it counted.
    movement("opening", "os1", 30);       // not a document that blocks
    for (int i = 1; i <= 3; ++i)
        c.exec("INSERT INTO quotations (id, quote_no, quote_date, customer_id, created_at, updated_at)"
               " VALUES ($1, 'BG-' || $1, 0, 'kh1', 0, 0)",
               "q" + std::to_string(i));
    // A quotation refers to the product only through its lines, so each of the three needs one.
    for (int i = 1; i <= 3; ++i)
        c.exec("INSERT INTO quotation_items (id, quotation_id, product_id, unit, quantity, unit_price, line_total)"
               " VALUES ($1, $2, 'p1', 'Cái', 1, 1, 1)",
               "qi" + std::to_string(i), "q" + std::to_string(i));

    auto r = shop.call("DELETE", "/api/products/p1");
    // The expected order by latest movement is BH01 at 20, PO-gone at 15, then BH12 down to BH05
    // at 12 to 5, which fills the ten places.
    std::string refs =
        R"({"doc_type":"sale","id":"BH01","no":"SO-BH01"},{"doc_type":"purchase","id":"PO-gone","no":"PO-gone"})";
    for (int i = 12; i >= 5; --i) {
        char id[16];
        std::snprintf(id, sizeof id, "BH%02d", i);
        refs += std::string(R"(,{"doc_type":"sale","id":")") + id + R"(","no":"SO-)" + id + R"("})";
    }
    // There are 13 documents with movements, 12 sales and a purchase. Ten are listed, so BH04,
    // BH03 and BH02 are left over, and with the three quotations, which find no place, refs_more
    // is 6.
    EXPECT_EQ(r.body, deactivated_body(refs, 6));

    // Again on an inactive product: the same answer.
    EXPECT_EQ(shop.call("DELETE", "/api/products/p1").body, deactivated_body(refs, 6));
}

}  // namespace
}  // namespace mervane::handlers::products_api
