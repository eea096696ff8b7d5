#pragma once
// A small shop for the purchase order route tests: the sale shop (owner,
// clerk, two warehouses, products p1 and p2, one account) plus suppliers,
// and helpers that send purchase bodies through the whole router.
#include <fmt/format.h>

#include "tests/support/sale_fixture.hpp"

namespace mervane::handlers::purchases_api::test {

using mervane::test::parse;
using mervane::test::str;
using sales_api::test::kSaleDay;

struct PurchaseShop : sales_api::test::SaleShop {
    explicit PurchaseShop(const std::string& db_name) : SaleShop(db_name) {
        auto c = api.pool->acquire();
        mervane::test::add_supplier(c, "ncc1");
        mervane::test::add_supplier(c, "ncc2");
        // Enough in the fund for the payments the tests make.
        c.exec("UPDATE accounts SET opening_balance = 10000000 WHERE id = 'tacc'");
    }

    // The new order's JSON, failing the test when the save was refused.
    boost::json::value buy(const std::string& body) {
        auto r = owner("POST", "/api/purchases", body);
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) return {};
        return parse(r).at("data");
    }

    // Every row a purchase write touches, as text.
    std::string purchase_snapshot() {
        static const char* tables[] = {"purchase_orders", "purchase_order_items", "inventory",    "inventory_movements",
                                       "payments",        "payment_allocations",  "doc_counters", "audit_logs",
                                       "price_history"};
        std::string out;
        auto c = api.pool->acquire();
        for (const char* t : tables)
            out += std::string(t) + ":" +
                   c.query_one(std::string("SELECT COALESCE(string_agg(x::text, '|' ORDER BY x::text), '') FROM ") + t +
                               " x")
                       .get<std::string>(0) +
                   "\n";
        return out;
    }

    // Rows of inventory that disagree with the ledger's quantity for their
    // key, and ledger keys with a balance but no row: "" when they agree.
    std::string stock_against_ledger() {
        return api.pool->acquire()
            .query_one(
                "WITH l AS (SELECT product_id, warehouse_id, COALESCE(lot_serial, '') AS lot,"
                " SUM(CASE WHEN movement_type = 'in' THEN quantity ELSE -quantity END) AS q"
                " FROM inventory_movements GROUP BY 1, 2, 3),"
                " i AS (SELECT product_id, warehouse_id, COALESCE(lot_serial, '') AS lot, SUM(quantity) AS q,"
                " COUNT(*) AS n FROM inventory GROUP BY 1, 2, 3)"
                " SELECT COALESCE(string_agg(COALESCE(l.product_id, i.product_id) || '/' || COALESCE(l.lot, i.lot)"
                " || ' ledger ' || COALESCE(l.q, 0) || ' stock ' || COALESCE(i.q, 0) || ' rows ' || COALESCE(i.n, 0),"
                " '; '), '') FROM l FULL JOIN i USING (product_id, warehouse_id, lot)"
                " WHERE abs(COALESCE(l.q, 0) - COALESCE(i.q, 0)) > 1e-9 OR COALESCE(i.n, 1) > 1")
            .get<std::string>(0);
    }
};

// One line of p1 (or the given product) in the order's warehouse "twh".
inline std::string purchase_body(double qty, double price, const std::string& extra = "",
                                 const std::string& product = "p1", const std::string& supplier = "ncc1") {
    return fmt::format(R"({{"order_date":{},"supplier_id":"{}","warehouse_id":"twh","items":[{{"product_id":"{}",)"
                       R"("unit":"cai","quantity":{},"unit_price":{}}}]{}}})",
                       kSaleDay, supplier, product, qty, price, extra);
}

}  // namespace mervane::handlers::purchases_api::test
