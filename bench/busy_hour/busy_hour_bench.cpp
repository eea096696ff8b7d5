// The busy hour on the shared scaled shop (bench_data::scaled_shop, with its
// busy current month): N sellers (10 unless given) each saving 5-line sales
// one after the other, paid at the counter into one cash fund and on credit
// in turns, while the owner reads the reports of the month round and round
// (dashboard, inventory summary, ageing, profit and loss); beside it, in the
// same run, its floor: one seller alone saving the same sales. The two are
// interleaved round by round (in turns first) so that both meet the same
// load. Every save goes through the router with its permission and audit
// layers, as its seller's own session.
//
// Goals: the sellers' sale p95 at most 2x the one seller's, and no save over
// 1 s, with the owner's reports beside them; every report under 1 s beside
// them, the first summary after the month sets went among them.
//
//   bench_busy_hour [rounds=5] [movements=1000000] [sellers=10] [--data=DIR]
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../data/shop_data.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"

using namespace mervane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSaleLines = 5;
constexpr int kSalesPerSellerAndRound = 10;

struct Timings {
    std::vector<double> all, paid, credit;  // milliseconds

    void add(bool is_paid, double ms) {
        all.push_back(ms);
        (is_paid ? paid : credit).push_back(ms);
    }
    void append(const Timings& o) {
        all.insert(all.end(), o.all.begin(), o.all.end());
        paid.insert(paid.end(), o.paid.begin(), o.paid.end());
        credit.insert(credit.end(), o.credit.begin(), o.credit.end());
    }
};

struct Figures {
    double p50 = 0, p95 = 0, max = 0;
    std::size_t n = 0;
};

Figures figures_of(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back(), ms.size()};
}

// One request as the listener hands it over, as the given session.
http::Response send_as(bench::ScratchShop& shop, const std::string& token, const std::string& method,
                       const std::string& target, std::string body = {}) {
    http::Request req;
    req.method = method;
    req.target = target;
    const auto q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = target.substr(q + 1);
    req.headers = {{"authorization", "Bearer " + token}};
    if (!body.empty()) req.headers.push_back({"content-type", "application/json"});
    req.remote_addr = "127.0.0.1";
    req.body_limit = shop.router().body_limit_for(req.method, req.path);
    req.body = std::move(body);
    return shop.router().handle(req);
}

struct Shop {
    bench::ScratchShop& scratch;
    std::int64_t products, customers;
    std::vector<std::string> seller_tokens;
    std::string owner_token;
    std::int64_t month_start = 0;
    std::shared_ptr<db::Pool> sampler;
    std::size_t busy_rounds = 0;  // rounds with the owner's reports so far
};

// Sale k of a seller: five products spread over the catalogue (sellers meet
// on the same products now and then, as a shop's counters do), a customer
// spread over the shop's, every other one paid in full into the one fund.
void sell(Shop& shop, int seller, int k, Timings& out) {
    const bool paid = (k + seller) % 2 == 0;
    std::string items;
    const std::int64_t h = static_cast<std::int64_t>(seller) * 7919 + static_cast<std::int64_t>(k) * 104729;
    for (int j = 0; j < kSaleLines; ++j) {
        if (!items.empty()) items += ',';
        items += fmt::format(R"({{"product_id":"gp{}","unit":"Cái","quantity":1,"unit_price":10000}})",
                             1 + (h + j * 389) % shop.products);
    }
    const std::int64_t customer = 1 + (h / 7) % shop.customers;
    std::string body = fmt::format(R"({{"order_date":{},"customer_id":"gc{}","warehouse_id":"gw1","items":[{}])",
                                   std::time(nullptr), customer, items);
    body += paid ? fmt::format(R"(,"paid":{},"payment_account_id":"gbh1"}})", 10000 * kSaleLines) : "}";
    const auto t0 = Clock::now();
    auto r = send_as(shop.scratch, shop.seller_tokens[static_cast<std::size_t>(seller)], "POST", "/api/sales",
                     std::move(body));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (r.status != 200) bench::ScratchShop::fail("POST /api/sales", r);
    out.add(paid, ms);
}

// The owner's reports of the month, one after the other until `stop`; the
// time of each read per report.
struct ReportTimes {
    std::vector<std::vector<double>> ms;
};

const char* const kReportNames[] = {"dashboard", "inventory summary, this month", "ageing of all customers",
                                    "profit and loss, this month"};

