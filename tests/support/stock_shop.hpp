/*
 * Seeds the database behind an ApiFixture and drives the router in process, so a test can set up
 * stock with plain SQL and then act on it as a signed-in user. The stock helpers share one
 * pattern: insert a movement, then recompute the cost of that product, warehouse and lot. Requests
 * go through `as`, which builds the token, splits the target and applies the body limit before
 * handing over to the service. The read helpers and `snapshot` then query the same database to
 * show what a request changed.
 */
#pragma once
// A small shop for the stock document route tests: three warehouses, products
// with units and stock held as opening movements, a sale that issues stock,
// an owner and a clerk without cost rights, and the requests they send
// through the whole router.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "auth/password_hash.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/partner_documents.hpp"

namespace mervane::test {

// 2025-03-10 12:00 at UTC+7: an ordinary trading day in an open month.
inline constexpr std::int64_t kStockDay = 1'741'582'800;

// The constructor leaves everything the helpers lean on: warehouses wa, wb and wc, users own and
// clerk, customer kh1, and products p1 and p2. No stock exists until a test calls `stock` or
// `opening`.
struct StockShop {
    explicit StockShop(const std::string& db_name) : api(db_name) {
        auto c = api.pool->acquire();
        add_document_masters(c);
        c.exec("INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES"
               " ('wa', 'KA', 'Kho A', 0, 0), ('wb', 'KB', 'Kho B', 0, 0), ('wc', 'KC', 'Kho C', 0, 0)");
        // Hashed once per process, by the first shop built, and reused for both users and for
        // later shops.
        static const std::string hash = auth::hash_password("matkhau1");
        // The id doubles as the username, and `as` puts the same id into the token, so a caller
        // name used there must match one of these rows.
        for (const auto& [id, role] : {std::pair{"own", "owner"}, {"clerk", "sales"}})
            c.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
                   " VALUES ($1, $1, $2, $3, $4, TRUE, 100)",
                   id, hash, std::string("Người ") + id, role);
        // The existing rows of the sales role go first, so the clerk ends up with exactly these
        // two features and no inherited ones.
        c.exec_script(
            "DELETE FROM role_permissions WHERE role = 'sales';"
            "INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at) VALUES"
            " ('sales', 'master.opening_stocks', true, true, true, true, 0),"
            " ('sales', 'ops.transfers', true, true, true, true, 0)");
        // `sell` books its orders on this customer, so it has to exist before any sale is added.
        add_customer(c, {.id = "kh1"});
        // add_product takes its own connection while `c` is still in scope, so the pool must be
        // able to give out two at once.
        add_product("p1", "cai");
        add_product("p2", "cai");
    }

