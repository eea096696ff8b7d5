// The reports on a generated shop (bench_data::scaled_shop: 1,000,000 movements
// of the mixed ledger unless given, the documents growing with them)
// plus the debt documents (with internal transfers) and its busy current month,
// each route called as the router calls it. Every figure is timed round by round beside its floor, a
// hand-written aggregate over the same rows read by their stored movement
// date (the least work the answer needs), the two interleaved in each round
// so that both meet the same load:
//   inventory value over the whole range (goal under 1 s);
//   the inventory summary of one year (goal under 1 s);
//   the stock card of one year without a product filter, its newest 500
//   rows (goal under 1 s);
//   the on-hand of one warehouse at a date (goal at most 2x its GROUP BY);
//   the ageing of all customers (goal under 150 ms);
//   the dashboard's figures (goal under 1 s);
//   profit and loss of one year (goal under 0.5 s) and the cash book of one year;
//   the inventory summary (goal under 1 s) and the profit and loss (goal
//   under 0.5 s) of the current month, the busy one;
//   the close of one month under the moving-average and the monthly-average
//   method (goal under 10 s), its re-costing and snapshot checked both ways;
//   the inventory summary right after a month is closed and reopened (goal
//   under 1 s), the same under the monthly average, whose reopening drops
//   the later month sets (goal under 1 s), and the inventory value and the
//   summary right after the ledger's last month is closed and reopened
//   (goal under 1 s);
//   a back-dated purchase in the first month, then the inventory value
//   (goal under 1.5 s together).
//
//   bench_reports [rounds=10] [movements=1000000] [--explain] [--keep] [--data=DIR] [--only=TEXT]
//
// Each figure is its steady state: one untimed round, then at least ten timed
// ones, reported as the median, the 95th percentile and the slowest call. A
// shop calls a report all day: a plan the server switches to after a few
// executions of a prepared statement shows only from the sixth call or so,
// and a few calls would never meet it.
//
// --explain also prints the server's plans of the ledger reads; --keep leaves
// the shop's cluster running after the figures, until its data folder's
// "keep" file is removed, to study plans on the same rows. --data=DIR keeps
// the generated shop in DIR: the first run generates it, later runs start
// its cluster and measure the same rows again (each run adds its few
// back-dated purchases). --only=TEXT measures only the figures whose name
// holds TEXT (to profile one route) and skips the answer probes.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../data/shop_data.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "engines/cost_replay/stock_recompute.hpp"

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

double reports_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Nearest rank: with few rounds, the slowest but one or the slowest.
double reports_p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t rank = (v.size() * 95 + 99) / 100;
    return v[std::max<std::size_t>(rank, 1) - 1];
}

double reports_seconds(const std::function<void()>& f) {
    auto t0 = Clock::now();
    f();
    return chr::duration<double>(Clock::now() - t0).count();
}

struct ReportFigure {
    std::string name;
    double route = 0, floor = 0;  // medians, seconds
    double route_p95 = 0, route_slowest = 0;
    std::string goal{};
};

// Fewer timed calls than this would not reach the steady state.
constexpr int kSteadyRounds = 10;

// One untimed round to warm the caches and plans, then `rounds` rounds of the
// route followed by its floor; the medians of each, the route's 95th
// percentile and its slowest call.
std::string reports_only;  // --only: a figure whose name lacks it is not measured

