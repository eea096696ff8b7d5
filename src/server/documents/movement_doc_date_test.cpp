// The document write kit: the stored movement date, and document writes with
// their locks.
//
// The stored movement date: every row of inventory_movements carries in
// doc_date exactly what the effective-date expression gives for it, whatever
// wrote the row, and stays so when its document is written after it, changes
// its date, or goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <chrono>
#include <fmt/format.h>
#include <future>
#include <thread>
#include <map>

#include "documents/accounts/account_rules.hpp"
#include "documents/partner_locks/partner_locks.hpp"
#include "people/audit/audit_layer.hpp"
#include "people/permissions/permission_layer.hpp"
#include "people/route_table/route_table.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/ledger_seed.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/random_shop_ledger.hpp"
#include "tests/support/return_fixture.hpp"
#include "tests/support/seeded_suite.hpp"

namespace mervane::documents {
namespace {

class MovementDocDate : public test::SeededSuite<MovementDocDate> {
protected:
    friend class test::SeededSuite<MovementDocDate>;
    static constexpr const char* kSuiteDatabase = "movement_doc_date";
    static void seed_suite(db::Tx& tx) {
        tx.exec_script(test::kLedgerSeedSql);
        tx.exec_script(
            "INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('s1', 'NCC1', 'Nhà cung cấp', 1, "
            "1);"
            "INSERT INTO consignment_outs (id, consign_no, consign_date, customer_id, warehouse_id, created_at) "
            "VALUES ('co0', 'KG0', 5, 'c1', 'w1', 5);");
    }

    static void move(db::Tx& tx, const std::string& id, const std::string& ref_type, const std::string& ref_id,
                     std::int64_t created_at) {
        tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, "
                "ref_type, ref_id, created_at) VALUES ($1, 'p1', 'w1', 'in', 1, 1, $2, $3, $4)",
                id, ref_type, ref_id, created_at);
    }

