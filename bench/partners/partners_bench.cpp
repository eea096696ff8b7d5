// GET /api/customers (a page of 100, each row with its live debt) and
// GET /api/accounts (every account with its balance) through the router with
// its permission and audit layers, against the same statements run bare on a
// pooled connection in the same run, on a generated shop with 30,000 debt
// documents whose vouchers are spread over 50 accounts. Goal: the routes' p95
// at most 1.5 times the bare statements'.
//
//   bench_partners [rounds=100]
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../data/shop_data.hpp"
#include "../support/round_timing.hpp"
#include "../support/scratch_shop.hpp"
#include "masters/accounts/queries.hpp"
#include "masters/partners/partner_routes.hpp"
#include "platform/core/list_query.hpp"
#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"

namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

// Each round takes no round number here.
bench::Spread measure(int rounds, const std::function<void()>& f) {
    return bench::measure_rounds(rounds, [&f](int) { f(); });
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // Request tracing built but filtered out, as in production.
    logging::init(*logging::Filter::parse("mervane_desktop=warn"), false);
    const int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 100;
    bench_data::ShopSize shop;
    shop.movements = 100'000;  // the ledger plays no part here
    shop.document_lines = 50'000;
    bench_data::DebtDocuments docs;
    docs.customers = shop.customers;

    bench::ScratchShop scratch({.name = "partners"});
    scratch.set_up([&](db::Tx& tx) {
        bench_data::generate_shop_data(tx, shop);
        bench_data::generate_debt_documents(tx, docs);
        tx.exec("INSERT INTO accounts (id, code, name, type, created_at, updated_at) SELECT 'gba' || i, 'TK' ||"
                " lpad(i::text, 6, '0'), 'Quỹ thử ' || i, CASE WHEN i % 5 = 0 THEN 'bank' ELSE 'cash' END, 1, 1"
                " FROM generate_series(1, 50) i");
        tx.exec("UPDATE receipts SET account_id = 'gba' || (1 + abs(hashtext(id)) % 50)");
        tx.exec("UPDATE payments SET account_id = 'gba' || (1 + abs(hashtext(id)) % 50)");
    });
    {
        auto c = scratch.pool().acquire();
        std::printf("shop: %lld customers, %lld accounts, %lld receipts, %lld payments, %lld sale orders\n",
                    static_cast<long long>(c.query_one("SELECT COUNT(*) FROM customers").get<std::int64_t>(0)),
                    static_cast<long long>(c.query_one("SELECT COUNT(*) FROM accounts").get<std::int64_t>(0)),
                    static_cast<long long>(c.query_one("SELECT COUNT(*) FROM receipts").get<std::int64_t>(0)),
                    static_cast<long long>(c.query_one("SELECT COUNT(*) FROM payments").get<std::int64_t>(0)),
                    static_cast<long long>(c.query_one("SELECT COUNT(*) FROM sale_orders").get<std::int64_t>(0)));
    }

    scratch.open_router();
    auto get = [&](const std::string& target) { return scratch.expect_ok("GET", target).size(); };

    // The bare statements: the list's count and page, and the account list.
    const std::string where = "(unaccent(c.name) ILIKE unaccent($1) OR unaccent(c.code) ILIKE unaccent($1) OR "
                              "unaccent(c.phone) ILIKE unaccent($1)) AND c.is_active = TRUE";
    const std::string count_sql = "SELECT COUNT(*) FROM customers c WHERE " + where;
    const std::string page_sql =
        partners::customer_select_sql() + " WHERE " + where + " ORDER BY c.code LIMIT $2 OFFSET $3";
    auto bare_customers = [&] {
        auto c = scratch.pool().acquire();
        c.query_one(count_sql, "%%");
        std::size_t n = 0;
        for (auto r : c.query(page_sql, "%%", std::int64_t{100}, std::int64_t{0})) n += r.get<std::string>(0).size();
        return n;
    };
    auto bare_accounts = [&] {
        auto c = scratch.pool().acquire();
        return handlers::accounts_api::queries::list_accounts(c, core::ActiveListQuery{}).size();
    };

    struct Line {
        const char* name;
        bench::Spread route, bare;
    };
    const Line lines[] = {
        {"GET /api/customers?limit=100", measure(rounds, [&] { get("/api/customers?limit=100"); }),
         measure(rounds, [&] { bare_customers(); })},
        {"GET /api/accounts", measure(rounds, [&] { get("/api/accounts"); }),
         measure(rounds, [&] { bare_accounts(); })},
    };
    std::printf("%-30s %10s %10s %10s %10s %8s %8s\n", "", "route p50", "route p95", "bare p50", "bare p95", "p50 x",
                "p95 x");
    for (const auto& l : lines)
        std::printf("%-30s %8.2fms %8.2fms %8.2fms %8.2fms %8.2f %8.2f\n", l.name, l.route.p50, l.route.p95, l.bare.p50,
                    l.bare.p95, l.route.p50 / l.bare.p50, l.route.p95 / l.bare.p95);
    std::printf("goal: route p95 <= 1.5 x bare p95\n");
    return 0;
}
