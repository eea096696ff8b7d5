// GET /api/products with a search and a page of 100 on a shop of 100,000
// products (a quarter with two unit lines each) and 1,000,000 movements,
// through the whole router with its permission and audit layers, against the
// same three statements (count, page, unit lines by = ANY($1)) run bare on a
// pooled connection in the same run, rounds interleaved. Prints p50/p95 of
// both and the ratio of the p95s. Goal: p95 at most twice the bare statements'.
//
//   bench_products [rounds=200] [search="thử số 12"]
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../data/shop_data.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/db/pool.hpp"

namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

// Times the product search two ways and compares the p95s. The search text becomes a
// percent-encoded target for the router and a bound ILIKE pattern for the bare statements, so both
// look for the same products. After a warm-up, main runs the two in turn in each round, collects
// one figure per side, and hands both lists to percentile. This condition serves the count and the
// page alike: both need products under the alias p and the pattern as $1.
constexpr const char* kSearch =
    "(unaccent(p.name) ILIKE unaccent($1) OR unaccent(p.code) ILIKE unaccent($1)) AND p.is_active = TRUE";

// Works byte by byte, so a Vietnamese letter of several UTF-8 bytes becomes several %XX groups.
// The unsigned char matters: a signed byte above 127 would give a negative index into kHex. A
// space (0x20) gives digits 2 and 0, hence "%20".
std::string percent_encode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Takes its own copy, so sorting leaves the caller's list in round order. The index is p times the
// size, cut to a whole number and capped at the last element: 200 values at 0.50 give index 100.
// The list must not be empty, which main's minimum of one round ensures.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // atoi turns text that is no number into 0, which the lower bound raises to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::string search = argc > 2 ? argv[2] : "thử số 12";

    bench::ScratchShop scratch({.name = "products"});

    auto t_gen = Clock::now();
    scratch.set_up([](db::Tx& tx) {
        bench_data::ShopSize shop;
        shop.products = 100'000;
        shop.movements = 1'000'000;
        bench_data::generate_shop_data(tx, shop);
        // Steps from 4 to 100,000 by 4, so 25,000 products get two lines each, 50,000 rows with
        // ids such as gu4-1 and gu4-2.
        tx.exec("INSERT INTO product_units (id, product_id, unit_name, conversion_factor, unit_price, is_base)"
                " SELECT 'gu' || i || '-' || u.n, 'gp' || i, u.name, u.factor, 0, FALSE"
                " FROM generate_series(4, $1::BIGINT, 4) i,"
                " (VALUES (1, 'Thùng', 24.0), (2, 'Lốc', 6.0)) AS u(n, name, factor)",
                shop.products);
    });
    // The counts in this text are literals: change them together with the shop sizes set above.
    std::printf("generated 100000 products, 1000000 movements in %.1f s\n",
                chr::duration<double>(Clock::now() - t_gen).count());

    scratch.open_router({.user = {.id = "bench-owner", .username = "chu", .role = "owner"}});
    // The limit here must stay equal to the bare page's LIMIT of 100, or the two sides no longer
    // fetch the same page.
    const std::string target = "/api/products?search=" + percent_encode(search) + "&limit=100";

    auto routed = [&] { return scratch.expect_ok("GET", target).size(); };
    const std::string pattern = "%" + search + "%";
    auto bare = [&] {
        // Taken inside the lambda, so the wait for a pooled connection counts in the bare time.
        auto c = scratch.pool().acquire();
        auto total = c.query_one(std::string("SELECT COUNT(*) FROM products p WHERE ") + kSearch, pattern);
        auto rows = c.query(
            std::string("SELECT p.id, p.code, p.name, p.unit, p.default_price, p.color, p.product_group_id,"
                        " p.cost_method, p.note, p.track_lot_serial, p.has_expiry, p.min_stock, p.image_filename,"
                        " p.is_active, p.created_at, p.updated_at, pg.name AS product_group_name FROM products p"
                        " LEFT JOIN product_groups pg ON p.product_group_id = pg.id WHERE ") +
                kSearch + " ORDER BY p.code LIMIT $2 OFFSET $3",
            pattern, std::int64_t{100}, std::int64_t{0});
        std::vector<std::string> ids;
        // Column 0 is p.id; the ids go as one array to the next statement, so one query fetches
        // the unit lines of the whole page.
        for (const auto& r : rows) ids.push_back(r.get<std::string>(0));
        auto units =
            c.query("SELECT id, product_id, unit_name, conversion_factor, unit_price, is_base FROM product_units"
                    " WHERE product_id = ANY($1) ORDER BY conversion_factor",
                    ids);
        return total.get<std::int64_t>(0) + static_cast<std::int64_t>(ids.size());
    };

    std::size_t body = 0;
    for (int i = 0; i < 5; ++i) {  // warm the caches and the pool
        body = routed();
        bare();
    }
    std::vector<double> route_ms, bare_ms;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        routed();
        // One reading both ends the routed time and starts the bare one.
        auto t1 = Clock::now();
        bare();
        auto t2 = Clock::now();
        route_ms.push_back(chr::duration<double, std::milli>(t1 - t0).count());
        bare_ms.push_back(chr::duration<double, std::milli>(t2 - t1).count());
    }
    const double rp50 = percentile(route_ms, 0.50), rp95 = percentile(route_ms, 0.95);
    const double bp50 = percentile(bare_ms, 0.50), bp95 = percentile(bare_ms, 0.95);
    std::printf("GET %s (%zu bytes), %d rounds\n", target.c_str(), body, rounds);
    std::printf("through the router: p50 %.2f ms, p95 %.2f ms\n", rp50, rp95);
    std::printf("bare statements:    p50 %.2f ms, p95 %.2f ms\n", bp50, bp95);
    std::printf("ratio of p95: %.2f (goal <= 2.00)\n", rp95 / bp95);
    return 0;
}