// `before`, when given, runs untimed before each call of the route.
ReportFigure reports_interleaved(std::string name, std::string goal, int rounds, const std::function<void()>& route,
                                 const std::function<void()>& floor, const std::function<void()>& before = {}) {
    if (!reports_only.empty() && name.find(reports_only) == std::string::npos) return {std::move(name)};
    if (before) before();
    route();
    floor();
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        if (before) before();
        a.push_back(reports_seconds(route));
        b.push_back(reports_seconds(floor));
    }
    ReportFigure f{
        std::move(name), reports_median(a), reports_median(b), reports_p95(a), *std::max_element(a.begin(), a.end()),
        std::move(goal)};
    // At once as well: a long run stopped later keeps the figures it made.
    double load[1] = {-1};
    getloadavg(load, 1);
    std::printf("measured: %s: route %.3f s (p95 %.3f s, slowest %.3f s), floor %.3f s (load average %.2f)\n",
                f.name.c_str(), f.route, f.route_p95, f.route_slowest, f.floor, load[0]);
    std::fflush(stdout);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    bool explain = false, keep = false;
    std::string data_dir, only;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--explain")
            explain = true;
        else if (a == "--keep")
            keep = true;
        else if (a.rfind("--data=", 0) == 0)
            data_dir = a.substr(7);
        else if (a.rfind("--only=", 0) == 0)
            only = a.substr(7);
        else
            args.emplace_back(a);
    }
    reports_only = only;
    int rounds = std::max(kSteadyRounds, !args.empty() ? std::atoi(args[0].c_str()) : kSteadyRounds);
    const bench_data::ShopSize size =
        bench_data::scaled_shop(args.size() > 1 ? std::atoll(args[1].c_str()) : 1'000'000);

    bench::ScratchShop scratch({.name = "reports", .data_dir = data_dir});
    if (const auto t0 = Clock::now(); scratch.generate_once(size)) {
        std::printf("generated %lld movements, %lld products, %lld customers, %lld sale orders in %.1f s\n",
                    static_cast<long long>(size.movements), static_cast<long long>(size.products),
                    static_cast<long long>(size.customers), static_cast<long long>(size.sale_orders),
                    chr::duration<double>(Clock::now() - t0).count());
        std::fflush(stdout);
    }

    // Every call goes through the route's declaration, as the server's own
    // router binds it: the permission and audit layers, the work limits and
    // the route a write names in its audit entry. The session is renewed
    // every few minutes: on ten million movements the run outlasts the
    // lifetime of one access token.
    scratch.open_router({.user = {.id = "g-owner", .username = "g-owner", .role = "owner"}});
    auto answer = [&](const std::string& method, const std::string& path, const std::string& query,
                      std::string body = {}) {
        return scratch.expect_ok(method, query.empty() ? path : path + "?" + query, std::move(body));
    };
    auto call = [&](const std::string& method, const std::string& path, const std::string& query,
                    std::string body = {}) { return answer(method, path, query, std::move(body)).size(); };
    auto scalar = [&](const std::string& sql) { scratch.pool().acquire().query(sql); };

    // One year of the generated documents: they start at 1,700,000,000.
    const std::string year = "from_date=1700000000&to_date=1731536000";
    std::vector<ReportFigure> figures;

    // Inventory value: every movement with its stored date, summed per stock key.
    const std::string inventory_floor =
        "SELECT m.product_id, m.warehouse_id, COALESCE(m.lot_serial, ''), SUM(CASE WHEN m.movement_type = 'in' THEN "
        "m.quantity ELSE -m.quantity END), SUM(m.quantity * m.unit_cost), MAX(m.doc_date) FROM inventory_movements m "
        "WHERE m.doc_date <= 9223372036854775806 GROUP BY 1, 2, 3";
    figures.push_back(reports_interleaved(
        "inventory value, whole range", "< 1 s", rounds, [&] { call("GET", "/api/reports/inventory-value", ""); },
        [&] { scalar(inventory_floor); }));

    // The summary: per product and warehouse the position before the year,
    // the year's ins and outs and the position at its end.
    const std::string summary_floor =
        "SELECT m.product_id, m.warehouse_id,"
        " SUM(CASE WHEN m.doc_date < 1700000000 THEN CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity"
        " END END),"
        " SUM(CASE WHEN m.doc_date < 1700000000 THEN CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity"
        " END * m.unit_cost END),"
        " SUM(CASE WHEN m.doc_date >= 1700000000 AND m.movement_type = 'in' THEN m.quantity END),"
        " SUM(CASE WHEN m.doc_date >= 1700000000 AND m.movement_type = 'in' THEN m.quantity * m.unit_cost END),"
        " SUM(CASE WHEN m.doc_date >= 1700000000 AND m.movement_type <> 'in' THEN m.quantity END),"
        " SUM(CASE WHEN m.doc_date >= 1700000000 AND m.movement_type <> 'in' THEN m.quantity * m.unit_cost END),"
        " SUM(CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity END),"
        " SUM(CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity END * m.unit_cost)"
        " FROM inventory_movements m WHERE m.doc_date <= 1731536000 GROUP BY 1, 2";
    figures.push_back(reports_interleaved(
        "inventory summary, one year", "< 1 s", rounds, [&] { call("GET", "/api/reports/inventory", year); },
        [&] { scalar(summary_floor); }));

    // The card: the route's rows, the year's newest 500 movements of known
    // products and warehouses with their names, without the document
    // numbers and expiry joined to them.
    const std::string card_floor =
        "SELECT m.id, m.movement_type, m.quantity, m.unit_cost, m.ref_type, m.ref_id, m.created_at, m.doc_date,"
        " m.lot_serial, p.code, p.name, p.unit, w.name FROM inventory_movements m"
        " JOIN products p ON p.id = m.product_id JOIN warehouses w ON w.id = m.warehouse_id"
        " WHERE m.doc_date >= 1700000000 AND m.doc_date <= 1731536000"
        " ORDER BY m.doc_date DESC, COALESCE(m.ref_id, '') DESC, m.created_at DESC, m.id DESC LIMIT 500";
    figures.push_back(reports_interleaved(
        "stock card, one year, no product", "< 1 s", rounds,
        [&] { call("GET", "/api/reports/inventory-detail", year); }, [&] { scalar(card_floor); }));

    // On-hand of one warehouse at a date: its movements summed per product and batch.
    const std::string as_of = "1731536000";
    const std::string on_hand_floor =
        "SELECT m.product_id, COALESCE(m.lot_serial, ''), SUM(CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE"
        " -m.quantity END), SUM(CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity END * m.unit_cost)"
        " FROM inventory_movements m WHERE m.warehouse_id = 'gw1' AND m.doc_date <= " +
        as_of + " GROUP BY 1, 2";
    figures.push_back(reports_interleaved(
        "on-hand of one warehouse", "<= 2x floor", rounds,
        [&] { call("GET", "/api/stock-adjustments", "on_hand_warehouse_id=gw1&as_of=" + as_of); },
        [&] { scalar(on_hand_floor); }));

    // The ageing: every customer's debt by one aggregate over their orders,
    // vouchers and returns, joined to the customers.
    const std::string aging_floor =
        "SELECT c.id, SUM(x.a) FROM customers c JOIN (SELECT customer_id AS party, total AS a FROM sale_orders"
        " UNION ALL SELECT entity_id, -amount FROM receipts WHERE receipt_type = 'customer'"
        " UNION ALL SELECT entity_id, amount FROM payments WHERE payment_type = 'customer'"
        " UNION ALL SELECT customer_id, -total FROM sale_returns) x ON x.party = c.id GROUP BY c.id";
    figures.push_back(reports_interleaved(
        "ageing of all customers", "< 150 ms", rounds, [&] { call("GET", "/api/reports/customer-aging", ""); },
        [&] { scalar(aging_floor); }));

    // The start page: its receivables are every customer's debt, so its
    // floor is the ageing's one aggregate of them, positive debts summed.
    figures.push_back(reports_interleaved(
        "dashboard", "< 1 s", rounds, [&] { call("GET", "/api/dashboard/stats", ""); },
        [&] { scalar("SELECT SUM(GREATEST(d, 0)) FROM (" + aging_floor + ") x(id, d)"); }));

    // The profit's floor: the window's revenue from its orders and the cost
    // of its lines read by their own stored date.
    const std::string pnl_floor =
        "SELECT (SELECT SUM(revenue) FROM sale_orders WHERE order_date BETWEEN 1700000000 AND 1731536000),"
        " (SELECT SUM(cost_price * quantity) FROM sale_order_items WHERE doc_date BETWEEN 1700000000 AND"
        " 1731536000)";
    figures.push_back(reports_interleaved(
        "profit and loss, one year", "< 0.5 s", rounds, [&] { call("GET", "/api/reports/pnl", year); },
        [&] { scalar(pnl_floor); }));
    // The current month, which the shop fills all day (the generated busy
    // month and every bench's documents dated now): the summary and the
    // profit and loss of it, beside the same floors over its dates.
    {
        const std::int64_t now = std::time(nullptr);
        const std::int64_t month_start =
            scratch.pool()
                .acquire()
                .query_one("SELECT (EXTRACT(EPOCH FROM date_trunc('month', to_timestamp($1::BIGINT + 25200) AT TIME "
                           "ZONE 'UTC')) - 25200)::BIGINT",
                           now)
                .get<std::int64_t>(0);
        const std::string from = std::to_string(month_start), to = std::to_string(now + 86400);
        auto bounded = [&](std::string sql) {
            for (const auto& [was, is] : {std::pair{std::string("1700000000"), from}, {std::string("1731536000"), to}})
                for (auto at = sql.find(was); at != std::string::npos; at = sql.find(was, at + is.size()))
                    sql.replace(at, was.size(), is);
            return sql;
        };
        const std::string this_month = "from_date=" + from + "&to_date=" + to;
        figures.push_back(reports_interleaved(
            "inventory summary, this month", "< 1 s", rounds,
            [&] { call("GET", "/api/reports/inventory", this_month); }, [&] { scalar(bounded(summary_floor)); }));
        figures.push_back(reports_interleaved(
            "profit and loss, this month", "< 0.5 s", rounds, [&] { call("GET", "/api/reports/pnl", this_month); },
            [&] { scalar(bounded(pnl_floor)); }));
    }
    figures.push_back(reports_interleaved(
        "cash book, one year", "", rounds, [&] { call("GET", "/api/reports/cash-book", year); },
        [&] {
            // The route's rows: the year's receipts and payments with their
            // fund and partner names, in date order.
            scalar("SELECT r.id, r.receipt_date AS d, r.receipt_no, r.amount, 0, r.description, a.name,"
                   " COALESCE(c.name, s.name) FROM receipts r LEFT JOIN accounts a ON a.id = r.account_id"
                   " LEFT JOIN customers c ON r.receipt_type = 'customer' AND c.id = r.entity_id"
                   " LEFT JOIN suppliers s ON r.receipt_type = 'supplier' AND s.id = r.entity_id"
                   " WHERE r.receipt_date BETWEEN 1700000000 AND 1731536000 UNION ALL"
                   " SELECT p.id, p.payment_date, p.payment_no, 0, p.amount, p.description, a.name,"
                   " COALESCE(c.name, s.name) FROM payments p LEFT JOIN accounts a ON a.id = p.account_id"
                   " LEFT JOIN customers c ON p.payment_type = 'customer' AND c.id = p.entity_id"
                   " LEFT JOIN suppliers s ON p.payment_type = 'supplier' AND s.id = p.entity_id"
                   " WHERE p.payment_date BETWEEN 1700000000 AND 1731536000 ORDER BY d");
        }));

    // The close of one month, beside the inventory floor: the close values
    // the whole ledger at the month's end. Its reopening, untimed before
    // each close, has every round close the same open month.
    const std::string month = R"({"year":2023,"month":12})";
    auto close_month = [&] { call("POST", "/api/period-locks/lock", "", month); };
    auto reopen_month = [&] { call("POST", "/api/period-locks/unlock", "", month); };
    auto close_round = [&] {
        close_month();
        reopen_month();
    };
    figures.push_back(reports_interleaved(
        "close of one month, moving average", "", rounds, close_month, [&] { scalar(inventory_floor); }, reopen_month));
    scratch.pool().acquire().exec(
        "INSERT INTO app_config (key, value, updated_at) VALUES ('cost_method', 'monthly', 0) ON CONFLICT (key) DO "
        "UPDATE SET value = 'monthly'");
    figures.push_back(reports_interleaved(
        "close of one month, monthly average", "< 10 s", rounds, close_month, [&] { scalar(inventory_floor); },
        reopen_month));
    reopen_month();
    if (only.empty()) {
        // The close both ways. Its re-costing goes on from the month's set:
        // the stock rows of the month's sold pairs equal a replay of each
        // from its first movement, row by row. Its snapshot and stock rows
        // equal those of a close that finds no month set at all and reads
        // every movement from the first.
        const auto dump = [&](const std::string& sql) {
            std::string out;
            for (const auto& r : scratch.pool().acquire().query(sql)) out += r.get<std::string>(0) + "\n";
            return out;
        };
        const std::string pairs_sql =
            "SELECT DISTINCT soi.product_id, COALESCE(soi.warehouse_id, so.warehouse_id) FROM sale_orders so JOIN"
            " sale_order_items soi ON soi.sale_order_id = so.id JOIN products p ON p.id = soi.product_id AND NOT"
            " p.track_lot_serial WHERE so.order_date >= 1701363600 AND so.order_date < 1704042000 AND"
            " COALESCE(soi.lot_serial, '') = ''";
        const std::string stock_sql =
            "SELECT i.product_id || ' ' || i.warehouse_id || ' ' || i.quantity::TEXT || ' ' ||"
            " i.avg_cost::TEXT FROM inventory i JOIN (" +
            pairs_sql +
            ") k(p, w) ON k.p = i.product_id AND k.w = i.warehouse_id WHERE"
            " COALESCE(i.lot_serial, '') = '' ORDER BY 1";
        const std::string snapshot_sql =
            "SELECT product_id || ' ' || warehouse_id || ' ' || COALESCE(lot_serial, '') || ' ' || quantity::TEXT ||"
            " ' ' || avg_cost::TEXT FROM period_inventory_snapshot WHERE period_year = 2023 AND period_month = 12"
            " ORDER BY 1";
        scratch.pool().acquire().exec("UPDATE app_config SET value = 'monthly' WHERE key = 'cost_method'");
        call("POST", "/api/period-locks/lock", "", month);
        const std::string stock = dump(stock_sql), snapshot = dump(snapshot_sql);
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& r : scratch.pool().acquire().query(pairs_sql))
            pairs.emplace_back(r.get<std::string>(0), r.get<std::string>(1));
        std::string replayed;
        {
            auto tx = scratch.pool().begin();
            cost_replay::recompute_lotless_costs(tx, pairs);
            for (const auto& r : tx.query(stock_sql)) replayed += r.get<std::string>(0) + "\n";
            tx.rollback();
        }
        std::printf("close both ways, stock rows of %zu sold pairs re-costed from the month's set and from the first"
                    " movement: %s\n",
                    pairs.size(), stock == replayed ? "identical" : "DIFFERS");
        call("POST", "/api/period-locks/unlock", "", month);
        scratch.pool().acquire().exec_script("DELETE FROM stock_checkpoints; DELETE FROM stock_checkpoint_months");
        call("POST", "/api/period-locks/lock", "", month);
        const bool same = dump(stock_sql) == stock && dump(snapshot_sql) == snapshot;
        std::printf("close both ways, snapshot (%zu bytes) and stock rows from the month sets and from no set: %s\n",
                    snapshot.size(), same ? "identical" : "DIFFERS");
        std::fflush(stdout);
        call("POST", "/api/period-locks/unlock", "", month);
        scratch.pool().acquire().exec("UPDATE app_config SET value = 'moving' WHERE key = 'cost_method'");
        if (stock != replayed || !same) std::exit(1);
    }
    scratch.pool().acquire().exec("UPDATE app_config SET value = 'moving' WHERE key = 'cost_method'");

    // The summary right after a month is closed and reopened: the sets the
    // two took are being made again meanwhile, and the summary waits for
    // the one it needs instead of replaying the year itself.
    figures.push_back(reports_interleaved(
        "inventory summary right after a close and a reopening", "< 1 s", rounds,
        [&] { call("GET", "/api/reports/inventory", year); }, [&] { scalar(summary_floor); }, close_round));

    // The same under the monthly average: its reopening drops the later
    // sets (the month's closing costs anchored them), so the summary after
    // it is the first read to need them again.
    figures.push_back(reports_interleaved(
        "inventory summary right after a close and a reopening, monthly average", "< 1 s", rounds,
        [&] { call("GET", "/api/reports/inventory", year); }, [&] { scalar(summary_floor); },
        [&] {
            scratch.pool().acquire().exec("UPDATE app_config SET value = 'monthly' WHERE key = 'cost_method'");
            close_round();
        }));
    scratch.pool().acquire().exec("UPDATE app_config SET value = 'moving' WHERE key = 'cost_method'");

    // The value right after the ledger's last month is closed and reopened,
    // as a shop does it: the close leaves that month's set, the reopening
    // makes it again, and the value's set after it is made from there.
    const std::string last_month = R"({"year":2025,"month":11})";
    figures.push_back(reports_interleaved(
        "inventory value right after a close and a reopening of the last month", "< 1 s", rounds,
        [&] { call("GET", "/api/reports/inventory-value", ""); }, [&] { scalar(inventory_floor); },
        [&] {
            call("POST", "/api/period-locks/lock", "", last_month);
            call("POST", "/api/period-locks/unlock", "", last_month);
        }));

    // The year's summary right after the ledger's last month is closed and
    // reopened: the summary's own sets are made again from that month.
    figures.push_back(reports_interleaved(
        "inventory summary right after a close and a reopening of the last month", "< 1 s", rounds,
        [&] { call("GET", "/api/reports/inventory", year); }, [&] { scalar(summary_floor); },
        [&] {
            call("POST", "/api/period-locks/lock", "", last_month);
            call("POST", "/api/period-locks/unlock", "", last_month);
        }));

    // A purchase dated in the ledger's first month (every later cost of its
    // product and warehouse moves), then the inventory value.
    scratch.pool().acquire().exec_script(
        "INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('gsb1', 'NCC-BENCH', 'Nhà cung cấp',"
        " 1, 1) ON CONFLICT DO NOTHING");
    int purchase_no = 0;
    figures.push_back(reports_interleaved(
        "back-dated purchase + inventory value", "< 1.5 s", rounds,
        [&] {
            const std::string product = "gp" + std::to_string(1 + (purchase_no++ * 37) % size.products);
            call("POST", "/api/purchases", "",
                 R"({"order_date":1700100000,"supplier_id":"gsb1","warehouse_id":"gw1","items":[{"product_id":")" +
                     product + R"(","unit":"Cái","quantity":3,"unit_price":9000,"vat_pct":0}]})");
            call("GET", "/api/reports/inventory-value", "");
        },
        [&] { scalar(inventory_floor); }));

    // Every sale and purchase line carries its order's date, so the cost of
    // the lines of a window read by their own date is the cost read through
    // their orders, to the last dong of every window the figures ask.
    if (only.empty()) {
        const auto one = [&](const std::string& sql) {
            return scratch.pool().acquire().query_one(sql).get<std::string>(0);
        };
        const std::string drifted = one(
            "SELECT (SELECT count(*) FROM sale_order_items i LEFT JOIN sale_orders o ON o.id = i.sale_order_id WHERE"
            " i.doc_date IS DISTINCT FROM o.order_date) + (SELECT count(*) FROM purchase_order_items i LEFT JOIN"
            " purchase_orders o ON o.id = i.purchase_order_id WHERE i.doc_date IS DISTINCT FROM o.order_date)"
            " || ''");
        bool same = drifted == "0";
        for (const auto& [from, to] : {std::pair{std::string("1700000000"), std::string("1731536000")},
                                       {std::string("0"), std::string("9223372036854775807")}}) {
            const std::string cost = "round(COALESCE(SUM(i.cost_price * i.quantity), 0)::NUMERIC, 2)::TEXT";
            same = same &&
                   one("SELECT " + cost + " FROM sale_order_items i WHERE i.doc_date BETWEEN " + from + " AND " + to) ==
                       one("SELECT " + cost +
                           " FROM sale_order_items i JOIN sale_orders so ON so.id = i.sale_order_id WHERE"
                           " so.order_date BETWEEN " +
                           from + " AND " + to);
        }
        std::printf("lines by their stored date and by their order's date (%s lines drifted): %s\n", drifted.c_str(),
                    same ? "identical" : "DIFFERS");
        std::fflush(stdout);
        if (!same) std::exit(1);
    }

    // The answers read from the month checkpoints are the answers of the
    // whole ledger, byte for byte: each report read with its sets in place,
    // then with every set gone (the first read of each makes them again).
    // The on-hand sets hold no cost, so both scopes give the same answers.
    if (only.empty()) {
        struct Probe {
            const char* what;
            const char* path;
            std::string query;
        };
        const Probe probes[] = {
            {"inventory value, whole range", "/api/reports/inventory-value", ""},
            {"inventory value, one year", "/api/reports/inventory-value", year},
            {"inventory value, one warehouse", "/api/reports/inventory-value", year + "&warehouse_id=gw2"},
            {"inventory summary, one year", "/api/reports/inventory", year},
            {"inventory summary, second half", "/api/reports/inventory", "from_date=1715000000&to_date=1731536000"},
            {"on-hand of one warehouse", "/api/stock-adjustments", "on_hand_warehouse_id=gw1&as_of=" + as_of},
            {"on-hand of one warehouse, mid-month", "/api/stock-adjustments",
             "on_hand_warehouse_id=gw3&as_of=1715000000"},
        };
        for (const char* scope : {"warehouse", "company"}) {
            scratch.pool().acquire().exec(
                "INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', $1, 0) ON CONFLICT (key) DO "
                "UPDATE SET value = $1",
                std::string(scope));
            for (const auto& p : probes) {
                (void)answer("GET", p.path, p.query);  // makes the sets
                const std::string from_sets = answer("GET", p.path, p.query);
                scratch.pool().acquire().exec_script(
                    "DELETE FROM stock_checkpoints; DELETE FROM stock_checkpoint_months");
                auto tx = scratch.pool().begin();
                const std::string whole = [&] {
                    // With no set stored and the ledger key held by this
                    // transaction, the report replays every movement.
                    tx.exec("SELECT pg_advisory_xact_lock_shared(hashtextextended('inv-ledger', 7432))");
                    return answer("GET", p.path, p.query);
                }();
                tx.commit();
                std::printf("answer from checkpoints, %s, %s scope: %s\n", p.what, scope,
                            from_sets == whole ? "identical" : "DIFFERS");
                std::fflush(stdout);
                if (from_sets != whole) std::exit(1);
            }
        }
        scratch.pool().acquire().exec("UPDATE app_config SET value = 'warehouse' WHERE key = 'cost_scope'");
    }

    if (explain) {
        const char* plans[] = {
            "EXPLAIN (ANALYZE, BUFFERS) SELECT doc_date FROM inventory_movements WHERE product_id = 'gp1' AND "
            "warehouse_id = 'gw1' AND COALESCE(lot_serial, '') = '' ORDER BY ",
        };
        for (const char* p : plans)
            for (const auto& r :
                 scratch.pool().acquire().query(std::string(p) + db::stored_movement_order_sql("inventory_movements")))
                std::printf("%s\n", r.get<std::string>(0).c_str());
        // The monthly-average close's re-costing read: every sold product's
        // lot-less rows, product after product, in one statement (per
        // warehouse: key after key, as the costing index holds them).
        const auto eff = db::effective_movement_sql("m");
        for (const char* keys : {"m.product_id, ", "m.product_id, m.warehouse_id, "}) {
            const std::string recost =
                "EXPLAIN (ANALYZE, BUFFERS) SELECT m.product_id, m.warehouse_id, " + eff.direction + ", " +
                eff.quantity +
                ", m.unit_cost, COALESCE(m.ref_type, ''), m.doc_date FROM inventory_movements m WHERE "
                "m.product_id = ANY(ARRAY(SELECT id FROM products)) AND COALESCE(m.lot_serial, '') = '' ORDER BY " +
                keys + db::stored_movement_order_sql("m");
            for (const auto& r : scratch.pool().acquire().query(recost))
                std::printf("%s\n", r.get<std::string>(0).c_str());
        }
    }

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("movements %lld, rounds %d (medians, route and floor interleaved), load average %.2f %.2f %.2f\n",
                static_cast<long long>(size.movements), rounds, load[0], load[1], load[2]);
    std::printf("| figure | route | route p95 | route slowest | floor | ratio | goal |\n"
                "|---|---|---|---|---|---|---|\n");
    for (const auto& f : figures)
        if (f.route > 0)
            std::printf("| %s | %.3f s | %.3f s | %.3f s | %.3f s | %.2fx | %s |\n", f.name.c_str(), f.route,
                        f.route_p95, f.route_slowest, f.floor, f.route / f.floor, f.goal.c_str());
    if (keep) {
        const fs::path hold = scratch.folder().data() / "keep";
        {
            std::FILE* f = std::fopen(hold.c_str(), "w");
            if (f) std::fclose(f);
        }
        std::printf("cluster kept running in %s until %s is removed\n", scratch.folder().data().c_str(), hold.c_str());
        std::fflush(stdout);
        while (fs::exists(hold)) sleep(1);
    }
    return 0;
}
