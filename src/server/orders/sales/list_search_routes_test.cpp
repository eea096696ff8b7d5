// The lists' text search as a clerk types it: without accents, with the
// decomposed accents a Mac keyboard sends, a document number, the code of a
// product on a document's lines, a phone by its digits alone. Each list
// answers the rows its search always found, plus the documents whose lines
// carry a typed product code and the partners whose phone holds typed digits.
// The partner lists give each row the debt its own record shows, and a picker
// that asks for no debt gets the same rows without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/partner_documents.hpp"

namespace mervane::sales {
namespace {

using namespace mervane::test;

using Ids = std::vector<std::string>;

// Customers KH1 "Anh Phúc" (phone "0903 112 233") and KH2 "Cửa hàng Đức"
// ("0912-000-111"); suppliers NCC1 "Công ty Bình Minh", NCC2 "Nhà phân phối
// An"; products SP-BIA01 "Bia lon" and SP-SUA02 "Sữa hộp". Sales HD0001 (KH1,
// "giao sáng", a line of SP-BIA01), HD0002 (KH2, SP-SUA02), HD0003 (KH2,
// "Khách quen Phúc", SP-BIA01); purchases PN0001 (NCC1, SP-SUA02) and PN0002
// (NCC2, "hàng Tết"); receipts PT0001 (KH1, "thu nợ") and PT0002 (KH2); the
// return TH0001 of HD0002 and TH0002 of KH1 without an order.
struct SearchShop {
    explicit SearchShop(const std::string& db) : api(db) {
        api.add_user("own", "chu", std::nullopt, "matkhau1", "owner");
        owner = api.token_for("own", "chu", "owner");
        auto c = api.pool->acquire();
        add_document_masters(c);
        add_customer(c, {.id = "KH1", .opening_balance = 1000});
        add_customer(c, {.id = "KH2"});
        c.exec("UPDATE customers SET name = 'Anh Phúc', phone = '0903 112 233' WHERE id = 'KH1'");
        c.exec("UPDATE customers SET name = 'Cửa hàng Đức', phone = '0912-000-111' WHERE id = 'KH2'");
        add_supplier(c, "NCC1");
        add_supplier(c, "NCC2");
        c.exec("UPDATE suppliers SET name = 'Công ty Bình Minh', phone = '028 3838 1234' WHERE id = 'NCC1'");
        c.exec("UPDATE suppliers SET name = 'Nhà phân phối An' WHERE id = 'NCC2'");
        c.exec("INSERT INTO products (id, code, name, created_at, updated_at) VALUES"
               " ('p1', 'SP-BIA01', 'Bia lon', 0, 0), ('p2', 'SP-SUA02', 'Sữa hộp', 0, 0)");
        add_sale_order(c, {.id = "HD0001", .partner_id = "KH1", .date = 100, .total = 500});
        add_sale_order(c, {.id = "HD0002", .partner_id = "KH2", .date = 200, .total = 700});
        add_sale_order(c, {.id = "HD0003", .partner_id = "KH2", .date = 300, .total = 900});
        c.exec("UPDATE sale_orders SET note = 'giao sáng' WHERE id = 'HD0001'");
        c.exec("UPDATE sale_orders SET note = 'Khách quen Phúc' WHERE id = 'HD0003'");
        c.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total)"
               " VALUES ('l1', 'HD0001', 'p1', 'cai', 1, 500, 500), ('l2', 'HD0002', 'p2', 'cai', 1, 700, 700),"
               " ('l3', 'HD0003', 'p1', 'cai', 1, 900, 900)");
        add_purchase_order(c, {.id = "PN0001", .partner_id = "NCC1", .date = 100, .total = 300});
        add_purchase_order(c, {.id = "PN0002", .partner_id = "NCC2", .date = 200, .total = 400});
        c.exec("UPDATE purchase_orders SET note = 'hàng Tết' WHERE id = 'PN0002'");
        c.exec("INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price,"
               " line_total) VALUES ('m1', 'PN0001', 'p2', 'cai', 1, 300, 300)");
        add_receipt(c, {.id = "PT0001",
                        .type = "customer",
                        .entity_id = "KH1",
                        .date = 150,
                        .lines = {{200}},
                        .description = std::string("thu nợ")});
        add_receipt(c, {.id = "PT0002", .type = "customer", .entity_id = "KH2", .date = 250, .lines = {{100}}});
        add_sale_return(
            c, {.id = "TH0001", .order_id = "HD0002", .partner_id = "KH2", .date = 260, .total = 50, .ky_tra = true});
        add_sale_return(c, {.id = "TH0002", .partner_id = "KH1", .date = 270, .total = 30});
    }

    boost::json::value get(const std::string& target) const {
        auto r = api.with_bearer("GET", target, owner);
        EXPECT_EQ(r.status, 200) << target << " " << r.body;
        return r.status == 200 ? parse(r) : boost::json::value{};
    }
    // The ids of one page, sorted, and the total beside them.
    std::pair<Ids, std::int64_t> ids(const std::string& target, std::string_view key = "id") const {
        auto v = get(target);
        Ids out;
        if (!v.is_object()) return {out, -1};
        for (auto& e : v.at("data").as_array()) out.push_back(str(e, key));
        std::sort(out.begin(), out.end());
        return {out, v.at("total").to_number<std::int64_t>()};
    }

    ApiFixture api;
    std::string owner;
};