    // Rows whose stored date differs from the expression, as "id stored/expected".
    static std::vector<std::string> drifted(db::Tx& tx) {
        auto r = tx.query("SELECT m.id, m.doc_date, " + db::movement_date_sql("m") +
                          " FROM inventory_movements m WHERE m.doc_date IS DISTINCT FROM " +
                          db::movement_date_sql("m") + " ORDER BY m.id");
        std::vector<std::string> out;
        for (const auto& row : r)
            out.push_back(row.get<std::string>(0) + " " + std::to_string(row.get<std::int64_t>(1)) + "/" +
                          std::to_string(row.get<std::int64_t>(2)));
        return out;
    }
    static std::int64_t stored(db::Tx& tx, const std::string& id) {
        return tx.query_one("SELECT doc_date FROM inventory_movements WHERE id = $1", id).get<std::int64_t>(0);
    }
};

struct DocKind {
    const char* table;
    const char* date_column;
    std::vector<const char*> ref_types;  // the movement kinds that take its date
    const char* insert;                  // $1 id, $2 date
};

const std::vector<DocKind>& doc_kinds() {
    static const std::vector<DocKind> kinds = {
        {"sale_orders",
         "order_date",
         {"sale"},
         "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at) "
         "VALUES ($1, $1, $2, 'c1', 'w1', 1, 1)"},
        {"purchase_orders",
         "order_date",
         {"purchase"},
         "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at) "
         "VALUES ($1, $1, $2, 's1', 'w1', 1, 1)"},
        {"sale_returns",
         "return_date",
         {"sale_return"},
         "INSERT INTO sale_returns (id, return_no, return_date, customer_id, warehouse_id, created_at) VALUES ($1, "
         "$1, $2, 'c1', 'w1', 1)"},
        {"purchase_returns",
         "return_date",
         {"purchase_return"},
         "INSERT INTO purchase_returns (id, return_no, return_date, supplier_id, warehouse_id, created_at) VALUES "
         "($1, $1, $2, 's1', 'w1', 1)"},
        {"stock_transfers",
         "transfer_date",
         {"transfer"},
         "INSERT INTO stock_transfers (id, transfer_no, transfer_date, from_warehouse_id, to_warehouse_id, "
         "created_at) VALUES ($1, $1, $2, 'w1', 'w2', 1)"},
        {"stock_disposals",
         "disposal_date",
         {"disposal", "disposal_reverse"},
         "INSERT INTO stock_disposals (id, disposal_no, disposal_date, warehouse_id, created_at) VALUES ($1, $1, $2, "
         "'w1', 1)"},
        {"stock_adjustments",
         "adjust_date",
         {"adjustment", "adjustment_reverse"},
         "INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, created_at) VALUES ($1, $1, $2, "
         "'w1', 1)"},
        {"consignment_outs",
         "consign_date",
         {"consignment"},
         "INSERT INTO consignment_outs (id, consign_no, consign_date, customer_id, warehouse_id, created_at) VALUES "
         "($1, $1, $2, 'c1', 'w1', 1)"},
        {"consignment_returns",
         "return_date",
         {"consignment_return"},
         "INSERT INTO consignment_returns (id, return_no, return_date, consign_id, warehouse_id, created_at) VALUES "
         "($1, $1, $2, 'co0', 'w1', 1)"},
    };
    return kinds;
}

// Per document kind: a movement written before its document, one written
// after it, a movement of another kind naming the same id; then the date
// changes, another column changes, and the row goes.
TEST_F(MovementDocDate, FollowsEveryDocumentKindThroughWriteDateChangeAndDeletion) {
    for (const auto& kind : doc_kinds()) {
        SCOPED_TRACE(kind.table);
        auto tx = pool_->begin();
        const std::string doc = std::string("d-") + kind.table;
        const std::string t = kind.ref_types.front();
        move(tx, "early", t, doc, 1000);
        EXPECT_EQ(stored(tx, "early"), 1000);  // no document yet: its own time
        tx.exec(kind.insert, doc, std::int64_t{50000});
        EXPECT_EQ(stored(tx, "early"), 50000);
        int n = 0;
        for (const char* ref_type : kind.ref_types) move(tx, "late" + std::to_string(n++), ref_type, doc, 2000);
        move(tx, "stranger", "opening_x", doc, 3000);  // a kind without a document date
        EXPECT_EQ(stored(tx, "late0"), 50000);
        EXPECT_EQ(stored(tx, "stranger"), 3000);
        EXPECT_EQ(drifted(tx), std::vector<std::string>{});

        tx.exec(std::string("UPDATE ") + kind.table + " SET " + kind.date_column + " = 70000 WHERE id = $1", doc);
        EXPECT_EQ(stored(tx, "early"), 70000);
        EXPECT_EQ(stored(tx, "late0"), 70000);
        EXPECT_EQ(drifted(tx), std::vector<std::string>{});
        tx.exec(std::string("UPDATE ") + kind.table + " SET created_at = 9 WHERE id = $1", doc);
        EXPECT_EQ(stored(tx, "early"), 70000);

        tx.exec(std::string("DELETE FROM ") + kind.table + " WHERE id = $1", doc);
        EXPECT_EQ(stored(tx, "early"), 1000);
        EXPECT_EQ(stored(tx, "late0"), 2000);
        EXPECT_EQ(drifted(tx), std::vector<std::string>{});
        // A movement moved to another document, or re-stamped, is dated again.
        tx.exec(kind.insert, std::string("other"), std::int64_t{80000});
        tx.exec("UPDATE inventory_movements SET ref_id = 'other' WHERE id = 'early'");
        EXPECT_EQ(stored(tx, "early"), 80000);
        tx.exec("UPDATE inventory_movements SET created_at = 4000 WHERE id = 'stranger'");
        EXPECT_EQ(stored(tx, "stranger"), 4000);
        EXPECT_EQ(drifted(tx), std::vector<std::string>{});
    }
}

// Sale and purchase lines carry their order's date (doc_date): NULL while
// the order is not there. Lines whose stored date differs, as "id stored/order's".
std::vector<std::string> drifted_lines(db::Session& s) {
    std::vector<std::string> out;
    for (const char* sql :
         {"SELECT i.id, i.doc_date, o.order_date FROM sale_order_items i LEFT JOIN sale_orders o ON o.id = "
          "i.sale_order_id WHERE i.doc_date IS DISTINCT FROM o.order_date",
          "SELECT i.id, i.doc_date, o.order_date FROM purchase_order_items i LEFT JOIN purchase_orders o ON o.id = "
          "i.purchase_order_id WHERE i.doc_date IS DISTINCT FROM o.order_date"})
        for (const auto& row : s.query(sql)) {
            auto date = [&](int column) {
                const auto d = row.get<std::optional<std::int64_t>>(column);
                return d ? std::to_string(*d) : std::string("-");
            };
            out.push_back(row.get<std::string>(0) + " " + date(1) + "/" + date(2));
        }
    return out;
}

// Per order kind: a line written with another date, a line's date or order
// rewritten, the order's date changed, the order gone; then, as a tool in
// replica mode writes (no foreign keys), a line before its order and an
// order deleted under its lines.
TEST_F(MovementDocDate, OrderLinesCarryTheirOrdersDateThroughEveryWrite) {
    struct LineKind {
        const char* orders;
        const char* lines;
        const char* order_column;
        const char* order_insert;  // $1 id, $2 date
    };
    const LineKind kinds[] = {
        {"sale_orders", "sale_order_items", "sale_order_id", doc_kinds()[0].insert},
        {"purchase_orders", "purchase_order_items", "purchase_order_id", doc_kinds()[1].insert},
    };
    const auto superuser = test::superuser_pool("movement_doc_date", 1);
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.lines);
        const std::string lines = k.lines, orders = k.orders, order_column = k.order_column;
        const std::string add_line = "INSERT INTO " + lines + " (id, " + order_column +
                                     ", product_id, unit, quantity, unit_price, line_total, doc_date) VALUES ($1, $2, "
                                     "'p1', 'Cái', 1, 1, 1, 5)";
        auto line_date = [&](db::Session& s, const std::string& id) {
            return s.query_one("SELECT doc_date FROM " + lines + " WHERE id = $1", id)
                .get<std::optional<std::int64_t>>(0);
        };
        {
            auto tx = pool_->begin();
            tx.exec(k.order_insert, std::string("o1"), std::int64_t{50000});
            tx.exec(k.order_insert, std::string("o2"), std::int64_t{80000});
            tx.exec(add_line, std::string("l1"), std::string("o1"));
            EXPECT_EQ(line_date(tx, "l1"), 50000);
            tx.exec("UPDATE " + lines + " SET doc_date = 7 WHERE id = 'l1'");
            EXPECT_EQ(line_date(tx, "l1"), 50000);
            tx.exec("UPDATE " + orders + " SET order_date = 70000 WHERE id = 'o1'");
            EXPECT_EQ(line_date(tx, "l1"), 70000);
            tx.exec("UPDATE " + lines + " SET " + order_column + " = 'o2' WHERE id = 'l1'");
            EXPECT_EQ(line_date(tx, "l1"), 80000);
            EXPECT_EQ(drifted_lines(tx), std::vector<std::string>{});
            tx.exec("DELETE FROM " + orders + " WHERE id = 'o2'");  // its lines go with it
            EXPECT_EQ(tx.query_one("SELECT count(*) FROM " + lines).get<std::int64_t>(0), 0);
        }
        auto tx = superuser->begin();
        tx.exec("SET LOCAL session_replication_role = replica");
        tx.exec(add_line, std::string("l2"), std::string("o3"));
        EXPECT_EQ(line_date(tx, "l2"), std::nullopt);
        tx.exec(k.order_insert, std::string("o3"), std::int64_t{60000});
        EXPECT_EQ(line_date(tx, "l2"), 60000);
        tx.exec("DELETE FROM " + orders + " WHERE id = 'o3'");
        EXPECT_EQ(line_date(tx, "l2"), std::nullopt);
        EXPECT_EQ(drifted_lines(tx), std::vector<std::string>{});
    }
}

