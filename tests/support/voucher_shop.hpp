/*
 * Prepares the accounts, partners and user that receipts and payments need, then sends requests as
 * the owner through the ApiFixture. A typical test posts a voucher with `save`, keeps the returned
 * id, and reads the effect back with `order`, `number` or `text`. For a refused request it
 * compares `voucher_snapshot` taken before and after. All helpers work on the one database of
 * `api`, each taking a connection from its pool.
 */
#pragma once
// A shop for the receipt and payment route tests: an owner, customers and
// suppliers with orders (tests/support/partner_documents.hpp), a cash fund
// and two bank accounts, and the requests an owner sends through the router.
#include <gtest/gtest.h>

#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "auth/password_hash.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/partner_documents.hpp"

namespace mervane::test {

// 2025-03-10 12:00 at UTC+7: an open month, a day before the daily lock.
inline constexpr std::int64_t kVoucherDay = 1'741'582'800;

struct VoucherShop {
    explicit VoucherShop(const std::string& db_name) : api(db_name) {
        auto c = api.pool->acquire();
        add_document_masters(c);
        // Computed once per process and shared by later shops.
        static const std::string hash = mervane::auth::hash_password("matkhau1");
        c.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
               " VALUES ('own', 'own', $1, 'Chủ', 'owner', TRUE, 100)",
               hash);
        // An UPDATE that matches no row raises no error, so the account `tacc` must already exist
        // here. It starts with 10,000,000, while both bank accounts below start at 0.
        c.exec("UPDATE accounts SET opening_balance = 10000000 WHERE id = 'tacc'");
        c.exec(
            "INSERT INTO accounts (id, code, name, type, opening_balance, created_at, updated_at) VALUES"
            " ('bank_a', 'NH-A', 'Ngân hàng A', 'bank', 0, 0, 0), ('bank_b', 'NH-B', 'Ngân hàng B', 'bank', 0, 0, 0)");
        c.exec("INSERT INTO expense_codes (id, code, name, created_at) VALUES ('phi', 'PHI', 'Phí vận chuyển', 0)");
        add_customer(c, {.id = "kh1"});
        add_customer(c, {.id = "kh2"});
        c.exec("UPDATE customers SET name = 'Nguyễn Văn Ánh' WHERE id = 'kh1'");
        add_supplier(c, "ncc1");
        add_supplier(c, "ncc2");
    }

    // The caller is the id of the user inserted by the constructor.
    http::Response owner(std::string method, const std::string& target, std::string body = {}) const {
        return api.as_caller("own", std::move(method), target, std::move(body));
    }
    // The new voucher's id, failing the test when the save was refused.
    std::string save(const std::string& path, const std::string& body) {
        auto r = owner("POST", path, body);
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value. The test is marked failed but goes on, with an empty id.
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) return {};
        return std::string(parse(r).at("data").at("id").as_string());
    }
    void exec(const std::string& sql) { api.pool->acquire().exec(sql); }
    double number(const std::string& sql) { return api.pool->acquire().query_one(sql).get<double>(0); }
    std::string text(const std::string& sql) {
        // NULL comes back as "<null>", so a test can tell it from an empty string.
        return api.pool->acquire().query_one(sql).get<std::optional<std::string>>(0).value_or("<null>");
    }
    std::int64_t count(const std::string& sql) { return api.count(sql); }
    void setting(const std::string& key, const std::string& value) {
        exec("INSERT INTO app_config (key, value, updated_at) VALUES ('" + key + "', '" + value +
             "', 0) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value");
    }
    // "paid remaining status" of an order.
    std::string order(const std::string& table, const std::string& id) {
        // The table name is joined into the SQL because PostgreSQL takes parameters for values
        // only; the id goes in as $1. In SQL `||` yields NULL when any operand is NULL, so all
        // three columns need a value.
        auto r = api.pool->acquire().query_one(
            "SELECT paid::text || ' ' || remaining::text || ' ' || status FROM " + table + " WHERE id = $1", id);
        return r.get<std::string>(0);
    }
    // Every row a voucher write may touch, as text: a refused request leaves it unchanged.
    std::string voucher_snapshot() {
        // Orders and partners are listed beside the vouchers, so a refused save that still altered
        // a balance or used up a number in doc_counters shows as a difference. Tables outside this
        // list are not compared.
        static const char* tables[] = {"receipts",
                                       "payments",
                                       "receipt_lines",
                                       "payment_lines",
                                       "receipt_allocations",
                                       "payment_allocations",
                                       "sale_orders",
                                       "purchase_orders",
                                       "customers",
                                       "suppliers",
                                       "doc_counters"};
        std::string out;
        auto c = api.pool->acquire();
        for (const char* t : tables)
            out += std::string(t) + ":" +
                   c.query_one(std::string("SELECT COALESCE(string_agg(x::text, '|' ORDER BY x::text), '') FROM ") + t +
                               " x")
                       .get<std::string>(0) +
                   "\n";
        // One line per table, its rows sorted by text, so two snapshots can be compared as plain
        // strings.
        return out;
    }

    ApiFixture api;
};

}  // namespace mervane::test
