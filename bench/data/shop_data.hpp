#pragma once
// A generated shop for benchmarks: products, warehouses, customers, sale
// orders with their lines and a long inventory movement ledger, written by
// the server itself (INSERT ... SELECT generate_series) so that a million rows
// take seconds. Header-only so that any bench can include it; the program
// bench_data (generate_shop_data.cpp) fills a database from the command line.
//
//   mervane::bench_data::generate_shop_data(tx, {.movements = 1'000'000, .document_lines = 200'000});
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::bench_data {

// A date after every movement the generator writes (it dates them up to
// 1,760,000,000 at 1,000,000 movements): the day a bench's documents are
// written on, so that they come after the history of their keys.
inline constexpr std::int64_t kAfterLedger = 1'765'000'000;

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
    // A busy current month on top of the history (generate_busy_month): the
    // month a shop's owner reads all day. Off: the history alone.
    bool busy_month = false;
};

// A shop that grows as a real one does: per million movements 2,000
// products, 500 customers, 40,000 sale orders with 200,000 lines on the mixed
// ledger (its dates spread over the orders' days, ten minutes apart up to
// about 2.7 million movements and closer beyond, so that every size ends
// before kAfterLedger), in five warehouses. The benches that share
// a kept shop (see KeptShop) all generate this one.
inline ShopSize scaled_shop(std::int64_t movements) {
    auto per_million = [&](std::int64_t n, std::int64_t least) {
        return std::max<std::int64_t>(least, n * movements / 1'000'000);
    };
    ShopSize n;
    n.movements = movements;
    // Enough products for a 200-line transfer, and customers for the debts.
    n.products = per_million(2000, 200);
    n.warehouses = 5;
    n.customers = per_million(500, 50);
    n.sale_orders = per_million(40000, 4000);
    n.document_lines = per_million(200000, 20000);
    n.mixed_ledger = true;
    n.busy_month = true;
    return n;
}

// Seconds between two generated sale orders (and so between their dates on
// the mixed ledger): ten minutes, closer when that would carry the orders
// past kAfterLedger. A shop's history lies in the past; the reports keep
// month checkpoints only up to today, so rows dated later are replayed by
// every report, which no real shop asks of them.
inline std::int64_t order_spacing(const ShopSize& n) {
    return std::min<std::int64_t>(600, (kAfterLedger - 2 * 86400 - 1700000000) / (n.sale_orders + 1));
}

// A date after every movement and document the generator writes for this
// size: the history before today, and on the shared scaled shop its busy
// current month, which runs up to the moment it was generated, so that a
// bench's documents dated now come after it.
inline std::int64_t after_ledger(const ShopSize& n) {
    const std::int64_t history =
        std::max<std::int64_t>(kAfterLedger, 1700000000 + (n.sale_orders + 1) * order_spacing(n) + 86400);
    return n.busy_month ? std::max<std::int64_t>(history, std::time(nullptr)) : history;
}

// A day after every movement on the products gp1..gp<products>: on a kept
// shop other benches leave rows of their own on them, and a document dated
// before those would be a back-dated one, re-costing every later movement.
inline std::int64_t after_movements_of_products(db::Pool& pool, const ShopSize& n, std::int64_t products) {
    const auto latest =
        pool.acquire()
            .query_one("SELECT COALESCE(MAX(doc_date), 0) FROM inventory_movements"
                       " WHERE product_id = ANY(SELECT 'gp' || g FROM generate_series(1, $1::BIGINT) g)",
                       products)
            .get<std::int64_t>(0);
    return std::max(after_ledger(n), latest + 3600);
}

// The supplier of the generated purchases.
inline void purchase_supplier(db::Session& s) {
    s.exec("INSERT INTO suppliers (id, code, name, created_at, updated_at) "
           "VALUES ('gs1', 'NCC-THU', 'Nhà cung cấp thử', 1700000000, 1700000000) ON CONFLICT DO NOTHING");
}