TEST_F(MovementDocDate, OpeningStockIsDatedAtTheStartOfTime) {
    auto tx = pool_->begin();
    move(tx, "o1", "opening", "op1", 5000);
    move(tx, "o2", "opening_reverse", "op1", 6000);
    EXPECT_EQ(stored(tx, "o1"), 0);
    EXPECT_EQ(stored(tx, "o2"), 0);
}

// A random shop ledger written movement by movement, then half its documents
// re-dated and a third deleted: no row drifts from the expression.
TEST_F(MovementDocDate, RandomLedgersKeepTheExpressionsDate) {
    for (std::uint32_t seed : {5u, 11u, 23u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::RandomShop shop = test::random_shop(seed, 40);
        auto tx = pool_->begin();
        for (const auto& m : shop.movements)
            tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, "
                    "quantity, unit_cost, ref_type, ref_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
                    "$10)",
                    m.id, m.product_id, m.warehouse_id, m.lot.empty() ? std::nullopt : std::optional(m.lot), m.type,
                    m.quantity, m.stale_cost, m.ref_type, m.ref_id, m.date + 7);
        // The documents arrive after their movements, as a restore or an import may write them.
        for (const auto& [ref, date] : shop.documents) {
            if (ref.starts_with("sa"))
                tx.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, "
                        "updated_at) VALUES ($1, $1, $2, 'c1', 'w1', $2, $2)",
                        ref, date);
        }
        for (const auto& [ret, sale] : shop.returns)
            tx.exec("INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, "
                    "created_at) VALUES ($1, $1, $2, $3, 'c1', 'w1', $2)",
                    ret, shop.documents.at(ret), sale);
        EXPECT_EQ(drifted(tx), std::vector<std::string>{});

        std::mt19937 rng(seed);
        tx.exec("UPDATE sale_orders SET order_date = order_date + $1 WHERE md5(id) < '8'",
                std::int64_t{3600} * (1 + static_cast<std::int64_t>(rng() % 48)));
        tx.exec("UPDATE sale_returns SET return_date = return_date - 86400 WHERE md5(id) < '8'");
        tx.exec("DELETE FROM sale_returns WHERE md5(id) > 'a'");
        tx.exec("DELETE FROM sale_orders s WHERE md5(id) > 'a' AND NOT EXISTS (SELECT 1 FROM sale_returns r WHERE "
                "r.sale_order_id = s.id)");
        EXPECT_EQ(drifted(tx), std::vector<std::string>{});
    }
}

