#pragma once
// A generated shop for benchmarks: products, warehouses, customers, sale
// orders with their lines and a long inventory movement ledger, written by
// the server itself (INSERT ... SELECT generate_series) so that a million rows
// take seconds. Header-only so that any bench can include it; the program
// bench_data (generate_shop_data.cpp) fills a database from the command line.
//
//   mervane::bench_data::generate_shop_data(tx, {.movements = 1'000'000, .document_lines = 200'000});
#include <cstdint>
#include <string>

#include "db/session.hpp"

namespace mervane::bench_data {

struct ShopSize {
    std::int64_t products = 2000;
    std::int64_t warehouses = 3;
    std::int64_t customers = 500;
    std::int64_t sale_orders = 40000;
    std::int64_t document_lines = 200000;  // sale order lines, spread over the orders
    std::int64_t movements = 1000000;      // inventory_movements rows
    // A ledger for costing: every product in every warehouse, lot-tracked
    // products (one in four) under three lots, purchases and openings mixed
    // with sales whose stored costs are all stale (1 dong), each row written
    // on its document's date so that the ledger reads as one timeline. Off: the older
    // ledger, whose rows the other benches are measured on.
    bool mixed_ledger = false;
};

// Expects the migrated schema and no rows of its own ids yet (ids start with "g").
inline void generate_shop_data(db::Session& s, const ShopSize& n) {
    s.exec("INSERT INTO local_users (id, username, password_hash, full_name, created_at) "
           "VALUES ('g-user', 'bench', '$argon2id$bench', 'Người thử', 1) ON CONFLICT DO NOTHING");
    s.exec("INSERT INTO products (id, code, name, created_at, updated_at) "
           "SELECT 'gp' || i, 'SP' || lpad(i::text, 6, '0'), 'Sản phẩm thử số ' || i, 1700000000, 1700000000 "
           "FROM generate_series(1, $1::BIGINT) i",
           n.products);
    s.exec("INSERT INTO warehouses (id, code, name, created_at, updated_at) "
           "SELECT 'gw' || i, 'K' || i, 'Kho ' || i, 1700000000, 1700000000 FROM generate_series(1, $1::BIGINT) i",
           n.warehouses);
    s.exec("INSERT INTO customers (id, code, name, created_at, updated_at) "
           "SELECT 'gc' || i, 'KH' || lpad(i::text, 5, '0'), 'Khách hàng ' || i, 1700000000, 1700000000 "
           "FROM generate_series(1, $1::BIGINT) i",
           n.customers);
    s.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at) "
           "SELECT 'gso' || i, 'BH' || lpad(i::text, 7, '0'), 1700000000 + i * 600, 'gc' || (1 + i % $2::BIGINT), "
           "'gw' || (1 + i % $3::BIGINT), 1700000000 + i * 600, 1700000000 + i * 600 "
           "FROM generate_series(1, $1::BIGINT) i",
           n.sale_orders, n.customers, n.warehouses);
    s.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total, "
           "cost_price, sort_order) "
           "SELECT 'gsi' || i, 'gso' || (1 + i % $2::BIGINT), 'gp' || (1 + (i * 7) % $3::BIGINT), 'Cái', 1 + i % 5, "
           "10000 + (i % 97) * 500, (1 + i % 5) * (10000 + (i % 97) * 500), 8000 + (i % 89) * 400, (i % 10)::INT "
           "FROM generate_series(1, $1::BIGINT) i",
           n.document_lines, n.sale_orders, n.products);
    if (n.mixed_ledger) {
        // Multiplying by a large prime before each modulo spreads every
        // product over every warehouse and both directions; with plain i % n
        // the product would fix the warehouse and the direction.
        s.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
               "unit_cost, ref_type, ref_id, created_at) "
               "SELECT 'gm' || lpad(i::text, 8, '0'), 'gp' || (1 + p), 'gw' || (1 + (i * 104729 % 999983) % $3::BIGINT), "
               "CASE WHEN p % 4 = 0 THEN 'LO' || (i % 3) END, "
               "CASE WHEN i % 10 < 4 THEN 'in' ELSE 'out' END, "
               "CASE WHEN i % 10 < 4 THEN 6 + i % 9 ELSE 1 + i % 5 END, "
               "CASE WHEN i % 10 < 4 THEN 8000 + (i % 89) * 400 ELSE 1 END, "
               "CASE WHEN i % 10 = 0 THEN 'opening' WHEN i % 10 < 4 THEN 'purchase' ELSE 'sale' END, "
               "CASE WHEN i % 10 >= 4 THEN 'gso' || LEAST($4::BIGINT, 1 + i * $4::BIGINT / $1::BIGINT) END, "
               "1700000000 + i * 600 * $4::BIGINT / $1::BIGINT "
               "FROM (SELECT i, (i * 7919 % 1000003) % $2::BIGINT AS p FROM generate_series(1, $1::BIGINT) i) g",
               n.movements, n.products, n.warehouses, n.sale_orders);
        return;
    }
    // One in ten rows an opening, three in ten purchases, the rest sales, a
    // few reversals: the ledger a shop builds over the years.
    s.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
           "unit_cost, ref_type, ref_id, created_at) "
           "SELECT 'gm' || lpad(i::text, 8, '0'), 'gp' || (1 + i % $2::BIGINT), 'gw' || (1 + i % $3::BIGINT), "
           "CASE WHEN i % 4 = 0 THEN 'LO' || (i % 13) END, "
           "CASE WHEN i % 10 < 4 THEN 'in' ELSE 'out' END, 1 + i % 9, "
           "CASE WHEN i % 10 < 4 THEN 8000 + (i % 89) * 400 ELSE 0 END, "
           "CASE WHEN i % 10 = 0 THEN 'opening' WHEN i % 10 < 4 THEN 'purchase' WHEN i % 50 = 7 THEN 'sale_reverse' "
           "ELSE 'sale' END, "
           "CASE WHEN i % 10 >= 4 THEN 'gso' || (1 + i % $4::BIGINT) END, 1700000000 + i * 60 "
           "FROM generate_series(1, $1::BIGINT) i",
           n.movements, n.products, n.warehouses, n.sale_orders);
}

}  // namespace mervane::bench_data
