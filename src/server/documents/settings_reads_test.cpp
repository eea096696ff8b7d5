// A document write reads the shop's settings once, at its start, and hands
// the record down to every rule it applies (daily lock, credit, accounts,
// cost): a rule that read app_config again on its own would cost every save
// one more statement and could decide on a different setting than the rest
// of the same write.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "auth/tokens.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "tests/support/return_fixture.hpp"

namespace mervane::documents {
namespace {

using handlers::sales_api::test::kSaleDay;
using returns::test::return_line;
using returns::test::sale_return_body;

struct SaveCase {
    std::string name;
    std::string path;
    std::string body;
};

std::string twenty_line_paid_sale() {
    std::string items;
    for (int i = 1; i <= 20; ++i)
        items +=
            fmt::format(R"({}{{"product_id":"p{}","unit":"cai","quantity":1,"unit_price":1000}})", i > 1 ? "," : "", i);
    return fmt::format(
        R"({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","items":[{}],"paid":20000,"payment_account_id":"tacc"}})",
        kSaleDay, items);
}

TEST(DocumentSettingsReads, ASaveReadsTheShopSettingsOnce) {
    const std::vector<SaveCase> cases = {
        {"sale", "/api/sales", twenty_line_paid_sale()},
        {"purchase", "/api/purchases",
         handlers::purchases_api::test::purchase_body(4, 700, R"(,"paid":2800,"payment_account_id":"tacc")")},
        {"sale_return", "/api/sale-returns", sale_return_body("so1", return_line("p1", 2, 100))},
        {"receipt", "/api/receipts",
         fmt::format(R"({{"receipt_date":{},"entity_id":"kh1","account_id":"tacc","amount":80}})", kSaleDay)},
        {"disposal", "/api/stock-disposals",
         fmt::format(
             R"({{"warehouse_id":"twh","disposal_date":{},"reason":"Hỏng","items":[{{"product_id":"p1","quantity":1}}]}})",
             kSaleDay)},
        {"opening_entry", "/api/opening-stocks",
         R"({"product_id":"p2","warehouse_id":"twh","unit_cost":200,"quantity":3})"},
    };
    // With the daily lock off (as shipped) and on before the day's cut-off:
    // the lock's checks take the same record as the rest of the write.
    for (const bool daily_lock : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (daily_lock ? " daily lock on" : " daily lock off"));
            returns::test::ReturnShop shop(fmt::format("settings_reads_{}_{}", c.name, daily_lock));
            for (int i = 3; i <= 20; ++i) shop.add_product(fmt::format("p{}", i), "cai");
            for (int i = 1; i <= 20; ++i) shop.stock(fmt::format("p{}", i), "twh", 10, 600);
            shop.sale_order("so1", {{.quantity = 5, .price = 100}}, 500);
            shop.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
                      " SELECT 'sales', f, true, true, true, true, 0 FROM unnest(ARRAY['ops.sales', 'ops.purchases',"
                      " 'ops.sale_returns', 'fin.receipts', 'ops.disposals', 'reports.all_sales',"
                      " 'master.opening_stocks']) AS f ON CONFLICT DO NOTHING");
            if (daily_lock) {
                shop.setting("ap_dung_khoa_theo_ngay", "true");
                shop.setting("gio_khoa_so_theo_ngay", "23:59");
                mervane::auth::set_fixed_now(kSaleDay);
            }
            const auto before = shop_settings::settings_reads_on_this_thread();
            auto r = shop.as(daily_lock ? "clerk" : "own", "POST", c.path, c.body);
            const auto after = shop_settings::settings_reads_on_this_thread();
            mervane::auth::set_fixed_now(std::nullopt);
            ASSERT_EQ(r.status, 200) << r.body;
            EXPECT_EQ(after.records - before.records, 1u);
        }
    }
}

}  // namespace
}  // namespace mervane::documents