// A round is over in seconds: each starts with the next report, so that
// every report is read beside the sellers in some round.
void read_reports(Shop& shop, const std::atomic<bool>& stop, ReportTimes& out, std::size_t first) {
    const std::string month = fmt::format("from_date={}&to_date={}", shop.month_start, std::time(nullptr) + 86400);
    const std::string targets[] = {"/api/dashboard/stats", "/api/reports/inventory?" + month,
                                   "/api/reports/customer-aging", "/api/reports/pnl?" + month};
    out.ms.resize(std::size(targets));
    for (std::size_t n = first; !stop; ++n) {
        const std::size_t i = n % std::size(targets);
        const auto t0 = Clock::now();
        auto r = send_as(shop.scratch, shop.owner_token, "GET", targets[i]);
        if (r.status != 200) bench::ScratchShop::fail("GET " + targets[i], r);
        out.ms[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
}

// What the waiting statements of the shop wait on, sampled every 20 ms on a
// connection of its own (not one of the program's): the statement, the lock
// it waits for and the statement it waits behind, counted per sample. A
// wait of N samples lasted about N x 20 ms.
struct WaitSamples {
    std::mutex m;
    std::map<std::string, std::int64_t> counts;
    std::int64_t samples = 0;
    std::set<std::string> long_waits;  // statements (pid and start) printed as long waits
};

void sample_waits(db::Pool& own, const std::atomic<bool>& stop, WaitSamples& out) {
    auto c = own.acquire();
    while (!stop) {
        // A statement by its name (the comment the program ends it with) when
        // it has one, and the first statement that holds it up.
        auto rows = c.query(
            "WITH s AS (SELECT pid, COALESCE(substring(query FROM '/\\* ([A-Za-z0-9_.#]+) \\*/'),"
            " left(regexp_replace(query, '\\s+', ' ', 'g'), 70)) AS what FROM pg_stat_activity)"
            " SELECT a.wait_event || ' ' || COALESCE(l.locktype, '') || ': ' || s.what || COALESCE(' behind ' ||"
            " (SELECT b.what FROM s b WHERE b.pid = (pg_blocking_pids(a.pid))[1] LIMIT 1), '')"
            ", a.pid || ' ' || a.query_start::TEXT, EXTRACT(EPOCH FROM now() - a.query_start)::FLOAT8,"
            " (SELECT b.pid || ' ' || b.state || ' ' || b.query_start::TEXT || ' ' || b.xact_start::TEXT || ' ' ||"
            " left(b.query, 300) FROM pg_stat_activity b WHERE b.pid = (pg_blocking_pids(a.pid))[1] LIMIT 1)"
            " FROM pg_stat_activity a JOIN s ON s.pid = a.pid"
            " LEFT JOIN pg_locks l ON l.pid = a.pid AND NOT l.granted"
            " WHERE a.wait_event_type = 'Lock' AND a.pid <> pg_backend_pid()");
        {
            std::lock_guard lock(out.m);
            ++out.samples;
            for (auto r : rows) {
                ++out.counts[r.get<std::string>(0)];
                // A wait past a second is printed once as it goes on, with
                // what holds it up: a run that a failed save ends keeps it.
                if (r.get<double>(2) > 1.0 && out.long_waits.insert(r.get<std::string>(1)).second) {
                    std::printf("long wait (%.1f s so far): %s; held by %s\n", r.get<double>(2),
                                r.get<std::string>(0).c_str(), r.is_null(3) ? "?" : r.get<std::string>(3).c_str());
                    std::fflush(stdout);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// One round of `sellers` sellers, each saving its sales one after the
// other; with `reports`, the owner reads beside them until they are done.
Timings busy_round(Shop& shop, int sellers, int round, bool reports, ReportTimes* report_times,
                   WaitSamples* waits = nullptr) {
    std::vector<Timings> per(static_cast<std::size_t>(sellers));
    std::atomic<bool> stop{false};
    std::thread owner, sampler;
    if (reports)
        owner = std::thread([&, first = shop.busy_rounds++] { read_reports(shop, stop, *report_times, first); });
    if (waits) sampler = std::thread([&] { sample_waits(*shop.sampler, stop, *waits); });
    std::vector<std::thread> threads;
    for (int s = 0; s < sellers; ++s)
        threads.emplace_back([&, s] {
            for (int k = 0; k < kSalesPerSellerAndRound; ++k)
                sell(shop, s, round * kSalesPerSellerAndRound + k, per[static_cast<std::size_t>(s)]);
        });
    for (auto& t : threads) t.join();
    stop = true;
    if (owner.joinable()) owner.join();
    if (sampler.joinable()) sampler.join();
    Timings all;
    for (const auto& t : per) all.append(t);
    return all;
}

// The summary of this month once no month set is left (a month just
// begun, a back-dated change, a restore), read while the sellers save back
// to back: the first call makes the set it needs beside them, the ten after
// it read that set. The sellers are in full swing before the first call.
struct FirstSummary {
    double first_ms = 0;
    std::vector<double> next_ms;
    std::int64_t sets_made = 0;
    Timings saves;
};

FirstSummary summary_with_sets_gone(Shop& shop, int sellers, int round, WaitSamples& waits) {
    shop.scratch.pool().acquire().exec_script("DELETE FROM stock_checkpoints; DELETE FROM stock_checkpoint_months");
    std::vector<Timings> per(static_cast<std::size_t>(sellers));
    std::atomic<bool> stop{false};
    std::thread sampler([&] { sample_waits(*shop.sampler, stop, waits); });
    std::vector<std::thread> threads;
    for (int s = 0; s < sellers; ++s)
        threads.emplace_back([&, s] {
            for (int k = 0; !stop; ++k) sell(shop, s, round * 100'000 + k, per[static_cast<std::size_t>(s)]);
        });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string target =
        fmt::format("/api/reports/inventory?from_date={}&to_date={}", shop.month_start, std::time(nullptr) + 86400);
    FirstSummary out;
    for (int call = 0; call < 11; ++call) {
        const auto t0 = Clock::now();
        auto r = send_as(shop.scratch, shop.owner_token, "GET", target);
        if (r.status != 200) bench::ScratchShop::fail("GET " + target, r);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (call == 0)
            out.first_ms = ms;
        else
            out.next_ms.push_back(ms);
    }
    stop = true;
    for (auto& t : threads) t.join();
    sampler.join();
    for (const auto& t : per) out.saves.append(t);
    out.sets_made =
        shop.scratch.pool().acquire().query_one("SELECT COUNT(*) FROM stock_checkpoint_months").get<std::int64_t>(0);
    return out;
}

void print_row(const char* name, const Figures& f) {
    std::printf("| %s | %.1f ms | %.1f ms | %.1f ms | %zu |\n", name, f.p50, f.p95, f.max, f.n);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string data_dir = bench_data::take_data_arg(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bench_data::ShopSize size =
        bench_data::scaled_shop(argc > 2 ? std::max<std::int64_t>(1000, std::atoll(argv[2])) : 1'000'000);
    const int sellers = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 10) : 10;

    bench::ScratchShop scratch({.name = "busy_hour", .data_dir = data_dir});
    if (const auto t0 = Clock::now(); scratch.generate_once(size)) {
        std::printf("generated %lld movements in %.1f s\n", static_cast<long long>(size.movements),
                    std::chrono::duration<double>(Clock::now() - t0).count());
        std::fflush(stdout);
    }
    // The counter's fund and stock on hand of every product in the sales'
    // warehouse, so that no sale is refused for want of stock.
    scratch.set_up([&](db::Tx& tx) {
        tx.exec("INSERT INTO accounts (id, code, name, type, created_at, updated_at)"
                " VALUES ('gbh1', 'TKBH01', 'Quỹ tiền mặt quầy', 'cash', 1, 1) ON CONFLICT DO NOTHING");
        bench_data::stock_on_hand(tx, {.stock = "gbhi", .movement = "gbhm"}, size.products, 1);
    });
    scratch.open_router({.user = {.id = "g-owner", .username = "g-owner", .role = "owner"}});
    Shop shop{scratch, size.products, size.customers, {}, {}, 0, {}, 0};
    {
        db::PoolOptions one;
        one.min_connections = 1;
        one.max_connections = 1;
        shop.sampler = db::Pool::open(scratch.cluster().settings, one);
    }
    for (int s = 1; s <= 10; ++s) {
        const std::string id = "g-seller" + std::to_string(s);
        scratch.pool().acquire().exec(
            "INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
            " VALUES ($1, $1, '$argon2id$bench', 'Người bán', 'owner', TRUE, 1) ON CONFLICT DO NOTHING",
            id);
        shop.seller_tokens.push_back(scratch.token_for({.id = id, .username = id, .role = "owner"}));
    }
    shop.owner_token = scratch.renew_token();
    shop.month_start =
        scratch.pool()
            .acquire()
            .query_one("SELECT (EXTRACT(EPOCH FROM date_trunc('month', to_timestamp($1::BIGINT + 25200) AT TIME ZONE "
                       "'UTC')) - 25200)::BIGINT",
                       static_cast<std::int64_t>(std::time(nullptr)))
            .get<std::int64_t>(0);
    const auto this_month =
        scratch.pool()
            .acquire()
            .query_one("SELECT COUNT(*) FROM inventory_movements WHERE doc_date >= $1", shop.month_start)
            .get<std::int64_t>(0);
    std::printf("movements this month: %lld\n", static_cast<long long>(this_month));
    std::fflush(stdout);

    // A round each to warm the caches and plans, then the rounds timed, the
    // floor and the busy hour in turns first.
    int round_no = 0;
    ReportTimes warm_reports;
    (void)busy_round(shop, 1, round_no++, false, nullptr);
    (void)busy_round(shop, sellers, round_no++, true, &warm_reports);
    // The first summary with no set left, while they save.
    WaitSamples gone_waits;
    const FirstSummary gone = summary_with_sets_gone(shop, sellers, round_no++, gone_waits);
    Timings floor, busy;
    ReportTimes report_times;
    WaitSamples waits;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            floor.append(busy_round(shop, 1, round_no++, false, nullptr));
            busy.append(busy_round(shop, sellers, round_no++, true, &report_times, &waits));
        } else {
            busy.append(busy_round(shop, sellers, round_no++, true, &report_times, &waits));
            floor.append(busy_round(shop, 1, round_no++, false, nullptr));
        }
        std::printf("round %d done\n", r + 1);
        std::fflush(stdout);
    }

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("movements %lld, %d sellers, %d rounds of %d sales per seller, load average %.2f %.2f %.2f\n",
                static_cast<long long>(size.movements), sellers, rounds, kSalesPerSellerAndRound, load[0], load[1],
                load[2]);
    std::printf("| figure | p50 | p95 | max | saves |\n|---|---|---|---|---|\n");
    print_row("one seller alone, all sales (floor)", figures_of(floor.all));
    print_row("one seller alone, paid", figures_of(floor.paid));
    print_row("one seller alone, credit", figures_of(floor.credit));
    print_row("sellers beside the reports, all sales", figures_of(busy.all));
    print_row("sellers beside the reports, paid", figures_of(busy.paid));
    print_row("sellers beside the reports, credit", figures_of(busy.credit));
    for (std::size_t i = 0; i < report_times.ms.size(); ++i)
        print_row((std::string("owner beside the sellers: ") + kReportNames[i]).c_str(),
                  figures_of(report_times.ms[i]));
    print_row("sets gone, beside the sellers: inventory summary, first call", figures_of({gone.first_ms}));
    print_row("sets gone, beside the sellers: inventory summary, the next 10 calls", figures_of(gone.next_ms));
    print_row("sets gone, the sellers' saves meanwhile", figures_of(gone.saves.all));
    std::printf("month sets made beside the sellers: %lld\n", static_cast<long long>(gone.sets_made));
    // The saves beside the summaries with the sets gone count for the slowest: no save waits past it.
    const Figures f = figures_of(floor.all), b = figures_of(busy.all), g = figures_of(gone.saves.all);
    std::printf("sale p95 %.2fx the one seller's (goal <= 2x), slowest save %.0f ms (goal <= 1000 ms)\n", b.p95 / f.p95,
                std::max({b.max, f.max, g.max}));
    // The waits of the busy rounds and of the calls with the sets gone, the longest first.
    for (auto* const w : {&waits, &gone_waits}) {
        std::vector<std::pair<std::int64_t, std::string>> by_count;
        for (const auto& [what, n] : w->counts) by_count.emplace_back(n, what);
        std::sort(by_count.rbegin(), by_count.rend());
        std::printf("lock waits of %s (%lld samples, 20 ms apart; a statement per sample):\n",
                    w == &waits ? "the busy rounds" : "the calls with the sets gone",
                    static_cast<long long>(w->samples));
        for (std::size_t i = 0; i < std::min<std::size_t>(12, by_count.size()); ++i)
            std::printf("  %6lld  %s\n", static_cast<long long>(by_count[i].first), by_count[i].second.c_str());
    }
    return 0;
}
