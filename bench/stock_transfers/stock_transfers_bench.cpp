// POST /api/stock-transfers of a 200-line transfer (200 products from one
// warehouse to another), through the router with its permission and audit
// layers, on the generated shop with 1,000,000 stock movements, against
// cost_replay::recompute_stock_costs of the same 400 keys alone in the same
// run: the rebuild from the ledger that the save must do is the floor.
// Goal: the route's median at most 2 times the floor's.
//
//   bench_stock_transfers [rounds=20] [movements=1000000]
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "../data/shop_data.hpp"
#include "../support/cluster_stop.hpp"
#include "../support/round_timing.hpp"
#include "auth/tokens.hpp"
#include "migrations/run_migrations.hpp"
#include "people/audit/audit_layer.hpp"
#include "people/permissions/permission_layer.hpp"
#include "app/router.hpp"
#include "platform/db/pool.hpp"
#include "platform/pg/embedded_db.hpp"
#include "stock/cost_replay/stock_recompute.hpp"
#include "tests/support/session_token.hpp"

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

constexpr int kTransferLines = 200;

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string data_dir = bench_data::take_data_arg(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const bench_data::ShopSize shop =
        bench_data::scaled_shop(argc > 2 ? std::max<std::int64_t>(1000, std::atoll(argv[2])) : 1'000'000);

    const bench_data::KeptShop kept(data_dir, "transfers");
    pg::StartOptions options;
    options.migrate = migrations::run_migrations;
    options.hold_lock_after_failure = false;
    auto db = pg::start_embedded_database(
        kept.data(), [](int, std::string) {}, options);
    const mervane::bench::StopsCluster stops_db(db);
    std::vector<std::string> products;
    for (int i = 1; i <= kTransferLines; ++i) products.push_back("gp" + std::to_string(i));
    kept.generate_once(*db.pool, shop);
    if (kept.needs_set_up("transfers")) {
        auto tx = db.pool->begin();
        // Enough stock in both warehouses that every round passes the check.
        tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                " ref_type, ref_id, created_at)"
                " SELECT 'gtm' || p || '-' || w, 'gp' || p, 'gw' || w, 'in', 1e9, 8000, 'opening', 'gtm' || p, 1"
                " FROM generate_series(1, $1::BIGINT) p, generate_series(1, 2) w",
                std::int64_t{kTransferLines});
        cost_replay::rebuild_inventory_from_movements(tx, products);
        tx.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, created_at)"
                " VALUES ('bench-owner', 'owner', '$argon2id$bench', 'Chủ', 'owner', 1) ON CONFLICT DO NOTHING");
        tx.commit();
        db.pool->acquire().exec_script("ANALYZE");
        kept.mark_set_up("transfers");
    }
    {
        auto c = db.pool->acquire();
        std::printf(
            "shop: %lld movements\n",
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM inventory_movements").get<std::int64_t>(0)));
    }

    auto key = std::make_shared<std::vector<unsigned char>>(32);
    RAND_bytes(key->data(), 32);
    std::shared_ptr<const std::vector<unsigned char>> k = key;
    http::LayerSlots layers;
    layers.permission = permissions::permission_layer(app::AppState{db.pool, k});
    layers.audit = audit::audit_layer(app::AppState{db.pool, k});
    auto svc = app::build_router(app::AppState{db.pool, k}, app::all_handlers(), std::move(layers));
    const std::string token = test::session_token(*db.pool, *k, "bench-owner", "owner", "owner");
    // After every movement on the moved products (other benches' rows on a
    // kept shop included): a transfer dated before them would be back-dated
    // and re-cost every later movement of its keys.
    const std::int64_t transfer_date =
        bench_data::after_movements_of_products(*db.pool, shop, std::int64_t{kTransferLines});

    // Rounds alternate the direction, so the stock of both sides stays put.
    auto route = [&](int round) {
        const bool forth = (round & 1) == 0;
        std::string items;
        for (const auto& p : products) {
            if (!items.empty()) items += ',';
            items += fmt::format(R"({{"product_id":"{}","unit":"Cái","quantity":1}})", p);
        }
        http::Request req;
        req.method = "POST";
        req.target = req.path = "/api/stock-transfers";
        req.headers = {{"content-type", "application/json"}, {"authorization", "Bearer " + token}};
        req.remote_addr = "127.0.0.1";
        req.body_limit = svc->body_limit_for(req.method, req.path);
        req.body = fmt::format(R"({{"transfer_date":{},"from_warehouse_id":"{}","to_warehouse_id":"{}","items":[{}]}})",
                               transfer_date, forth ? "gw1" : "gw2", forth ? "gw2" : "gw1", items);
        auto r = svc->handle(req);
        if (r.status != 200) {
            std::fprintf(stderr, "POST /api/stock-transfers answered %d: %s\n", r.status, r.body.c_str());
            std::exit(1);
        }
    };
    std::unordered_set<stock_checks::LotKey> keys;
    for (const auto& p : products)
        for (const char* w : {"gw1", "gw2"}) keys.insert({p, w, ""});
    auto floor = [&](int) {
        auto tx = db.pool->begin();
        cost_replay::recompute_stock_costs(tx, keys);
        tx.commit();
    };

    // Side by side: one round of each in turn, so both see the same ledger.
    for (int i = 0; i < 3; ++i) {
        route(i);
        floor(i);
    }
    std::vector<double> route_ms, floor_ms;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        route(r + 1);
        auto t1 = Clock::now();
        floor(r);
        auto t2 = Clock::now();
        route_ms.push_back(chr::duration<double, std::milli>(t1 - t0).count());
        floor_ms.push_back(chr::duration<double, std::milli>(t2 - t1).count());
    }
    const bench::Spread a = bench::spread_of(route_ms), b = bench::spread_of(floor_ms);
    std::printf("%-44s %10s %10s\n", "", "p50", "p95");
    std::printf("%-44s %8.2fms %8.2fms\n", "POST /api/stock-transfers (200 lines)", a.p50, a.p95);
    std::printf("%-44s %8.2fms %8.2fms\n", "recompute_stock_costs of the same 400 keys", b.p50, b.p95);
    std::printf("%-44s %9.2fx %9.2fx\n", "ratio", a.p50 / b.p50, a.p95 / b.p95);
    std::printf("goal: route <= 2 x the rebuild alone\n");
    db.stop();
    kept.finish();
    return 0;
}