// The lines of the generated purchase movements (ids beginning with
// `movements`, ref_id an order id beginning with `orders`), one a movement in
// its warehouse and lot, and the orders' totals their lines'. The orders come
// first, dated as their movements: an order written after them re-dates its
// movements row by row.
inline void purchase_lines(db::Session& s, const std::string& movements, const std::string& orders,
                           const std::string& lines) {
    s.exec("INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price, "
           "line_total, lot_serial, sort_order, warehouse_id) "
           "SELECT $3 || substr(id, length($1) + 1), ref_id, product_id, 'Cái', quantity, unit_cost, "
           "quantity * unit_cost, lot_serial, 0, warehouse_id FROM inventory_movements "
           "WHERE ref_type = 'purchase' AND id LIKE $1 || '%' AND ref_id LIKE $2 || '%'",
           movements, orders, lines);
    s.exec("UPDATE purchase_orders po SET subtotal = t.v, total = t.v, remaining = t.v "
           "FROM (SELECT purchase_order_id AS id, SUM(line_total) AS v FROM purchase_order_items "
           "WHERE id LIKE $1 || '%' GROUP BY 1) t WHERE po.id = t.id",
           lines);
}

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
    s.exec(
        "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at) "
        "SELECT 'gso' || i, 'BH' || lpad(i::text, 7, '0'), 1700000000 + i * $4::BIGINT, 'gc' || (1 + i % $2::BIGINT), "
        "'gw' || (1 + i % $3::BIGINT), 1700000000 + i * $4::BIGINT, 1700000000 + i * $4::BIGINT "
        "FROM generate_series(1, $1::BIGINT) i",
        n.sale_orders, n.customers, n.warehouses, order_spacing(n));
    // On the mixed ledger a line of a lot-tracked product (one in four) names
    // one of its three lots, as its movement does.
    s.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total, "
           "cost_price, sort_order, lot_serial) "
           "SELECT 'gsi' || i, 'gso' || (1 + i % $2::BIGINT), 'gp' || (1 + (i * 7) % $3::BIGINT), 'Cái', 1 + i % 5, "
           "10000 + (i % 97) * 500, (1 + i % 5) * (10000 + (i % 97) * 500), 8000 + (i % 89) * 400, (i % 10)::INT, "
           "CASE WHEN $4 AND (i * 7) % $3::BIGINT % 4 = 0 THEN 'LO' || (i % 3) END "
           "FROM generate_series(1, $1::BIGINT) i",
           n.document_lines, n.sale_orders, n.products, n.mixed_ledger);
    if (n.mixed_ledger) {
        // The purchase orders of a hundred ledger rows each (order b holds
        // rows 100 (b - 1) to 100 b - 1), dated at the first of them.
        purchase_supplier(s);
        s.exec("INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, "
               "updated_at) SELECT 'gpo' || b, 'GPO' || b, d, 'gs1', 'gw1', d, d FROM (SELECT b, 1700000000 + (b - 1) "
               "* 100 * $2::BIGINT * $3::BIGINT / $1::BIGINT AS d FROM generate_series(1, $1::BIGINT / 100 + 1) b) o",
               n.movements, order_spacing(n), n.sale_orders);
        // Millions of rows go in far faster into the bare table, its ledger
        // indexes built once afterwards, than with every index kept up row by
        // row; each row brings the date the insert trigger would give it (a
        // sale its order's date, an opening 0, a purchase without an order
        // its own time), so the trigger has nothing to look up.
        std::vector<std::string> index_defs;
        for (const auto& r :
             s.query("SELECT indexname::TEXT, indexdef::TEXT FROM pg_indexes WHERE schemaname = current_schema() AND "
                     "tablename = 'inventory_movements' AND indexname NOT IN (SELECT conname FROM pg_constraint WHERE "
                     "conrelid = 'inventory_movements'::regclass)")) {
            s.exec("DROP INDEX " + r.get<std::string>(0));
            index_defs.push_back(r.get<std::string>(1));
        }
        // Multiplying by a large prime before each modulo spreads every
        // product over every warehouse and both directions; with plain i % n
        // the product would fix the warehouse and the direction.
        //
        // Every movement belongs to a document, as the program writes them,
        // so that a restore of the shop takes it as its own: a sale's
        // movement takes one of its order's lines (slot i % lines-per-order:
        // the lines of order k are k - 1 + orders * slot, order 1's from
        // orders on) out of the order's warehouse; the first inbound row
        // of each product, warehouse and lot among the openings is that
        // key's opening stock (one opening row a key), the others and the
        // purchases are lines of purchase orders of a hundred rows each,
        // dated at the first of them.
        s.exec(
            "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
            "unit_cost, ref_type, ref_id, created_at, doc_date) "
            "SELECT 'gm' || lpad(i::text, 8, '0'), 'gp' || (1 + p), 'gw' || w, lot, "
            "CASE WHEN i % 10 < 4 THEN 'in' ELSE 'out' END, "
            "CASE WHEN i % 10 < 4 THEN 6 + i % 9 ELSE 1 + i % 5 END, "
            "CASE WHEN i % 10 < 4 THEN 8000 + (i % 89) * 400 ELSE 1 END, kind, "
            "CASE kind WHEN 'opening' THEN 'gm' || lpad(i::text, 8, '0') WHEN 'purchase' THEN 'gpo' || (1 + i / 100) "
            "ELSE 'gso' || k END, 1700000000 + i * $5::BIGINT * $4::BIGINT / $1::BIGINT, "
            "CASE kind WHEN 'opening' THEN 0 WHEN 'purchase' THEN 1700000000 + i / 100 * 100 * $5::BIGINT * "
            "$4::BIGINT / $1::BIGINT ELSE 1700000000 + k * $5::BIGINT END "
            "FROM (SELECT x.*, CASE WHEN i % 10 = 0 AND row_number() OVER (PARTITION BY i % 10 = 0, p, w, lot "
            "ORDER BY i) = 1 THEN 'opening' WHEN i % 10 < 4 THEN 'purchase' ELSE 'sale' END AS kind "
            "FROM (SELECT i, k, CASE WHEN i % 10 >= 4 THEN li * 7 % $2::BIGINT ELSE p END AS p, "
            "CASE WHEN i % 10 >= 4 THEN 1 + k % $3::BIGINT ELSE 1 + (i * 104729 % 999983) % $3::BIGINT END AS w, "
            "CASE WHEN i % 10 >= 4 THEN CASE WHEN li * 7 % $2::BIGINT % 4 = 0 THEN 'LO' || (li % 3) END "
            "WHEN p % 4 = 0 THEN 'LO' || (i % 3) END AS lot "
            "FROM (SELECT i, k, (i * 7919 % 1000003) % $2::BIGINT AS p, CASE WHEN k = 1 THEN $4::BIGINT * (1 + i % "
            "$6::BIGINT) ELSE k - 1 + $4::BIGINT * (i % $6::BIGINT) END AS li "
            "FROM (SELECT i, LEAST($4::BIGINT, 1 + i * $4::BIGINT / $1::BIGINT) AS k "
            "FROM generate_series(1, $1::BIGINT) i) o) r) x) g",
            n.movements, n.products, n.warehouses, n.sale_orders, order_spacing(n),
            std::max<std::int64_t>(1, n.document_lines / n.sale_orders));
        purchase_lines(s, "gm", "gpo", "gpi");
        s.exec("INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, unit_cost, lot_serial, created_at) "
               "SELECT id, product_id, warehouse_id, quantity, unit_cost, lot_serial, 1 FROM inventory_movements "
               "WHERE ref_type = 'opening' AND id LIKE 'gm%'");
        s.exec("SET LOCAL maintenance_work_mem = '512MB'");
        for (const auto& def : index_defs) s.exec(def);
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

struct DebtDocuments {
    std::int64_t customers = 500;       // as in ShopSize: the customers gc1..gcN must exist
    std::int64_t one_customer = 10000;  // documents of customer gc1
    std::int64_t others = 20000;        // documents spread over the other customers
};

// The debt documents of a scaled shop: as many per million movements as the
// default gives a million.
inline DebtDocuments scaled_debt_documents(const ShopSize& n) {
    return {.customers = n.customers,
            .one_customer = std::max<std::int64_t>(1000, 10000 * n.movements / 1'000'000),
            .others = std::max<std::int64_t>(2000, 20000 * n.movements / 1'000'000)};
}

// Documents that move customers' debts, on top of generate_shop_data: sale
// orders with totals, receipts (a few tagged #TANGNO / #GIAMNO; the mirror
// trigger writes their lines), payments to customers (a quarter of them
// deposit refunds), returns with and without order (half of those with an
// order booked at their own date), deposits applied to orders, nettings.
// Of every 100 documents: 40 orders, 30 receipts, 8 payments, 8 returns,
// 7 deposit applications, 7 nettings, and on top 5 internal transfers
// between the two cash accounts for the cash book. Ids start with "gd".
inline void generate_debt_documents(db::Session& s, const DebtDocuments& n) {
    s.exec("INSERT INTO accounts (id, code, name, created_at, updated_at) "
           "VALUES ('gda', 'GD-TM', 'Quỹ tiền mặt thử', 1700000000, 1700000000), "
           "('gdb', 'GD-NH', 'Ngân hàng thử', 1700000000, 1700000000) ON CONFLICT DO NOTHING");
    // Two owners with their own id prefixes: gc1 and the rest of the shop.
    struct Owner {
        const char* prefix;
        std::int64_t count;
        bool one;
    };
    const Owner owners[] = {{"gd1", n.one_customer, true}, {"gd2", n.others, false}};
    for (const auto& o : owners) {
        const std::int64_t orders = o.count * 40 / 100, receipts = o.count * 30 / 100, payments = o.count * 8 / 100,
                           returns = o.count * 8 / 100, deposits = o.count * 7 / 100,
                           nettings = o.count - orders - receipts - payments - returns - deposits;
        // $2 TRUE: all for gc1; FALSE: spread over gc2..gcN.
        const std::string who = "CASE WHEN $2 THEN 'gc1' ELSE 'gc' || (2 + i % ($3::BIGINT - 1)) END";
        const std::string p = o.prefix;
        s.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, total, remaining, "
               "created_at, updated_at) "
               "SELECT '" +
                   p + "so' || i, '" + p + "SO' || i, 1700000000 + i * 600, " + who +
                   ", 'gw1', 100000 + (i % 50) * 1000, 100000 + (i % 50) * 1000, 1700000000 + i * 600, "
                   "1700000000 + i * 600 FROM generate_series(1, $1::BIGINT) i",
               orders, o.one, n.customers);
        s.exec("INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, "
               "description, created_at) "
               "SELECT '" +
                   p + "r' || i, '" + p + "R' || i, 1700000300 + i * 800, 'customer', " + who +
                   ", 'gda', 50000 + (i % 30) * 1000, "
                   "CASE WHEN i % 50 = 0 THEN 'Điều chỉnh #TANGNO' WHEN i % 50 = 1 THEN 'Giảm #giamno' "
                   "ELSE 'Thu tiền hàng' END, 1700000300 + i * 800 FROM generate_series(1, $1::BIGINT) i",
               receipts, o.one, n.customers);
        s.exec("INSERT INTO payments (id, payment_no, payment_date, payment_type, entity_id, account_id, amount, "
               "description, refund_deposit_id, created_at) "
               "SELECT '" +
                   p + "p' || i, '" + p + "P' || i, 1700000500 + i * 3000, 'customer', " + who +
                   ", 'gda', 20000, 'Trả lại khách', CASE WHEN i % 4 = 0 THEN 'gd-refund' END, "
                   "1700000500 + i * 3000 FROM generate_series(1, $1::BIGINT) i",
               payments, o.one, n.customers);
        // A return names an order of the same owner when it has one.
        s.exec("INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, "
               "total, ky_tra, created_at) "
               "SELECT '" +
                   p + "sr' || i, '" + p +
                   "SR' || i, 1700000700 + i * 3000, "
                   "CASE WHEN i % 4 = 0 THEN NULL ELSE '" +
                   p + "so' || (1 + i % $4::BIGINT) END, " + who +
                   ", 'gw1', 20000, i % 2 = 1, 1700000700 + i * 3000 FROM generate_series(1, $1::BIGINT) i",
               returns, o.one, n.customers, orders);
        s.exec("INSERT INTO deposits (id, deposit_no, deposit_date, entity_id, total_value, paid_amount, created_at) "
               "SELECT '" +
                   p + "d' || i, '" + p + "D' || i, 1700000000 + i * 3000, " + who +
                   ", 10000, 10000, 1700000000 + i * 3000 FROM generate_series(1, $1::BIGINT) i",
               deposits, o.one, n.customers);
        s.exec("INSERT INTO sale_deposit_apps (id, sale_order_id, deposit_id, amount) "
               "SELECT '" +
                   p + "da' || i, '" + p + "so' || (1 + i % $2::BIGINT), '" + p +
                   "d' || i, 10000 FROM generate_series(1, $1::BIGINT) i",
               deposits, orders);
        s.exec("INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, receivable_amount, "
               "payable_amount, netted_amount, created_at, customer_id) "
               "SELECT '" +
                   p + "n' || i, '" + p + "N' || i, 1700000900 + i * 3000, " + who +
                   ", 5000, 5000, 5000, "
                   "1700000900 + i * 3000, " +
                   who + " FROM generate_series(1, $1::BIGINT) i",
               nettings, o.one, n.customers);
        s.exec("INSERT INTO internal_transfers (id, transfer_no, transfer_date, from_account_id, to_account_id, "
               "amount, created_at) SELECT '" +
                   p + "t' || i, '" + p +
                   "T' || i, 1700001100 + i * 3000, "
                   "CASE WHEN i % 2 = 0 THEN 'gda' ELSE 'gdb' END, CASE WHEN i % 2 = 0 THEN 'gdb' ELSE 'gda' END, "
                   "10000 + (i % 20) * 1000, 1700001100 + i * 3000 FROM generate_series(1, $1::BIGINT) i",
               o.count * 5 / 100);
    }
    s.exec("ANALYZE");
}