// Document writes and their locks: each write runs whole on one pooled
// connection (a shop whose pool has a single connection still saves), the
// money a sale takes in queues behind whatever holds its account, and a return
// queues behind whatever holds its customer's or supplier's debt.

using handlers::purchases_api::test::purchase_body;
using handlers::sales_api::test::kSaleDay;
using returns::test::purchase_return_body;
using returns::test::return_line;
using returns::test::ReturnShop;
using returns::test::sale_return_body;
using returns::test::supplier_line;

// The shop's router and helpers from here on over a pool of one connection,
// which a request that borrows a second one while holding the first waits
// for in vain (and fails after a short wait instead of thirty seconds).
void one_connection(ReturnShop& shop) {
    db::PoolOptions options;
    options.max_connections = 1;
    options.min_connections = 1;
    options.acquire_timeout = std::chrono::seconds(2);
    auto one = db::Pool::open(shop.api.pool->settings(), options);
    http::LayerSlots layers;
    layers.permission = permissions::permission_layer(state::AppState{one, shop.api.key});
    layers.audit = audit::audit_layer(state::AppState{one, shop.api.key});
    shop.api.svc = app::build_router(state::AppState{one, shop.api.key}, app::all_handlers(), std::move(layers));
    shop.api.pool = one;
}

std::string sale_body(double qty, const std::string& extra) {
    return fmt::format(R"({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","items":[{{"product_id":"p1",)"
                       R"("unit":"cai","quantity":{},"unit_price":1000}}]{}}})",
                       kSaleDay, qty, extra);
}

std::string data_id(const http::Response& r) { return mervane::test::str(mervane::test::parse(r).at("data"), "id"); }

TEST(DocumentWrite, EveryMoneyAndStockDocumentSavesOnAPoolOfOneConnection) {
    ReturnShop shop("docwrite_one_conn");
    shop.stock("p1", "twh", 100, 600);
    one_connection(shop);

    auto sale = shop.owner("POST", "/api/sales", sale_body(5, R"(,"paid":2000,"payment_account_id":"tacc")"));
    ASSERT_EQ(sale.status, 200) << sale.body;
    const std::string sale_id = data_id(sale);
    auto more = shop.owner("PUT", "/api/sales/" + sale_id, R"({"paid":4000,"payment_account_id":"tacc"})");
    EXPECT_EQ(more.status, 200) << more.body;

    auto receipt = shop.owner(
        "POST", "/api/receipts",
        fmt::format(R"({{"receipt_date":{},"entity_id":"kh1","account_id":"tacc","amount":500}})", kSaleDay));
    EXPECT_EQ(receipt.status, 200) << receipt.body;

    auto ret = shop.owner("POST", "/api/sale-returns", sale_return_body(sale_id, return_line("p1", 1, 1000)));
    ASSERT_EQ(ret.status, 200) << ret.body;
    EXPECT_EQ(shop.owner("DELETE", "/api/sale-returns/" + data_id(ret)).status, 200);

    auto purchase = shop.owner("POST", "/api/purchases", purchase_body(10, 700));
    ASSERT_EQ(purchase.status, 200) << purchase.body;
    const std::string purchase_id = data_id(purchase);
    auto topped = shop.owner("PUT", "/api/purchases/" + purchase_id,
                             fmt::format(R"({{"paid":3000,"payment_account_id":"tacc","items":[{{"product_id":"p1",)"
                                         R"("unit":"cai","quantity":10,"unit_price":700}}]}})"));
    EXPECT_EQ(topped.status, 200) << topped.body;

    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM receipts"), 3);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payments"), 1);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_returns"), 0);
}

