/*
 * Sets up a database with one signed-in owner and a customer for sale orders, then lets a test mix
 * HTTP calls with direct SQL. Requests made with call pass through the router of the wrapped
 * ApiFixture and carry the token made once in the constructor. The writers go straight to the
 * database behind that router, so they skip whatever the routes check.
 */
#pragma once
// A shop with an owner account for the catalogue route tests: requests through
// the whole router, and small writers of products and of the document rows
// that refer to them.
#include <string>

#include "tests/support/api_fixture.hpp"
#include "tests/support/partner_documents.hpp"

namespace mervane::handlers::products_api::test {

using mervane::test::parse;

struct Catalogue {
    explicit Catalogue(const std::string& db_name) : api(db_name) {
        api.add_user("owner1", "owner1", std::nullopt, "matkhau1", "owner");
        // The account goes in first, since the token comes with a session for that user.
        token = api.token_for("owner1", "owner1", "owner");
        auto c = api.pool->acquire();
        mervane::test::add_document_masters(c);
        c.exec("INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('kh1', 'KH1', 'Khách', 0, 0)");
    }

    // The content type is a parameter so that a test can also send a body not declared as JSON.
    http::Response call(std::string method, const std::string& target, std::string body = {},
                        std::string content_type = "application/json") const {
        return api.send(std::move(method), target, std::move(body),
                        {{"content-type", std::move(content_type)}, {"authorization", "Bearer " + token}});
    }
    void set_setting(const std::string& key, const std::string& value) {
        // An upsert, so a key that is already there takes the new value instead of failing as a
        // duplicate.
        api.pool->acquire().exec("INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, 0)"
                                 " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
                                 key, value);
    }
    void exec(const std::string& sql) { api.pool->acquire().exec_script(sql); }
    std::int64_t count(const std::string& sql) { return api.count(sql); }
    std::string text(const std::string& sql) { return api.pool->acquire().query_one(sql).get<std::string>(0); }

    void add_product(const std::string& id, const std::string& code, const std::string& unit = "Cái") {
        // $1 fills both id and name: a product added as p1 is also named p1.
        api.pool->acquire().exec(
            "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ($1, $2, $1, $3, 0, 0)", id,
            code, unit);
    }
    void add_unit_line(const std::string& product_id, const std::string& unit, double factor, double price = 0) {
        // The database makes the id, so one product can get several unit lines; none of them is
        // marked as the base unit.
        api.pool->acquire().exec(
            "INSERT INTO product_units (id, product_id, unit_name, conversion_factor, unit_price, is_base)"
            " VALUES (gen_random_uuid()::text, $1, $2, $3, $4, FALSE)",
            product_id, unit, factor, price);
    }
    // A sale order (its id is its number) with one line of the product.
    void add_sale_line(db::Session& s, const std::string& order_id, const std::string& product_id,
                       const std::string& unit, const std::optional<std::string>& lot = std::nullopt) {
        // The order itself is written only when missing: a second call with the same order_id adds
        // another line to it.
        if (s.query_one("SELECT COUNT(*) FROM sale_orders WHERE id = $1", order_id).get<std::int64_t>(0) == 0)
            s.exec(
                "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
                " VALUES ($1, $1, 0, 'kh1', 'twh', 0, 0)",
                order_id);
        s.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
               " lot_serial) VALUES (gen_random_uuid()::text, $1, $2, $3, 1, 1, 1, $4)",
               order_id, product_id, unit, lot);
    }
    void add_sale_line(const std::string& order_id, const std::string& product_id, const std::string& unit) {
        // Borrows a connection for this one line; the other overload keeps several lines on the
        // caller's session.
        auto c = api.pool->acquire();
        add_sale_line(c, order_id, product_id, unit);
    }

    mervane::test::ApiFixture api;
    std::string token;
};

}  // namespace mervane::handlers::products_api::test
