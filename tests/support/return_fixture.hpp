#pragma once
// A shop for the return route tests: the purchase shop (owner, clerk, two
// warehouses, products p1 and p2, customers, suppliers) plus source orders
// written row by row, so each test states exactly the discount, VAT, units,
// warehouses and payments its return meets.
#include <string>

#include <fmt/format.h>

#include "tests/support/purchase_fixture.hpp"

namespace mervane::returns::test {

using handlers::sales_api::test::kSaleDay;
using mervane::test::parse;
using mervane::test::str;

struct OrderLine {
    std::string product = "p1";
    std::string unit = "cai";
    double quantity = 10;
    double price = 1000;
    double discount_pct = 0;
    double vat_pct = 0;
    double cost = 600;
    std::optional<std::string> warehouse{};
    std::optional<std::string> lot{};
};

struct ReturnShop : handlers::purchases_api::test::PurchaseShop {
    explicit ReturnShop(const std::string& db_name) : PurchaseShop(db_name) {}

    // A sale order in "twh" whose goods already left stock (one 'sale'
    // movement per line), with the money figures given.
    void sale_order(const std::string& id, const std::vector<OrderLine>& lines, double total, double paid = 0,
                    std::optional<double> revenue = std::nullopt) {
        auto c = api.pool->acquire();
        const double remaining = std::max(0.0, total - paid);
        const char* status = paid <= 0 ? "pending" : remaining <= 0.01 ? "paid" : "partial";
        const double rev = revenue.value_or(total);
        c.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, subtotal, revenue,"
               " vat_total, total, paid, remaining, status, created_at, updated_at)"
               " VALUES ($1, 'BH-' || $1, $2, 'kh1', 'twh', $3, $3, $4, $5, $6, $7, $8, $2, $2)",
               id, kSaleDay, rev, total - rev, total, paid, remaining, std::string(status));
        int n = 0;
        for (const auto& l : lines) {
            const std::string line_id = fmt::format("{}-{}", id, n);
            c.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price,"
                   " discount_pct, vat_pct, line_total, cost_price, lot_serial, warehouse_id, sort_order)"
                   " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $5 * $6, $9, $10, $11, $12)",
                   line_id, id, l.product, l.unit, l.quantity, l.price, l.discount_pct, l.vat_pct, l.cost, l.lot,
                   l.warehouse, n);
            ++n;
        }
    }
    // A purchase order in "twh" whose goods came in (stock rows and 'purchase' movements).
    void purchase_order(const std::string& id, const std::vector<OrderLine>& lines, double total, double paid = 0) {
        auto c = api.pool->acquire();
        const double remaining = std::max(0.0, total - paid);
        const char* status = paid <= 0 ? "pending" : remaining <= 0.01 ? "paid" : "partial";
        c.exec("INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, total, paid,"
               " remaining, status, created_at, updated_at) VALUES ($1, 'MH-' || $1, $2, 'ncc1', 'twh', $3, $4, $5,"
               " $6, $2, $2)",
               id, kSaleDay, total, paid, remaining, std::string(status));
        int n = 0;
        for (const auto& l : lines) {
            const std::string line_id = fmt::format("{}-{}", id, n);
            const double amount = l.quantity * l.price * (1 - l.discount_pct / 100);
            c.exec("INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price,"
                   " vat_pct, vat_amount, line_total, lot_serial, warehouse_id, sort_order)"
                   " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
                   line_id, id, l.product, l.unit, l.quantity, l.price, l.vat_pct, amount * l.vat_pct / 100,
                   amount * (1 + l.vat_pct / 100), l.lot, l.warehouse, n);
            ++n;
        }
    }

    http::Response post_sale_return(const std::string& body) { return owner("POST", "/api/sale-returns", body); }
    // The new return's id, failing the test when it was refused.
    std::string sale_return(const std::string& body) {
        auto r = post_sale_return(body);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? str(parse(r).at("data"), "id") : "";
    }
    std::string purchase_return(const std::string& body) {
        auto r = owner("POST", "/api/purchase-returns", body);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? str(parse(r).at("data"), "id") : "";
    }
    std::string text(const std::string& sql) { return api.pool->acquire().query_one(sql).get<std::string>(0); }

    // Stock, costs, the ledger and both kinds of order as text, without
    // instants and row ids a replay may renew: equal before a create and after
    // its delete means the return left nothing behind.
    std::string books() {
        auto agg = [](const std::string& expr, const std::string& table) {
            return "(SELECT string_agg(x, ' ' ORDER BY x) FROM (SELECT " + expr + " AS x FROM " + table + ") t)";
        };
        return text(
            "SELECT concat_ws(E'\\n', " +
            agg("concat_ws('/', product_id, warehouse_id, COALESCE(lot_serial, '-'), round(quantity::numeric, 6),"
                " round(avg_cost::numeric, 4))",
                "inventory") +
            ", " +
            agg("concat_ws('/', product_id, warehouse_id, COALESCE(lot_serial, '-'), movement_type,"
                " round(quantity::numeric, 6), round(unit_cost::numeric, 4), ref_type)",
                "inventory_movements") +
            ", " + agg("concat_ws('/', id, total, revenue, vat_total, paid, remaining, status)", "sale_orders") + ", " +
            agg("concat_ws('/', id, total, paid, remaining, status)", "purchase_orders") +
            ", (SELECT COUNT(*)::text FROM sale_returns), (SELECT COUNT(*)::text FROM sale_return_items),"
            " (SELECT COUNT(*)::text FROM purchase_returns), (SELECT COUNT(*)::text FROM purchase_return_items))");
    }
};

// A customer return against an order, lines as JSON objects.
inline std::string sale_return_body(const std::string& order, const std::string& lines,
                                    const std::string& warehouse = "twh") {
    return fmt::format(R"({{"return_date":{},"sale_order_id":"{}","warehouse_id":"{}","items":[{}]}})", kSaleDay + 3600,
                       order, warehouse, lines);
}
inline std::string return_line(const std::string& product, double qty, double price, const std::string& extra = "") {
    return fmt::format(R"({{"product_id":"{}","quantity":{},"unit_price":{}{}}})", product, qty, price, extra);
}
inline std::string purchase_return_body(const std::string& order, const std::string& lines,
                                        const std::string& warehouse = "twh") {
    const std::string head =
        order.empty() ? R"("supplier_id":"ncc1")" : fmt::format(R"("purchase_order_id":"{}")", order);
    return fmt::format(R"({{"return_date":{},{},"warehouse_id":"{}","items":[{}]}})", kSaleDay + 3600, head, warehouse,
                       lines);
}
inline std::string supplier_line(const std::string& product, double qty, double price, const std::string& extra = "") {
    return fmt::format(R"({{"product_id":"{}","quantity":{},"cost_price":{}{}}})", product, qty, price, extra);
}

}  // namespace mervane::returns::test