// Every document route, in the order a day of trading meets them: each one
// creates, edits or deletes its document over a pool of one connection and
// gets its ordinary answer. A route that borrowed a second connection while
// holding its transaction would fail here after the short acquire wait.
// NOLINTNEXTLINE(readability-function-size): one table of requests, each row a step, read top to bottom
TEST(DocumentWrite, EveryDocumentRouteAnswersOnAPoolOfOneConnection) {
    ReturnShop shop("docwrite_every_route");
    shop.stock("p1", "twh", 100, 600);
    shop.api.pool->acquire().exec_script(
        "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('tw2', 'T-W2', 'Kho hai', 0, 0);"
        "INSERT INTO accounts (id, code, name, opening_balance, created_at, updated_at)"
        " VALUES ('tacc2', 'T-ACC2', 'Quỹ hai', 1000000, 0, 0)");
    one_connection(shop);

    const std::string day = std::to_string(kSaleDay);
    const std::string line = R"([{"product_id":"p1","unit":"cai","quantity":4,"unit_price":1000}])";
    auto receipt = [&](int amount) {
        return fmt::format(R"({{"receipt_date":{},"entity_id":"kh1","account_id":"tacc","amount":{}}})", day, amount);
    };
    auto payment = [&](int amount) {
        return fmt::format(R"({{"payment_date":{},"entity_id":"ncc1","account_id":"tacc","amount":{}}})", day, amount);
    };
    auto deposit = [&](const std::string& direction, const std::string& partner) {
        return fmt::format(R"({{"deposit_date":{},"direction":"{}","entity_id":"{}","account_id":"tacc",)"
                           R"("paid_amount":500,"items":[{{"product_id":"p1","quantity":1,"unit_price":900}}]}})",
                           day, direction, partner);
    };
    auto nettings = [&](int amount) {
        return fmt::format(R"({{"netting_date":{},"customer_id":"kh1","supplier_id":"ncc1","receivable_amount":{},)"
                           R"("payable_amount":{}}})",
                           day, amount, amount);
    };
    auto adjustment = [&](int amount) {
        return fmt::format(R"({{"kind":"adjustment","adjustment_date":{},"entity_type":"customer","entity_id":"kh1",)"
                           R"("direction":"increase","amount":{},"note":"Chênh lệch"}})",
                           day, amount);
    };
    auto money_move = [&](int amount) {
        return fmt::format(R"({{"transfer_date":{},"from_account_id":"tacc2","to_account_id":"tacc","amount":{}}})",
                           day, amount);
    };
    auto disposal = [&](double qty) {
        return fmt::format(R"({{"warehouse_id":"twh","disposal_date":{},"reason":"Hỏng","items":[{{"product_id":"p1",)"
                           R"("quantity":{}}}]}})",
                           day, qty);
    };
    auto count = [&](double qty) {
        return fmt::format(
            R"({{"warehouse_id":"twh","adjust_date":{},"items":[{{"product_id":"p1","actual_qty":{}}}]}})", day, qty);
    };
    auto goods_move = [&](double qty) {
        return fmt::format(R"({{"transfer_date":{},"from_warehouse_id":"twh","to_warehouse_id":"tw2","items":[)"
                           R"({{"product_id":"p1","unit":"cai","quantity":{}}}]}})",
                           day, qty);
    };

    struct Step {
        std::string method;
        std::string path;  // "{name}": the id a step before kept under that name
        std::string body;
        std::string keep = "";  // the name this step's new id is kept under
    };
    const std::vector<Step> steps = {
        {"POST", "/api/sales", sale_body(5, R"(,"paid":2000,"payment_account_id":"tacc")"), "sale"},
        {"PUT", "/api/sales/{sale}", R"({"paid":3000,"payment_account_id":"tacc"})"},
        {"PUT", "/api/sales/{sale}", std::string(R"({"items":)") + line + "}"},
        {"POST", "/api/sales", sale_body(1, ""), "sale2"},
        {"DELETE", "/api/sales/{sale2}", ""},
        {"POST", "/api/receipts", receipt(500), "receipt"},
        {"PUT", "/api/receipts/{receipt}", receipt(600)},
        {"DELETE", "/api/receipts/{receipt}", ""},
        {"POST", "/api/sale-returns", sale_return_body("{sale}", return_line("p1", 1, 1000)), "sret"},
        {"PUT", "/api/sale-returns/{sret}", sale_return_body("{sale}", return_line("p1", 2, 1000))},
        {"DELETE", "/api/sale-returns/{sret}", ""},
        {"POST", "/api/purchases", purchase_body(10, 700), "po"},
        {"PUT", "/api/purchases/{po}",
         R"({"paid":3000,"payment_account_id":"tacc","items":[{"product_id":"p1","unit":"cai","quantity":10,)"
         R"("unit_price":700}]})"},
        {"PUT", "/api/purchases/{po}/vat-method", R"({"cost_includes_vat":true})"},
        {"POST", "/api/purchase-returns", purchase_return_body("{po}", supplier_line("p1", 1, 700)), "pret"},
        {"PUT", "/api/purchase-returns/{pret}", purchase_return_body("{po}", supplier_line("p1", 2, 700))},
        {"DELETE", "/api/purchase-returns/{pret}", ""},
        {"POST", "/api/purchases", purchase_body(2, 700), "po2"},
        {"DELETE", "/api/purchases/{po2}", ""},
        {"POST", "/api/payments", payment(100), "pay"},
        {"PUT", "/api/payments/{pay}", payment(200)},
        {"DELETE", "/api/payments/{pay}", ""},
        {"POST", "/api/deposits", deposit("received", "kh1"), "dep"},
        {"POST", "/api/deposits/{dep}/refund", R"({"amount":100})"},
        {"POST", "/api/deposits", deposit("paid", "ncc1"), "dep2"},
        {"DELETE", "/api/deposits/{dep2}", ""},
        {"POST", "/api/debt-nettings", nettings(100), "net"},
        {"PUT", "/api/debt-nettings/{net}", nettings(200)},
        {"DELETE", "/api/debt-nettings/{net}", ""},
        {"POST", "/api/debt-nettings", adjustment(50), "adj"},
        {"PUT", "/api/debt-nettings/{adj}", adjustment(70)},
        {"DELETE", "/api/debt-nettings/{adj}", ""},
        {"POST", "/api/internal-transfers", money_move(300), "move"},
        {"PUT", "/api/internal-transfers/{move}", money_move(400)},
        {"DELETE", "/api/internal-transfers/{move}", ""},
        {"POST", "/api/stock-disposals", disposal(1), "dis"},
        {"PUT", "/api/stock-disposals/{dis}", disposal(2)},
        {"DELETE", "/api/stock-disposals/{dis}", ""},
        {"POST", "/api/stock-adjustments", count(90), "cnt"},
        {"PUT", "/api/stock-adjustments/{cnt}", count(91)},
        {"DELETE", "/api/stock-adjustments/{cnt}", ""},
        {"POST", "/api/stock-transfers", goods_move(3), "st"},
        {"PUT", "/api/stock-transfers/{st}", goods_move(4)},
        {"DELETE", "/api/stock-transfers/{st}", ""},
        {"POST", "/api/opening-stocks", R"({"product_id":"p1","warehouse_id":"tw2","quantity":5,"unit_cost":100})",
         "open"},
        {"DELETE", "/api/opening-stocks/{open}", ""},
        {"GET", "/api/tools/cost-recalc-preview", ""},
        {"POST", "/api/tools/recalculate-cost", "{}"},
        {"POST", "/api/admin/recompute-inventory-cost", "{}"},
        {"POST", "/api/admin/recompute-cost-vat-flag", "{}"},
    };
    std::map<std::string, std::string> kept;
    auto fill = [&](std::string text) {
        for (const auto& [name, id] : kept)
            for (auto at = text.find("{" + name + "}"); at != std::string::npos; at = text.find("{" + name + "}"))
                text.replace(at, name.size() + 2, id);
        return text;
    };
    for (const auto& step : steps) {
        const std::string path = fill(step.path);
        SCOPED_TRACE(step.method + " " + path);
        auto r = shop.owner(step.method, path, fill(step.body));
        ASSERT_EQ(r.status, 200) << r.body;
        if (!step.keep.empty()) kept[step.keep] = data_id(r);
    }
}

