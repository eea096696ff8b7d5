// The financial reports on a generated shop: 1,000,000 movements of the
// mixed ledger plus the debt documents (with internal transfers), each route
// called as the router calls it, side by side with one hand-written aggregate
// over the same rows (the floor a report cannot go under):
//   inventory value over the whole range, against one GROUP BY over every
//   movement with its effective date (goal under 2 s and at most 3x);
//   profit and loss of one year and the cash book of one year over all
//   accounts, each against its single aggregate (goal at most 3x);
//   the close of one month under the moving-average and the monthly-average
//   method, beside the same inventory floor;
//   the inventory summary of one year (opening, in, out, closing per product
//   and warehouse) against one GROUP BY over the same movements (goal under
//   2 s and at most 3x);
//   the stock card of one year without a product filter (the newest 500
//   lines) against one GROUP BY over the movements it sorts (at most 3x);
//   the ageing of all customers against one aggregate over their open orders
//   and vouchers (goal under 1 s and at most 3x).
//
//   bench_reports [rounds=3] [movements=1000000] [--explain]
//
// --explain also prints the server's plan of the ageing's partner query.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../data/shop_data.hpp"
#include "app/app_state.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "db/inventory_ledger.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "debt/debt_sql.hpp"
#include "handlers/debt_reports/handlers.hpp"
#include "handlers/period_locks/handlers.hpp"
#include "handlers/reports/handlers.hpp"
#include "handlers/stock_reports/handlers.hpp"
#include "http/message.hpp"
#include "migrations/run_migrations.hpp"
#include "pg/embedded_db.hpp"

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

