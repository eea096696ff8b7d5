#pragma once
// A 20-line sale paid in full, through the shop's router with its
// permission and audit layers, as the counter writes it: for a bench that
// times saves while something else runs on the same shop (the backup). Its
// rows (a cash account, stock on hand of the products sold with their
// opening movements) are written once per shop, so a kept shop is reused as
// it is.
#include <string>

#include <fmt/format.h>

#include "scratch_shop.hpp"

namespace mervane::bench {

class PaidSales {
public:
    static constexpr int kLines = 20;

    // The seller the sales are written by: open the shop's router as them.
    static BenchUser seller() { return {.id = "bench-seller", .username = "seller", .role = "owner"}; }

    // `shop`: its router open; `customers` and `warehouses`: the generated
    // shop's counts; `day`: a date after every movement of the shop, the
    // sales' date.
    PaidSales(ScratchShop& shop, std::int64_t customers, std::int64_t warehouses, std::int64_t day)
        : shop_(shop), customers_(customers), day_(day) {
        auto tx = shop_.pool().begin();
        tx.exec("INSERT INTO accounts (id, code, name, type, created_at, updated_at)"
                " VALUES ('gbs1', 'TKBS01', 'Quỹ tiền mặt bán thử', 'cash', 1, 1) ON CONFLICT DO NOTHING");
        bench_data::stock_on_hand(tx, {.stock = "gbsi", .movement = "gbsm"}, kLines * 2, warehouses);
        tx.commit();
    }

    // One sale; rounds alternate the two halves of the products.
    void sell(int round) {
        std::string items;
        const int base = (round & 1) * kLines;
        for (int i = 1; i <= kLines; ++i) {
            if (!items.empty()) items += ',';
            items += fmt::format(R"({{"product_id":"gp{}","unit":"Cái","quantity":1,"unit_price":10000}})", base + i);
        }
        shop_.expect_ok("POST", "/api/sales",
                        fmt::format(R"({{"order_date":{},"customer_id":"gc{}","warehouse_id":"gw1","items":[{}],)"
                                    R"("paid":{},"payment_account_id":"gbs1"}})",
                                    day_, 1 + (round + 1000) % customers_, items, 10000 * kLines));
    }

private:
    ScratchShop& shop_;
    std::int64_t customers_, day_;
};

}  // namespace mervane::bench