TEST(ListSearch, EveryListFindsWhatTheClerkTyped) {
    SearchShop shop("list_search_table");
    struct Case {
        const char* list;
        const char* search;  // URL-encoded
        Ids want;
    };
    const Case cases[] = {
        // No search: every row, no filter.
        {"/api/sales", "", {"HD0001", "HD0002", "HD0003"}},
        {"/api/sales", "%20%20", {"HD0001", "HD0002", "HD0003"}},
        // The customer's name without accents, in capitals, and as a Mac
        // sends it (u + combining acute).
        {"/api/sales", "phuc", {"HD0001", "HD0003"}},
        {"/api/sales", "PH%C3%9AC", {"HD0001", "HD0003"}},
        {"/api/sales", "Phu%CC%81c", {"HD0001", "HD0003"}},
        {"/api/sales", "duc", {"HD0002", "HD0003"}},
        {"/api/sales", "KH1", {"HD0001"}},
        {"/api/sales", "giao%20sang", {"HD0001"}},
        // A document number, part of one, padded with blanks.
        {"/api/sales", "hd0002", {"HD0002"}},
        {"/api/sales", "%20HD0001%20", {"HD0001"}},
        {"/api/sales", "000", {"HD0001", "HD0002", "HD0003"}},
        // A product code finds the documents whose lines carry it; a part of
        // a code is no code.
        {"/api/sales", "SP-BIA01", {"HD0001", "HD0003"}},
        {"/api/sales", "sp-sua02", {"HD0002"}},
        {"/api/sales", "SP-BIA", {}},
        {"/api/purchases", "binh%20minh", {"PN0001"}},
        {"/api/purchases", "SP-SUA02", {"PN0001"}},
        {"/api/purchases", "tet", {"PN0002"}},
        {"/api/purchases", "NCC", {"PN0001", "PN0002"}},
        {"/api/receipts", "phuc", {"PT0001"}},
        {"/api/receipts", "thu%20no", {"PT0001"}},
        {"/api/receipts", "PT0002", {"PT0002"}},
        {"/api/sale-returns", "hd0002", {"TH0001"}},
        {"/api/sale-returns", "%C4%90%E1%BB%A9c", {"TH0001"}},
        {"/api/sale-returns", "phuc", {"TH0002"}},
        // Partners: every word anywhere in code, name or phone; a phone also
        // by its digits alone.
        {"/api/customers", "", {"KH1", "KH2"}},
        {"/api/customers", "0903112233", {"KH1"}},
        {"/api/customers", "112%20233", {"KH1"}},
        {"/api/customers", "0903%20112233", {"KH1"}},
        {"/api/customers", "0912000111", {"KH2"}},
        {"/api/customers", "phuc%20anh", {"KH1"}},
        {"/api/customers", "cua%20duc", {"KH2"}},
        {"/api/customers", "0903112234", {}},
        {"/api/suppliers", "02838381234", {"NCC1"}},
        {"/api/suppliers", "phan%20an", {"NCC2"}},
        {"/api/products", "bia%20lon", {"p1"}},
        {"/api/products", "sua", {"p2"}},
    };
    for (const auto& c : cases) {
        const std::string target = std::string(c.list) + "?page=1&limit=50&search=" + c.search;
        SCOPED_TRACE(target);
        const auto [got, total] = shop.ids(target);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(total, static_cast<std::int64_t>(c.want.size()));
    }
}

// A deep page of the sales list is found by the order ids first: page by page
// it answers the rows of its place in the whole list, in each order.
TEST(ListSearch, SalesPagesAnswerTheRowsOfTheirPlace) {
    SearchShop shop("list_search_pages");
    for (const std::string sort : {"", "&sort_by=total&sort_dir=asc", "&sort_by=customer_name&sort_dir=desc",
                                   "&sort_by=employee_name", "&search=0"}) {
        SCOPED_TRACE(sort);
        Ids whole, paged;
        const auto all = shop.get("/api/sales?page=1&limit=3" + sort);
        for (auto& e : all.at("data").as_array()) whole.push_back(str(e, "order_no"));
        for (int page = 1; page <= 4; ++page) {
            const auto v = shop.get("/api/sales?limit=1&page=" + std::to_string(page) + sort);
            EXPECT_EQ(v.at("total").to_number<std::int64_t>(), 3);
            for (auto& e : v.at("data").as_array()) paged.push_back(str(e, "order_no"));
        }
        EXPECT_EQ(paged, whole);
        EXPECT_EQ(whole.size(), 3u);
    }
}

TEST(ListSearch, PartnerListsCarryEachRowsOwnDebtAndPickersAskForNone) {
    SearchShop shop("list_search_debts");
    for (const std::string list : {"/api/customers", "/api/suppliers"}) {
        SCOPED_TRACE(list);
        const auto full = shop.get(list + "?page=1&limit=5000").at("data").as_array();
        const auto picker = shop.get(list + "?page=1&limit=5000&with_debt=false").at("data").as_array();
        ASSERT_EQ(full.size(), 2u);
        ASSERT_EQ(picker.size(), full.size());
        for (std::size_t i = 0; i < full.size(); ++i) {
            const std::string id = str(full[i], "id");
            const auto one = shop.get(list + "/" + id).at("data");
            EXPECT_EQ(full[i].at("current_debt"), one.at("current_debt")) << id;
            auto without = full[i].as_object();
            without.erase("current_debt");
            EXPECT_EQ(boost::json::value(without), picker[i]) << id;
        }
    }
    // KH1: opening 1000 + HD0001 500 - PT0001 200 - TH0002 30; KH2: 700 +
    // 900 - PT0002 100 (its return, booked at its own date, is added back at
    // the order's date and taken off at its own).
    const auto customers = shop.get("/api/customers?page=1&limit=5000").at("data").as_array();
    EXPECT_EQ(customers[0].at("current_debt").to_number<double>(), 1270);
    EXPECT_EQ(customers[1].at("current_debt").to_number<double>(), 1500);
}

}  // namespace
}  // namespace mervane::sales
