#pragma once
// A small shop for the sale order route tests: one account, two warehouses,
// products with units and stock, customers, an owner and a clerk, and the
// requests they send through the whole router.
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "auth/password_hash.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/partner_documents.hpp"

namespace mervane::handlers::sales_api::test {

using mervane::test::parse;

// 2025-03-10 12:00 at UTC+7: an ordinary trading day in an open month.
inline constexpr std::int64_t kSaleDay = 1'741'582'800;

struct SaleShop {
    explicit SaleShop(const std::string& db_name) : api(db_name) {
        auto c = api.pool->acquire();
        mervane::test::add_document_masters(c);
        c.exec(
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('wh2', 'WH2', 'Kho hai', 0, 0)");
        static const std::string hash = auth::hash_password("matkhau1");
        for (const auto& [id, role] : {std::pair{"own", "owner"}, {"clerk", "sales"}, {"clerk2", "sales"}})
            c.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
                   " VALUES ($1, $1, $2, $3, $4, TRUE, 100)",
                   id, hash, std::string("Người ") + id, role);
        mervane::test::add_customer(c, {.id = "kh1"});
        mervane::test::add_customer(c, {.id = "kh2"});
        add_product("p1", "cai");
        add_product("p2", "cai");
    }

    void add_product(const std::string& id, const std::string& unit, bool track_lots = false) {
        api.pool->acquire().exec("INSERT INTO products (id, code, name, unit, track_lot_serial, created_at, updated_at)"
                                 " VALUES ($1, upper($1), 'Hàng ' || $1, $2, $3, 0, 0)",
                                 id, unit, track_lots);
    }
    void add_unit(const std::string& product, const std::string& unit, double factor) {
        api.pool->acquire().exec("INSERT INTO product_units (id, product_id, unit_name, conversion_factor)"
                                 " VALUES ($1 || '-' || $2, $1, $2, $3)",
                                 product, unit, factor);
    }
    void stock(const std::string& product, const std::string& warehouse, double qty, double cost = 1000,
               const std::optional<std::string>& lot = std::nullopt,
               std::optional<std::int64_t> expires = std::nullopt) {
        auto c = api.pool->acquire();
        const std::string id = product + "-" + warehouse + "-" + lot.value_or("");
        c.exec("INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost, expires_at)"
               " VALUES ($1, $2, $3, $4, $5, $6, $7)",
               id, product, warehouse, lot, qty, cost, expires);
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity,"
               " unit_cost, ref_type, ref_id, created_at) VALUES ($1, $2, $3, $4, 'in', $5, $6, 'opening', $1, 1)",
               "m-" + id, product, warehouse, lot, qty, cost);
    }
    // The same stock with the opening stock row that gives its movement, as
    // the opening stock entry writes them: a shop whose export the restore
    // takes as one the program could make. Kept apart from stock(): an
    // opening row dated 1970 is a closed day to the daily lock, and a later
    // opening entry of the same product and warehouse edits it.
    void opening_stock(const std::string& product, const std::string& warehouse, double qty, double cost = 1000,
                       const std::optional<std::string>& lot = std::nullopt,
                       std::optional<std::int64_t> expires = std::nullopt) {
        stock(product, warehouse, qty, cost, lot, expires);
        const std::string id = product + "-" + warehouse + "-" + lot.value_or("");
        api.pool->acquire().exec(
            "INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, unit_cost, lot_serial, created_at,"
            " expires_at) VALUES ($1, $2, $3, $4, $5, $6, 1, $7)",
            "m-" + id, product, warehouse, qty, cost, lot, expires);
    }
    void setting(const std::string& key, const std::string& value) {
        api.pool->acquire().exec("INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, 0)"
                                 " ON CONFLICT (key) DO UPDATE SET value = $2",
                                 key, value);
    }
    void exec(const std::string& sql) { api.pool->acquire().exec(sql); }
    double number(const std::string& sql) { return api.pool->acquire().query_one(sql).get<double>(0); }
    std::int64_t count(const std::string& sql) { return api.count(sql); }

    http::Response as(const std::string& caller, std::string method, const std::string& target,
                      std::string body = {}) const {
        return api.as_caller(caller, std::move(method), target, std::move(body));
    }
    http::Response owner(std::string method, const std::string& target, std::string body = {}) const {
        return as("own", std::move(method), target, std::move(body));
    }
    // The new order's id, failing the test when the sale was refused.
    std::string sell(const std::string& body) {
        auto r = owner("POST", "/api/sales", body);
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) return "";
        return mervane::test::str(parse(r).at("data"), "id");
    }

    // Every row a sale write touches, as text: equal before and after a
    // refusal means nothing was written, no number used, nothing moved.
    std::string snapshot() {
        static const char* tables[] = {
            "sale_orders", "sale_order_items",    "sale_order_fees", "sale_commissions", "sale_deposit_apps",
            "inventory",   "inventory_movements", "price_history",   "receipts",         "receipt_allocations",
            "deposits",    "doc_counters",        "quotations",      "customers"};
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

    mervane::test::ApiFixture api;
};

inline std::string sale_error(std::string_view m) { return mervane::test::error_body(m); }

}  // namespace mervane::handlers::sales_api::test