// A transfer out of the account holds its key while it checks the balance
// and writes: the sale's pay-now receipt into that account waits for it, so
// the two never decide on one balance each without the other.
TEST(DocumentWrite, ASalesPayNowQueuesBehindATransferOutOfTheSameAccount) {
    ReturnShop shop("docwrite_paynow_account");
    shop.stock("p1", "twh", 100, 600);
    auto transfer = shop.api.pool->begin();
    accounts::lock_account(transfer, "tacc");
    auto sale = std::async(std::launch::async, [&] {
        return shop.owner("POST", "/api/sales", sale_body(2, R"(,"paid":2000,"payment_account_id":"tacc")"));
    });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    EXPECT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
    EXPECT_EQ(sale.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    transfer.commit();
    auto r = sale.get();
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM receipts WHERE account_id = 'tacc'"), 1);
}

// Two documents spend the whole of one fund at the same moment: a purchase's
// pay-now and a transfer out of it. Both queue on the fund's key, the second
// decides on the balance the first left, so one is saved and the other is
// refused: a cash fund never goes below zero.
TEST(DocumentWrite, APayNowAndATransferOutOfOneFundNeverOverdrawItTogether) {
    ReturnShop shop("docwrite_fund_race");
    shop.api.pool->acquire().exec("INSERT INTO accounts (id, code, name, opening_balance, created_at, updated_at)"
                                  " VALUES ('fund', 'QUY', 'Quỹ nhỏ', 1000, 0, 0)");
    auto holder = shop.api.pool->begin();
    accounts::lock_account(holder, "fund");
    auto paid = std::async(std::launch::async, [&] {
        return shop.owner("POST", "/api/purchases",
                          purchase_body(1, 1000, R"(,"paid":1000,"payment_account_id":"fund")"));
    });
    auto moved = std::async(std::launch::async, [&] {
        return shop.owner("POST", "/api/internal-transfers",
                          fmt::format(R"({{"transfer_date":{},"from_account_id":"fund","to_account_id":"tacc",)"
                                      R"("amount":1000}})",
                                      kSaleDay));
    });
    for (int i = 0; i < 1000 && shop.count("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                                           " AND wait_event_type = 'Lock'") < 2;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                         " AND wait_event_type = 'Lock'"),
              2);
    holder.commit();
    const auto a = paid.get(), b = moved.get();
    EXPECT_EQ((a.status == 200) + (b.status == 200), 1) << a.body << "\n" << b.body;
    const auto& refused = a.status == 200 ? b : a;
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, mervane::test::error_body("Quỹ tiền mặt 'Quỹ nhỏ' chỉ còn 0 ₫ — thao tác này làm quỹ giảm "
                                                      "1.000 ₫ và âm 1.000 ₫. Không được chi vượt quỹ tiền mặt."));
    auto c = shop.api.pool->acquire();
    EXPECT_NEAR(accounts::fetch_account_balance(c, "fund").balance, 0, 1e-9);
}

// A receipt of the customer holds the customer's money key while it spreads
// its money over the debts: a return of the same customer waits, then decides
// on the debt the receipt left, and the order ends exactly settled.
TEST(DocumentWrite, AReturnQueuesBehindAReceiptOfTheSameCustomer) {
    ReturnShop shop("docwrite_return_party");
    shop.sale_order("so1", {{.quantity = 5, .price = 100}}, 500);
    shop.sale_order("so2", {{.quantity = 1, .price = 100}}, 100);
    auto receipt = shop.api.pool->begin();
    partner_locks::lock_customer_money(receipt, "kh1");
    auto ret = std::async(std::launch::async, [&] {
        return shop.owner("POST", "/api/sale-returns", sale_return_body("so1", return_line("p1", 2, 100)));
    });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    EXPECT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
    EXPECT_EQ(ret.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    receipt.commit();
    auto r = ret.get();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(shop.text("SELECT concat_ws('/', total, remaining) FROM sale_orders WHERE id = 'so1'"), "300/300");
}

// A purchase, a supplier return or a netting holds the supplier's money key
// (the one partner_locks::lock_supplier_money takes) while it changes what is
// owed: a payment settling that supplier's debt waits for it, instead of
// spreading its money over a payable that is being rewritten.
TEST(DocumentWrite, ASupplierPaymentQueuesBehindAWriteHoldingTheSuppliersMoneyKey) {
    ReturnShop shop("docwrite_supplier_key");
    shop.purchase_order("po1", {{.quantity = 5, .price = 100}}, 500);
    auto purchase = shop.api.pool->begin();
    partner_locks::lock_supplier_money(purchase, "ncc1");
    auto payment = std::async(std::launch::async, [&] {
        return shop.owner(
            "POST", "/api/payments",
            fmt::format(
                R"({{"payment_date":{},"payment_type":"supplier","entity_id":"ncc1",)"
                R"("purchase_order_id":"po1","account_id":"tacc","amount":200,"confirm_negative_balance":true}})",
                kSaleDay));
    });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    EXPECT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
    EXPECT_EQ(payment.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    purchase.commit();
    auto r = payment.get();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(shop.text("SELECT concat_ws('/', paid, remaining) FROM purchase_orders WHERE id = 'po1'"), "200/300");
}

}  // namespace
}  // namespace mervane::documents