// The shop's current month as a busy shop has it, on top of the history:
// one movement in a hundred of the ledger's size dated this month (100,000
// at ten million), seven in ten of them the lines of five-line sale orders
// (two in three paid at the counter, the rest on credit) and three in ten
// purchases, spread from the first of the month (shop time, UTC+7) up to
// `now`; and a year of audit entries up to `now`, 60,000 per million
// movements, by ten sellers and the owner. Ids start with "gbm" and "gba".
inline void generate_busy_month(db::Session& s, const ShopSize& n, std::int64_t now) {
    const std::int64_t month_start =
        s.query_one("SELECT (EXTRACT(EPOCH FROM date_trunc('month', to_timestamp($1::BIGINT + 25200) AT TIME ZONE "
                    "'UTC')) - 25200)::BIGINT",
                    now)
            .get<std::int64_t>(0);
    const std::int64_t span = std::max<std::int64_t>(60, now - month_start);
    const std::int64_t movements = std::max<std::int64_t>(1000, n.movements / 100);
    const std::int64_t orders = movements * 7 / 10 / 5, purchases = movements - orders * 5;
    s.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at) "
           "SELECT 'g-seller' || i, 'g-seller' || i, '$argon2id$bench', 'Người bán ' || i, 'owner', TRUE, 1 "
           "FROM generate_series(1, 10) i ON CONFLICT DO NOTHING");
    // Order i is dated i/orders of the way through the month; its five
    // lines are products spread over the catalogue, in its warehouse.
    s.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, subtotal, revenue, total, "
           "paid, remaining, status, created_by, created_at, updated_at) "
           "SELECT 'gbmso' || i, 'BHM' || lpad(i::text, 7, '0'), d, 'gc' || (1 + i * 7 % $2::BIGINT), "
           "'gw' || (1 + i % $3::BIGINT), t, t, t, CASE WHEN i % 3 < 2 THEN t ELSE 0 END, "
           "CASE WHEN i % 3 < 2 THEN 0 ELSE t END, CASE WHEN i % 3 < 2 THEN 'paid' ELSE 'pending' END, "
           "'g-seller' || (1 + i % 10), d, d "
           "FROM (SELECT i, $4::BIGINT + i * $5::BIGINT / ($1::BIGINT + 1) AS d, "
           "(SELECT SUM((1 + (i * 5 + l) % 5) * (10000 + ((i * 5 + l) % 97) * 500)) FROM generate_series(0, 4) l) AS t "
           "FROM generate_series(1, $1::BIGINT) i) o",
           orders, n.customers, n.warehouses, month_start, span);
    // A counter sale's money: a receipt tied to its order (its mirror line
    // names the order) and the allocation paying it, into the cash fund.
    s.exec("INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, "
           "description, sale_order_id, created_at) "
           "SELECT 'gbmr' || substr(id, 6), 'PTM' || substr(order_no, 4), order_date, 'customer', customer_id, 'gda', "
           "total, 'Thu tiền bán hàng ' || order_no, id, order_date FROM sale_orders "
           "WHERE id LIKE 'gbmso%' AND paid > 0");
    s.exec("INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount) "
           "SELECT 'gbmra' || substr(id, 6), 'gbmr' || substr(id, 6), id, total FROM sale_orders "
           "WHERE id LIKE 'gbmso%' AND paid > 0");
    s.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total, "
           "cost_price, sort_order, lot_serial) "
           "SELECT 'gbmsi' || i || '-' || l, 'gbmso' || i, 'gp' || (1 + ((i * 5 + l) * 7919) % $2::BIGINT), 'Cái', "
           "1 + (i * 5 + l) % 5, 10000 + ((i * 5 + l) % 97) * 500, "
           "(1 + (i * 5 + l) % 5) * (10000 + ((i * 5 + l) % 97) * 500), 1, l, "
           "CASE WHEN ((i * 5 + l) * 7919) % $2::BIGINT % 4 = 0 THEN 'LO' || (l % 3) END "
           "FROM generate_series(1, $1::BIGINT) i, generate_series(0, 4) l",
           orders, n.products);
    // The lines' movements, stale-costed as the history's sales are; the
    // purchases are lines of purchase orders of fifty each, between the
    // sale orders, each dated as the first of its movements.
    s.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
           "unit_cost, ref_type, ref_id, created_at, doc_date) "
           "SELECT 'gbm' || i.id, i.product_id, so.warehouse_id, "
           "CASE WHEN (substr(i.product_id, 3)::BIGINT - 1) % 4 = 0 THEN 'LO' || (i.sort_order % 3) END, 'out', "
           "i.quantity, "
           "1, 'sale', so.id, so.order_date, so.order_date "
           "FROM sale_order_items i JOIN sale_orders so ON so.id = i.sale_order_id WHERE so.id LIKE 'gbmso%'");
    purchase_supplier(s);
    s.exec("INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, "
           "updated_at) SELECT 'gbmpo' || b, 'GBMPO' || b, d, 'gs1', 'gw1', d, d FROM (SELECT b, $2::BIGINT + b * 50 "
           "* $3::BIGINT / ($1::BIGINT + 1) AS d FROM generate_series(0, $1::BIGINT / 50) b) o",
           purchases, month_start, span);
    s.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
           "unit_cost, ref_type, ref_id, created_at, doc_date) "
           "SELECT 'gbmp' || i, 'gp' || (1 + p), 'gw' || (1 + i % $3::BIGINT), "
           "CASE WHEN p % 4 = 0 THEN 'LO' || (i % 3) END, 'in', 6 + i % 9, 8000 + (i % 89) * 400, 'purchase', "
           "'gbmpo' || (i / 50), d, $4::BIGINT + i / 50 * 50 * $5::BIGINT / ($1::BIGINT + 1) "
           "FROM (SELECT i, (i * 104729 % 1000003) % $2::BIGINT AS p, "
           "$4::BIGINT + i * $5::BIGINT / ($1::BIGINT + 1) AS d FROM generate_series(1, $1::BIGINT) i) g",
           purchases, n.products, n.warehouses, month_start, span);
    purchase_lines(s, "gbmp", "gbmpo", "gbmpi");
    // The audit log of a year: one entry in ten by the owner, the rest by
    // the sellers, saves and edits of the shop's documents.
    const std::int64_t audit_rows = std::max<std::int64_t>(6000, 60000 * n.movements / 1'000'000);
    s.exec("INSERT INTO audit_logs (id, at, user_id, username, full_name, action, method, path, entity_type, "
           "entity_id, doc_no, summary, ip, status) "
           "SELECT 'gba' || lpad(i::text, 8, '0'), $2::BIGINT - 365 * 86400 + i * (365 * 86400 - 60) / $1::BIGINT, "
           "u, u, CASE WHEN i % 10 = 0 THEN 'Chủ' ELSE 'Người bán ' || (1 + i % 10) END, "
           "CASE WHEN i % 7 = 0 THEN 'update' ELSE 'create' END, CASE WHEN i % 7 = 0 THEN 'PUT' ELSE 'POST' END, "
           "CASE WHEN i % 4 = 0 THEN '/api/receipts' ELSE '/api/sales' END, "
           "CASE WHEN i % 4 = 0 THEN 'receipt' ELSE 'sale_order' END, 'gba-doc' || i, 'BH-' || i, "
           "'Lưu chứng từ số ' || i, '127.0.0.1', 200 "
           "FROM (SELECT i, CASE WHEN i % 10 = 0 THEN 'g-owner' ELSE 'g-seller' || (1 + i % 10) END AS u "
           "FROM generate_series(1, $1::BIGINT) i) g",
           audit_rows, now);
}