    // Code and name are derived from the id: p1 gets the code P1 and the name "Hàng p1".
    void add_product(const std::string& id, const std::string& unit, bool track_lots = false) {
        api.pool->acquire().exec("INSERT INTO products (id, code, name, unit, track_lot_serial, created_at, updated_at)"
                                 " VALUES ($1, upper($1), 'Hàng ' || $1, $2, $3, 0, 0)",
                                 id, unit, track_lots);
    }
    // The row id joins both arguments, so product p1 with unit hop becomes p1-hop.
    void add_unit(const std::string& product, const std::string& unit, double factor) {
        api.pool->acquire().exec("INSERT INTO product_units (id, product_id, unit_name, conversion_factor)"
                                 " VALUES ($1 || '-' || $2, $1, $2, $3)",
                                 product, unit, factor);
    }
    // Stock held before every document, as an opening movement of its own.
    void stock(const std::string& product, const std::string& warehouse, double qty, double cost = 1000,
               const std::optional<std::string>& lot = std::nullopt) {
        auto c = api.pool->acquire();
        // The movement refers to itself through ref_id, as there is no document behind it. Its id
        // is built from product, warehouse and lot, for example seed-p1-wa-L1, or seed-p1-wa-
        // without a lot, while lot_serial itself stays NULL in that case. The created_at of 1
        // places it ahead of sales dated on kStockDay.
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity,"
               " unit_cost, ref_type, ref_id, created_at) VALUES ($1, $2, $3, $4, 'in', $5, $6, 'seed', $1, 1)",
               "seed-" + product + "-" + warehouse + "-" + lot.value_or(""), product, warehouse, lot, qty, cost);
        // The helpers write only movements, whereas `on_hand` reads `inventory`, so the recompute
        // has to follow the insert and must name the same lot.
        cost_replay::recompute_stock_cost(c, product, warehouse, lot);
    }
    // Stock held before every document as the opening stock entry writes it,
    // the row and the movement it gives: a shop whose export the restore
    // takes as one the program made.
    void opening(const std::string& product, const std::string& warehouse, double qty, double cost = 1000) {
        auto c = api.pool->acquire();
        const std::string id = "os-" + product + "-" + warehouse;
        c.exec("INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, unit_cost, created_at)"
               " VALUES ($1, $2, $3, $4, $5, 1)",
               id, product, warehouse, qty, cost);
        // The movement takes the id of the opening_stocks row for both id and ref_id, which is
        // what ties the two together.
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
               " ref_type, ref_id, created_at) VALUES ($1, $2, $3, 'in', $4, $5, 'opening', $1, 1)",
               id, product, warehouse, qty, cost);
        cost_replay::recompute_stock_cost(c, product, warehouse, std::nullopt);
    }
    // A sale order `id` that issued qty of the stock on `date`.
    void sell(const std::string& id, const std::string& product, const std::string& warehouse, double qty,
              std::int64_t date, const std::optional<std::string>& lot = std::nullopt) {
        auto c = api.pool->acquire();
        add_sale_order(c, {.id = id, .partner_id = "kh1", .date = date, .total = 0});
        // The quantity is passed as a positive number; the direction lies in movement_type 'out'.
        // The movement carries the order's id and date, so a sale dated before another also sorts
        // before it by created_at.
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity,"
               " unit_cost, ref_type, ref_id, created_at) VALUES ($1, $2, $3, $4, 'out', $5, 0, 'sale', $6, $7)",
               "mv-" + id, product, warehouse, lot, qty, id, date);
        cost_replay::recompute_stock_cost(c, product, warehouse, lot);
    }
    // An upsert, so a test may set the same key repeatedly and the last value stands.
    void setting(const std::string& key, const std::string& value) {
        api.pool->acquire().exec("INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, 0)"
                                 " ON CONFLICT (key) DO UPDATE SET value = $2",
                                 key, value);
    }
    void exec(const std::string& sql) { api.pool->acquire().exec_script(sql); }
    double number(const std::string& sql) { return api.pool->acquire().query_one(sql).get<double>(0); }
    std::string text(const std::string& sql) { return api.pool->acquire().query_one(sql).get<std::string>(0); }
    std::int64_t count(const std::string& sql) { return api.count(sql); }
    // An empty `lot` means stock without a lot, not the total of all lots: NULL and '' are folded
    // together and compared with $3. A product with no matching row gives 0 rather than NULL.
    double on_hand(const std::string& product, const std::string& warehouse, const std::string& lot = "") {
        return api.pool->acquire()
            .query_one("SELECT COALESCE(SUM(quantity), 0)::float8 FROM inventory WHERE product_id = $1"
                       " AND warehouse_id = $2 AND COALESCE(lot_serial, '') = $3",
                       product, warehouse, lot)
            .get<double>(0);
    }

    // Any caller other than "own" gets a token with the sales role.
    http::Response as(const std::string& caller, std::string method, const std::string& target, std::string body = {},
                      std::string content_type = "application/json") const {
        http::Request req;
        req.method = std::move(method);
        req.target = target;
        // For "/api/x?a=1" the path is "/api/x" and the query "a=1". Without a '?' find returns
        // npos, so substr keeps the whole target and the query stays empty.
        auto q = target.find('?');
        req.path = target.substr(0, q);
        if (q != std::string::npos) req.query = target.substr(q + 1);
        req.headers = {
            {"content-type", std::move(content_type)},
            {"authorization", "Bearer " + api.token_for(caller, caller, caller == "own" ? "owner" : "sales")}};
        req.remote_addr = "127.0.0.1";
        // The limit depends on method and path, so both must be filled in first. A body exactly at
        // the limit still passes; a larger one is dropped and only flagged as TooLarge, leaving
        // the service to answer for it.
        req.body_limit = api.svc->body_limit_for(req.method, req.path);
        if (body.size() > req.body_limit)
            req.body_state = http::BodyState::TooLarge;
        else
            req.body = std::move(body);
        return api.svc->handle(req);
    }
    http::Response owner(std::string method, const std::string& target, std::string body = {}) const {
        return as("own", std::move(method), target, std::move(body));
    }

    // Every row a stock write touches, as text: equal before and after a
    // refusal means nothing was written, no number used, nothing moved.
    std::string snapshot() {
        // Rows are sorted by their own text, so a different physical order cannot make equal
        // contents look changed. An empty table still gives a line, such as "inventory:", which
        // keeps the tables apart.
        static const char* tables[] = {"stock_transfers", "stock_transfer_items", "opening_stocks",
                                       "inventory",       "inventory_movements",  "doc_counters"};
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

    ApiFixture api;
};

}  // namespace mervane::test
