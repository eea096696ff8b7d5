#pragma once
// A 20-line sale paid in full, through the router with its permission and
// audit layers, as the counter writes it: for a bench that times saves while
// something else runs on the same shop (the backup). Its rows (a cash
// account, stock on hand of the products sold with their opening movements)
// are written once per shop, so a kept shop is reused as it is.
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "auth/tokens.hpp"
#include "people/audit/audit_layer.hpp"
#include "people/permissions/permission_layer.hpp"
#include "app/router.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/session_token.hpp"

namespace mervane::bench {

class PaidSales {
public:
    static constexpr int kLines = 20;

    // `customers` and `warehouses`: the generated shop's counts; `day`: a
    // date after every movement of the shop, the sales' date.
    PaidSales(std::shared_ptr<db::Pool> pool, std::int64_t customers, std::int64_t warehouses, std::int64_t day)
        : customers_(customers), day_(day) {
        {
            auto tx = pool->begin();
            tx.exec("INSERT INTO accounts (id, code, name, type, created_at, updated_at)"
                    " VALUES ('gbs1', 'TKBS01', 'Quỹ tiền mặt bán thử', 'cash', 1, 1) ON CONFLICT DO NOTHING");
            tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                    " ref_type, ref_id, created_at)"
                    " SELECT 'gbsm' || p || '-' || w, 'gp' || p, 'gw' || w, 'in', 1e9, 8000, 'opening', 'gbsm' || p, 1"
                    " FROM generate_series(1, $1::BIGINT) p, generate_series(1, $2::BIGINT) w ON CONFLICT DO NOTHING",
                    std::int64_t{kLines * 2}, warehouses);
            tx.exec("INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost)"
                    " SELECT 'gbsi' || p || '-' || w, 'gp' || p, 'gw' || w, 1e9, 8000"
                    " FROM generate_series(1, $1::BIGINT) p, generate_series(1, $2::BIGINT) w"
                    " ON CONFLICT (product_id, warehouse_id, COALESCE(lot_serial, '')) DO UPDATE SET quantity = 1e9",
                    std::int64_t{kLines * 2}, warehouses);
            tx.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, created_at)"
                    " VALUES ('bench-seller', 'seller', '$argon2id$bench', 'Chủ', 'owner', 1) ON CONFLICT DO NOTHING");
            tx.commit();
        }
        auto key = std::make_shared<std::vector<unsigned char>>(32);
        RAND_bytes(key->data(), 32);
        std::shared_ptr<const std::vector<unsigned char>> k = key;
        http::LayerSlots layers;
        layers.permission = permissions::permission_layer(app::AppState{pool, k});
        layers.audit = audit::audit_layer(app::AppState{pool, k});
        svc_ = app::build_router(app::AppState{pool, k}, app::all_handlers(), std::move(layers));
        token_ = test::session_token(*pool, *k, "bench-seller", "seller", "owner");
    }

    // One sale; rounds alternate the two halves of the products.
    void sell(int round) {
        std::string items;
        const int base = (round & 1) * kLines;
        for (int i = 1; i <= kLines; ++i) {
            if (!items.empty()) items += ',';
            items += fmt::format(R"({{"product_id":"gp{}","unit":"Cái","quantity":1,"unit_price":10000}})", base + i);
        }
        http::Request req;
        req.method = "POST";
        req.target = req.path = "/api/sales";
        req.headers = {{"content-type", "application/json"}, {"authorization", "Bearer " + token_}};
        req.remote_addr = "127.0.0.1";
        req.body_limit = svc_->body_limit_for(req.method, req.path);
        req.body = fmt::format(R"({{"order_date":{},"customer_id":"gc{}","warehouse_id":"gw1","items":[{}],)"
                               R"("paid":{},"payment_account_id":"gbs1"}})",
                               day_, 1 + (round + 1000) % customers_, items, 10000 * kLines);
        auto r = svc_->handle(req);
        if (r.status != 200) {
            std::fprintf(stderr, "POST /api/sales answered %d: %s\n", r.status, r.body.c_str());
            std::exit(1);
        }
    }

private:
    std::int64_t customers_, day_;
    std::unique_ptr<http::Service> svc_;
    std::string token_;
};

}  // namespace mervane::bench