// A generated shop kept in a data folder between runs (--data=DIR): the
// first run generates it into DIR/data, later runs start its cluster and
// measure the same rows again. DIR/generated is written only after the whole
// shop is committed and analysed, so a run stopped while generating leaves
// no marker and the next one starts over. Without a folder the shop lives in
// a temporary one that is removed at the end.
struct KeptShop {
    std::filesystem::path work;
    bool kept = false;
    bool reuse = false;

    KeptShop(const std::string& data_dir, const std::string& bench)
        : work(data_dir.empty() ? std::filesystem::temp_directory_path() /
                                      ("mervane-bench-" + bench + "-" + std::to_string(::getpid()))
                                : std::filesystem::path(data_dir)),
          kept(!data_dir.empty()) {
        std::filesystem::create_directories(work);
        reuse = kept && std::filesystem::exists(work / "generated");
        if (kept && !reuse) std::filesystem::remove_all(work / "data");
    }
    std::filesystem::path data() const { return work / "data"; }
    void mark_generated() const {
        if (!kept) return;
        if (std::FILE* f = std::fopen((work / "generated").c_str(), "w")) std::fclose(f);
    }
    // A bench's own rows on the shared shop (its stock, its order, its
    // user) are written once per generated shop: the marker lives in the
    // cluster's folder, so a shop generated again writes them again.
    bool needs_set_up(const std::string& bench) const {
        return !std::filesystem::exists(data() / ("bench-" + bench + "-set-up"));
    }
    void mark_set_up(const std::string& bench) const {
        if (std::FILE* f = std::fopen((data() / ("bench-" + bench + "-set-up")).c_str(), "w")) std::fclose(f);
    }
    void finish() const {
        if (!kept) std::filesystem::remove_all(work);
    }
    // Generates the scaled shop into the started cluster unless this folder
    // already holds it; true when it generated.
    bool generate_once(db::Pool& pool, const ShopSize& n) const;
};

