// The day closes while a document write waits for its locks. The daily-lock
// check that let the write start was taken on the pool, before the locks; it
// is taken again on the write's own transaction, so a write that was queued
// across the close is refused as if it had come after it, and nothing moves.
#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include "auth/tokens.hpp"
#include "documents/partner_locks/partner_locks.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/return_fixture.hpp"

namespace mervane::documents {
namespace {

using handlers::purchases_api::test::kSaleDay;
using mervane::test::error_body;

const std::string kCreateRefused =
    "Ngày 10/03/2025 đã khoá sổ lúc 17:00 — không tạo được chứng từ mới cho ngày này. Liên hệ admin.";
const std::string kEditRefused =
    "Ngày 10/03/2025 đã khoá sổ lúc 17:00 — phiếu này không sửa/xoá được. Vào Hệ thống › Khoá ca / ngày → Yêu cầu "
    "mở khoá cho phiếu này, đợi admin duyệt.";

struct QueuedCase {
    std::string name;
    std::string method;
    std::string target;  // "{id}" stands for the document made first by `made`
    std::string made;    // POST body written before the close (empty: none)
    std::string body;
    bool party_key;  // the held write holds the customer's money key, else the stock key
    std::string text;
};

TEST(DailyCloseQueue, AWriteQueuedAcrossTheDaysCloseIsRefusedOnItsOwnTransaction) {
    const std::int64_t day = kSaleDay - 12 * 3600;  // 10/03/2025 00:00 at UTC+7
    const std::string receipt =
        fmt::format(R"({{"receipt_date":{},"entity_id":"kh1","account_id":"tacc","amount":80}})", kSaleDay);
    const std::string disposal = fmt::format(
        R"({{"warehouse_id":"twh","disposal_date":{},"reason":"Hỏng","items":[{{"product_id":"p1","quantity":1}}]}})",
        kSaleDay);
    const std::string opening = R"({"product_id":"p1","warehouse_id":"twh","unit_cost":200,"quantity":3})";
    const std::vector<QueuedCase> cases = {
        {"receipt_create", "POST", "/api/receipts", "", receipt, true, kCreateRefused},
        {"receipt_edit", "PUT", "/api/receipts/{id}", receipt,
         fmt::format(R"({{"receipt_date":{},"entity_id":"kh1","account_id":"tacc","amount":90}})", kSaleDay), true,
         kEditRefused},
        {"receipt_delete", "DELETE", "/api/receipts/{id}", receipt, "", true, kEditRefused},
        {"disposal_create", "POST", "/api/stock-disposals", "", disposal, false, kCreateRefused},
        {"disposal_delete", "DELETE", "/api/stock-disposals/{id}", disposal, "", false, kEditRefused},
        // An opening entry is refused in the edit's words, as before the wait:
        // the lock knows no document table for it, and then advises an unlock request.
        {"opening_entry", "POST", "/api/opening-stocks", "", opening, false, kEditRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        returns::test::ReturnShop shop("daily_queue_" + c.name);
        shop.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
                  " SELECT 'sales', f, true, true, true, true, 0 FROM unnest(ARRAY['fin.receipts', 'ops.disposals', "
                  "'reports.all_sales',"
                  " 'master.opening_stocks']) AS f ON CONFLICT DO NOTHING");
        shop.stock("p1", "twh", 10, 1000);
        mervane::auth::set_fixed_now(day + 16 * 3600);
        std::string target = c.target;
        if (!c.made.empty()) {
            const std::string path = target.substr(0, target.find("/{id}"));
            auto made = shop.as("clerk", "POST", path, c.made);
            ASSERT_EQ(made.status, 200) << made.body;
            target = path + "/" + mervane::test::str(mervane::test::parse(made).at("data"), "id");
        }
        shop.setting("ap_dung_khoa_theo_ngay", "true");
        shop.setting("gio_khoa_so_theo_ngay", "17:00");
        const std::string books = shop.books();
        auto written = [&] {
            return shop.text("SELECT concat_ws('/', (SELECT string_agg(amount::text, ',' ORDER BY id) FROM receipts),"
                             " (SELECT COUNT(*) FROM stock_disposals), (SELECT COUNT(*) FROM opening_stocks))");
        };
        const std::string documents = written();
        auto first = shop.api.pool->begin();
        if (c.party_key)
            partner_locks::lock_customer_money(first, "kh1");
        else
            stock_locks::lock_inventory_keys(first, {core::StockKey{"p1", "twh"}});
        auto queued = std::async(std::launch::async, [&] { return shop.as("clerk", c.method, target, c.body); });
        mervane::test::wait_until_someone_waits(*shop.api.pool);
        mervane::auth::set_fixed_now(day + 17 * 3600 + 1);
        first.commit();
        auto r = queued.get();
        mervane::auth::set_fixed_now(std::nullopt);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.body, error_body(c.text));
        EXPECT_EQ(shop.books(), books);
        EXPECT_EQ(written(), documents);
    }
}

}  // namespace
}  // namespace mervane::documents