double reports_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double reports_time(int rounds, const std::function<void()>& f) {
    std::vector<double> s;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        f();
        s.push_back(chr::duration<double>(Clock::now() - t0).count());
    }
    return reports_median(s);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    bool explain = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--explain") explain = true;
        else args.emplace_back(argv[i]);
    }
    int rounds = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 3;
    bench_data::ShopSize size;
    size.products = 5000;
    size.warehouses = 5;
    size.mixed_ledger = true;
    if (args.size() > 1) size.movements = std::atoll(args[1].c_str());

    fs::path work = fs::temp_directory_path() / ("mervane-bench-reports-" + std::to_string(getpid()));
    fs::create_directories(work);
    pg::StartOptions options;
    options.migrate = migrations::run_migrations;
    options.hold_lock_after_failure = false;
    auto db = pg::start_embedded_database(work / "data", [](int, std::string) {}, options);
    {
        auto tx = db.pool->begin();
        bench_data::generate_shop_data(tx, size);
        bench_data::generate_debt_documents(tx, {.customers = size.customers});
        tx.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at) VALUES "
                "('g-owner', 'g-owner', '$argon2id$bench', 'Chủ', 'owner', TRUE, 1)");
        tx.commit();
    }
    db.pool->acquire().exec("VACUUM ANALYZE");

    auto key = std::make_shared<const std::vector<unsigned char>>(32, 7);
    app::AppState st{db.pool, key};
    const std::string token = auth::create_access_token(*key, "g-owner", "g-owner", "owner");
    auto call = [&](auto handler, std::string method, std::string query, std::string body = {}) {
        http::Request req;
        req.method = std::move(method);
        req.query = std::move(query);
        req.headers = {{"content-type", "application/json"}, {"authorization", "Bearer " + token}};
        req.body = std::move(body);
        auto r = handler(st, req);
        if (r.status != 200) {
            std::fprintf(stderr, "status %d: %s\n", r.status, r.body.substr(0, 300).c_str());
            std::exit(1);
        }
        return r.body.size();
    };
    auto scalar = [&](const std::string& sql) { db.pool->acquire().query(sql); };

    // One year of the generated documents: they start at 1,700,000,000.
    const std::string year = "from_date=1700000000&to_date=1731536000";
    const std::string inventory_floor =
        "SELECT m.product_id, m.warehouse_id, COALESCE(m.lot_serial, ''), SUM(CASE WHEN m.movement_type = 'in' THEN "
        "m.quantity ELSE -m.quantity END), SUM(m.quantity * m.unit_cost), MAX(" + db::movement_date_sql("m") +
        ") FROM inventory_movements m GROUP BY 1, 2, 3";
    const double inv = reports_time(rounds, [&] { call(handlers::reports::inventory_value_report, "GET", ""); });
    const double inv_floor = reports_time(rounds, [&] { scalar(inventory_floor); });
    const double pnl = reports_time(rounds, [&] { call(handlers::reports::pnl_report, "GET", year); });
    const double pnl_floor = reports_time(rounds, [&] {
        scalar("SELECT SUM(so.revenue), SUM(soi.cost_price * soi.quantity) FROM sale_orders so JOIN sale_order_items "
               "soi ON soi.sale_order_id = so.id WHERE so.order_date BETWEEN 1700000000 AND 1731536000");
    });
    const double cash = reports_time(rounds, [&] { call(handlers::reports::cash_book_report, "GET", year); });
    const double cash_floor = reports_time(rounds, [&] {
        scalar("SELECT SUM(a) FROM (SELECT amount a FROM receipts WHERE receipt_date BETWEEN 1700000000 AND "
               "1731536000 UNION ALL SELECT -amount FROM payments WHERE payment_date BETWEEN 1700000000 AND "
               "1731536000) x");
    });
    const std::string month = R"({"year":2023,"month":12})";
    const double close_moving = reports_time(rounds, [&] {
        call(handlers::period_locks::close_period, "POST", "", month);
        call(handlers::period_locks::reopen_period, "POST", "", month);
    });
    db.pool->acquire().exec(
        "INSERT INTO app_config (key, value, updated_at) VALUES ('cost_method', 'monthly', 0) ON CONFLICT (key) DO "
        "UPDATE SET value = 'monthly'");
    const double close_monthly = reports_time(rounds, [&] {
        call(handlers::period_locks::close_period, "POST", "", month);
        call(handlers::period_locks::reopen_period, "POST", "", month);
    });

    // The summary's floor: every movement up to the end of the year with its
    // document date, summed once per product and warehouse into the position
    // before the year, the year's ins and outs and the position at its end.
    // The report replays the same rows in order to price the outs. OFFSET 0
    // keeps the date a column computed once per row: flattened, the planner
    // would copy its sub-selects into every CASE.
    const std::string doc_date = db::movement_date_sql("m");
    const std::string summary_floor =
        "SELECT x.product_id, x.warehouse_id,"
        " SUM(CASE WHEN x.d < 1700000000 THEN x.sq END), SUM(CASE WHEN x.d < 1700000000 THEN x.sv END),"
        " SUM(CASE WHEN x.d >= 1700000000 AND x.movement_type = 'in' THEN x.quantity END),"
        " SUM(CASE WHEN x.d >= 1700000000 AND x.movement_type = 'in' THEN x.quantity * x.unit_cost END),"
        " SUM(CASE WHEN x.d >= 1700000000 AND x.movement_type <> 'in' THEN x.quantity END),"
        " SUM(CASE WHEN x.d >= 1700000000 AND x.movement_type <> 'in' THEN x.quantity * x.unit_cost END),"
        " SUM(x.sq), SUM(x.sv)"
        " FROM (SELECT m.product_id, m.warehouse_id, m.movement_type, m.quantity, m.unit_cost, " + doc_date +
        " AS d, CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity END AS sq,"
        " CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity END * m.unit_cost AS sv"
        " FROM inventory_movements m OFFSET 0) x WHERE x.d <= 1731536000 GROUP BY 1, 2";
    const double summary = reports_time(rounds, [&] {
        call(handlers::stock_reports::inventory_summary_report, "GET", year);
    });
    const double summary_floor_s = reports_time(rounds, [&] { scalar(summary_floor); });
    // The card's floor: the same movements of the year, joined to their
    // product and warehouse and filtered on the same document date, grouped
    // instead of sorted.
    const std::string card_floor =
        "SELECT x.product_id, x.warehouse_id, COUNT(*), SUM(x.quantity), MAX(x.d) FROM (SELECT m.product_id,"
        " m.warehouse_id, m.quantity, " + doc_date + " AS d FROM inventory_movements m JOIN products p"
        " ON p.id = m.product_id JOIN warehouses w ON w.id = m.warehouse_id OFFSET 0) x"
        " WHERE x.d >= 1700000000 AND x.d <= 1731536000 GROUP BY 1, 2";
    const double card = reports_time(rounds, [&] { call(handlers::stock_reports::stock_card_report, "GET", year); });
    const double card_floor_s = reports_time(rounds, [&] { scalar(card_floor); });
    // The ageing's floor: one pass over the customers' open orders and
    // vouchers, summed per customer.
    const std::string aging_floor =
        "SELECT c.id, SUM(x.a) FROM customers c JOIN (SELECT customer_id AS party, remaining AS a FROM sale_orders"
        " WHERE remaining > 0.01 UNION ALL SELECT entity_id, -amount FROM receipts WHERE receipt_type = 'customer'"
        " UNION ALL SELECT entity_id, amount FROM payments WHERE payment_type = 'customer') x ON x.party = c.id"
        " GROUP BY c.id";
    const double aging = reports_time(rounds, [&] { call(handlers::debt_reports::customer_aging_report, "GET", ""); });
    if (explain) {
        // The ageing's partner query as the route builds it: every customer's
        // net debt by the shared debt expression, with the server's plan.
        const std::string partners =
            "EXPLAIN (ANALYZE, BUFFERS) SELECT * FROM (SELECT c.id, " +
            debt::customer_debt_sql(debt::DebtDateBound::none()) + " AS net_debt FROM customers c OFFSET 0) x"
            " WHERE x.net_debt > 0.01";
        for (const auto& r : db.pool->acquire().query(partners)) std::printf("%s\n", r.get<std::string>(0).c_str());
    }
    const double aging_floor_s = reports_time(rounds, [&] { scalar(aging_floor); });

    std::printf("movements %lld, rounds %d (medians)\n", static_cast<long long>(size.movements), rounds);
    std::printf("inventory value  %.3f s   floor %.3f s   ratio %.2fx   (goal < 2 s, <= 3x)\n", inv, inv_floor,
                inv / inv_floor);
    std::printf("profit and loss  %.3f s   floor %.3f s   ratio %.2fx   (goal <= 3x)\n", pnl, pnl_floor,
                pnl / pnl_floor);
    std::printf("cash book        %.3f s   floor %.3f s   ratio %.2fx   (goal <= 3x)\n", cash, cash_floor,
                cash / cash_floor);
    std::printf("close, moving    %.3f s   floor %.3f s   ratio %.2fx\n", close_moving, inv_floor,
                close_moving / inv_floor);
    std::printf("close, monthly   %.3f s   floor %.3f s   ratio %.2fx\n", close_monthly, inv_floor,
                close_monthly / inv_floor);
    std::printf("inventory summary %.3f s  floor %.3f s   ratio %.2fx   (goal < 2 s, <= 3x)\n", summary,
                summary_floor_s, summary / summary_floor_s);
    std::printf("stock card       %.3f s   floor %.3f s   ratio %.2fx   (goal <= 3x)\n", card, card_floor_s,
                card / card_floor_s);
    std::printf("customer ageing  %.3f s   floor %.3f s   ratio %.2fx   (goal < 1 s, <= 3x)\n", aging, aging_floor_s,
                aging / aging_floor_s);
    db.stop();
    fs::remove_all(work);
    return 0;
}