// The shared scaled shop with its debt documents, analysed (once per kept
// folder: the caller checks KeptShop::reuse).
inline void generate_scaled_shop(db::Session& s, const ShopSize& n) {
    generate_shop_data(s, n);
    // The documents' triggers plan their look-ups of the rows written so far
    // (a line's order, a movement's document); without statistics of this
    // transaction's own rows they plan for tables of unknown size, and the
    // debt orders of a ten-million-movement shop took over half an hour.
    s.exec("ANALYZE");
    generate_debt_documents(s, scaled_debt_documents(n));
    s.exec("ANALYZE");
    s.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at) VALUES "
           "('g-owner', 'g-owner', '$argon2id$bench', 'Chủ', 'owner', TRUE, 1) ON CONFLICT DO NOTHING");
    if (n.busy_month) generate_busy_month(s, n, std::time(nullptr));
}

inline bool KeptShop::generate_once(db::Pool& pool, const ShopSize& n) const {
    if (reuse) return false;
    auto tx = pool.begin();
    generate_scaled_shop(tx, n);
    tx.commit();
    pool.acquire().exec("VACUUM ANALYZE");
    mark_generated();
    return true;
}

// The ids of a bench's stock rows and of the movements they come from.
struct StockIds {
    std::string stock;     // "<stock><p>-<w>"
    std::string movement;  // "<movement><p>-<w>", the count "<movement>"
};

