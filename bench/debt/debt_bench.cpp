// The current debt of one customer who has 10,000 documents (orders,
// receipts, payments, returns, deposit applications, nettings) in a generated
// shop whose other customers hold 20,000 more, read the way every caller
// reads it: one statement through customer_debt_query on a loaned
// connection. Goal: below 50 ms. Prints the debt, the median and the slowest
// round.
//
//   bench_debt [rounds=50] [documents=10000] [others=20000] [--explain]
//
// --explain also prints the server's plan of the statement with its timings.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../data/shop_data.hpp"
#include "../support/scratch_shop.hpp"
#include "engines/debt/debt_reads.hpp"
#include "engines/debt/debt_sql.hpp"
#include "platform/db/pool.hpp"

namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const int rounds = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : 50;
    bench_data::DebtDocuments docs;
    if (argc > 2 && argv[2][0] != '-') docs.one_customer = std::max(1LL, std::atoll(argv[2]));
    if (argc > 3 && argv[3][0] != '-') docs.others = std::max(0LL, std::atoll(argv[3]));
    bench_data::ShopSize shop;
    shop.movements = 100'000;  // the ledger plays no part in a debt
    shop.document_lines = 50'000;
    docs.customers = shop.customers;

    bench::ScratchShop scratch({.name = "debt"});

    auto t_gen = Clock::now();
    scratch.set_up(
        [&](db::Tx& tx) {
            bench_data::generate_shop_data(tx, shop);
            bench_data::generate_debt_documents(tx, docs);
        },
        "");
    std::printf("generated %lld documents of customer gc1 and %lld of %lld others in %.1f s\n",
                static_cast<long long>(docs.one_customer), static_cast<long long>(docs.others),
                static_cast<long long>(docs.customers - 1), chr::duration<double>(Clock::now() - t_gen).count());

    auto conn = scratch.pool().acquire();
    double debt = 0;
    for (int i = 0; i < 5; ++i) debt = debt::current_customer_debt(conn, "gc1");  // warm the caches
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        debt = debt::current_customer_debt(conn, "gc1");
        ms.push_back(chr::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("debt of gc1: %.0f\n", debt);
    if (std::string(argv[argc - 1]) == "--explain")
        for (auto row : conn.query("EXPLAIN (ANALYZE, BUFFERS) " + debt::customer_debt_query(), "gc1"))
            std::printf("%s\n", row.get<std::string>(0).c_str());
    std::printf("current_customer_debt: median %.2f ms, slowest %.2f ms over %d rounds (goal < 50 ms)\n",
                ms[ms.size() / 2], ms.back(), rounds);
    return 0;
}
