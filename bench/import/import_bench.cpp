// POST /api/products/import of a 10,000-row product sheet (groups and extra
// units included) through the router with its layers, on a generated shop,
// beside its dry run and beside one bulk INSERT of the same rows into a
// scratch table (the floor: the least any import of these rows can cost; the
// database layer offers no COPY, and a single unnest INSERT of 10,000 rows is
// the same one round trip). Goal: the import under 10 s.
//
//   bench_import [rounds=3]   (dry runs and floor: rounds each; the real run: once)
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../data/shop_data.hpp"
#include "../support/round_timing.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"

using namespace mervane;

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    logging::init(*logging::Filter::parse("mervane_desktop=warn"), false);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    bench_data::ShopSize shop;

    bench::ScratchShop scratch({.name = "import"});
    scratch.set_up([&](db::Tx& tx) { bench_data::generate_shop_data(tx, shop); });

    // 10,000 new products over 40 groups (20 of them new) and 6 base units,
    // each with two extra units; every 4th row names no code.
    std::string rows;
    std::vector<std::string> f_code, f_name, f_unit, f_group, f_units, f_price;
    for (int i = 0; i < 10000; ++i) {
        const std::string code = i % 4 == 0 ? "" : fmt::format(R"("code":"IMP{:06}",)", i);
        rows += fmt::format(R"({}{{{}"name":"Hàng nhập {}","unit":"ĐV{}","group":"Nhóm nhập {}",)"
                            R"("units":"Thùng=24=250.000; Lốc=6","default_price":"{}.000","min_stock":5,)"
                            R"("track_lot_serial":"{}"}})",
                            i ? "," : "", code, i, i % 6, i % 40, 10 + i % 90, i % 3 == 0 ? "có" : "không");
        f_code.push_back(fmt::format("IMP{:06}", i));
        f_name.push_back(fmt::format("Hàng nhập {}", i));
        f_unit.push_back(fmt::format("ĐV{}", i % 6));
        f_group.push_back(fmt::format("Nhóm nhập {}", i % 40));
        f_units.push_back("Thùng=24=250.000; Lốc=6");
        f_price.push_back(fmt::format("{}.000", 10 + i % 90));
    }

    scratch.open_router();
    auto import = [&](bool dry) {
        // A fresh token per request: a slow round must not outlive one.
        scratch.renew_token();
        const std::string body =
            scratch.expect_ok("POST", "/api/products/import",
                              fmt::format(R"({{"create_missing_groups":true,"dry_run":{},"rows":[{}]}})", dry, rows));
        if (body.find("\"failed\":0") == std::string::npos) {
            bench::end_failed_run(fmt::format("import answered 200: {:.300}", body));
        }
    };
    auto floor = [&] {
        auto tx = scratch.pool().begin();
        tx.exec("CREATE TEMP TABLE import_floor (code TEXT, name TEXT, unit TEXT, grp TEXT, units TEXT, price TEXT)"
                " ON COMMIT DROP");
        tx.exec("INSERT INTO import_floor SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::text[],"
                " $5::text[], $6::text[])",
                f_code, f_name, f_unit, f_group, f_units, f_price);
        tx.commit();
    };
    // Whole imports are long: one warm-up each instead of the usual ten.
    auto timed = [rounds](const std::function<void()>& f) {
        f();
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            f();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        return bench::spread_of(std::move(ms));
    };
    // The dry runs first: the real run is timed once, since it leaves the
    // rows behind (removing 10,000 products again costs more than adding them).
    const auto dry = timed([&] { import(true); });
    const auto t0 = std::chrono::steady_clock::now();
    import(false);
    const double real_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const bench::Spread real{real_ms, real_ms};
    const auto copy = timed([&] { floor(); });
    std::printf("%-34s %10s %10s\n", "10,000 product rows", "p50", "p95");
    std::printf("%-34s %8.0fms %8.0fms\n", "import (real run)", real.p50, real.p95);
    std::printf("%-34s %8.0fms %8.0fms\n", "import (dry run)", dry.p50, dry.p95);
    std::printf("%-34s %8.0fms %8.0fms\n", "bulk INSERT into scratch (floor)", copy.p50, copy.p95);
    std::printf("real / floor p50: %.1f x; goal: import < 10 s\n", real.p50 / copy.p50);
    return 0;
}