// Stock on hand of the products gp1..gp<products> in every warehouse
// gw1..gw<warehouses>, 1e9 each at a cost of 8000, with the stock count it
// comes from (dated before the history, one line and one movement a product
// and warehouse): the stock rows are a cache of the ledger, and the first
// cost recompute takes away a quantity that has no movement. A count, not
// opening stock: the generated ledger holds the opening row of most keys
// already. Its own ids keep a bench's rows apart from another's on a kept
// shop; writing them again changes nothing.
inline void stock_on_hand(db::Session& s, const StockIds& ids, std::int64_t products, std::int64_t warehouses) {
    s.exec("INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost)"
           " SELECT $3 || p || '-' || w, 'gp' || p, 'gw' || w, 1e9, 8000"
           " FROM generate_series(1, $1::BIGINT) p, generate_series(1, $2::BIGINT) w"
           " ON CONFLICT (product_id, warehouse_id, COALESCE(lot_serial, '')) DO UPDATE SET quantity = 1e9",
           products, warehouses, ids.stock);
    s.exec("INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, note, created_at)"
           " VALUES ($1, upper($1), 1, 'gw1', 'Tồn có sẵn', 1) ON CONFLICT DO NOTHING",
           ids.movement);
    s.exec("INSERT INTO stock_adjustment_items (id, adjust_id, product_id, system_qty, actual_qty, diff_qty,"
           " unit_cost, warehouse_id) SELECT $3 || p || '-' || w, $3, 'gp' || p, 0, 1e9, 1e9, 8000, 'gw' || w"
           " FROM generate_series(1, $1::BIGINT) p, generate_series(1, $2::BIGINT) w ON CONFLICT DO NOTHING",
           products, warehouses, ids.movement);
    s.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
           " ref_type, ref_id, created_at)"
           " SELECT $3 || p || '-' || w, 'gp' || p, 'gw' || w, 'in', 1e9, 8000, 'adjustment', $3, 1"
           " FROM generate_series(1, $1::BIGINT) p, generate_series(1, $2::BIGINT) w ON CONFLICT DO NOTHING",
           products, warehouses, ids.movement);
}

// Takes --data=DIR out of argv (the bench's other arguments keep their
// places); returns DIR or "".
inline std::string take_data_arg(int& argc, char** argv) {
    std::string dir;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--data=", 0) == 0)
            dir = a.substr(7);
        else
            argv[out++] = argv[i];
    }
    argc = out;
    return dir;
}

}  // namespace mervane::bench_data
