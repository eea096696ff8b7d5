// The financial reports on a generated shop: 1,000,000 movements of the
// mixed ledger plus the debt documents (with internal transfers), each route
// called as the router calls it, side by side with one hand-written aggregate
// over the same rows (the floor a report cannot go under):
//   inventory value over the whole range, against one GROUP BY over every
//   movement with its effective date (goal under 2 s and at most 3x);
//   profit and loss of one year and the cash book of one year over all
//   accounts, each against its single aggregate (goal at most 3x);
//   the close of one month under the moving-average and the monthly-average
//   method, beside the same inventory floor.
//
//   bench_reports [rounds=3] [movements=1000000]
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
#include "handlers/period_locks/handlers.hpp"
#include "handlers/reports/handlers.hpp"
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
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    bench_data::ShopSize size;
    size.products = 5000;
    size.warehouses = 5;
    size.mixed_ledger = true;
    if (argc > 2) size.movements = std::atoll(argv[2]);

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
    db.stop();
    fs::remove_all(work);
    return 0;
}
