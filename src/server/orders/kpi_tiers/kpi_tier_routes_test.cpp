// KPI tiers through the whole router.
#include <gtest/gtest.h>

#include <future>

#include "orders/commissions/commission_rules.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::kpi_tiers_api {
namespace {

using test::error_body;
using test::parse;
using test::StockShop;

// Builds a request body by plain concatenation, so the employee must need no JSON escaping.
// std::to_string writes six decimals, which keeps thresholds such as 1000000.4 distinct, and an
// empty `to` leaves the key out instead of sending null.
std::string tier(const std::string& employee, double revenue, std::int64_t from, std::optional<std::int64_t> to,
                 double pct = 5) {
    return R"({"employee_id":")" + employee + R"(","revenue_from":)" + std::to_string(revenue) + R"(,"pct":)" +
           std::to_string(pct) + R"(,"valid_from":)" + std::to_string(from) +
           (to ? R"(,"valid_to":)" + std::to_string(*to) : std::string()) + "}";
}

// Runs on one shop from start to end: the refusals write nothing, the first accepted tier is what
// the later windows are measured against, and the accepted cases supply the rows that the list and
// delete checks read.
TEST(KpiTierRoutes, CreateChecksAndOverlaps) {
    StockShop s("kpi_create");
    struct Refusal {
        std::string body;
        int status;
        std::string message;
    };
    // The first two rows carry a later fault as well, so they also pin the order of the checks:
    // employee, then threshold, then percentage. A blank employee with threshold -1 must still
    // answer with the employee message.
    const Refusal refusals[] = {
        {tier("   ", -1, 1, std::nullopt), 400, "Phải chọn nhân viên"},
        {tier("clerk", -1, 1, std::nullopt, -1), 400, "Ngưỡng doanh thu không được âm"},
        {tier("clerk", 0, 1, std::nullopt, -1), 400, "Phần trăm hoa hồng không được âm"},
        {tier("clerk", 0, 10, 9), 400, "Ngày kết thúc phải sau hoặc bằng ngày bắt đầu"},
    };
    for (const auto& c : refusals) {
        auto r = s.owner("POST", "/api/kpi-tiers", c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, error_body(c.message)) << c.body;
    }
    // A fractional second cannot be decoded into the integer field, so this is refused with 422
    // before the handler's own 400 checks run.
    EXPECT_EQ(s.owner("POST", "/api/kpi-tiers", R"({"employee_id":"clerk","revenue_from":1,"pct":1,"valid_from":1.5})")
                  .status,
              422);
    const auto unknown = s.owner("POST", "/api/kpi-tiers", tier("nobody", 0, 1, std::nullopt));
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.body, error_body("Nhân viên 'nobody' không tồn tại"));

    // The padded name must be stored as "clerk", which the count below looks up. The window runs
    // from 1'704'128'400 to 1'800'000'000, and the overlap message shows these two instants as
    // 02/01/2024 and 15/01/2027.
    ASSERT_EQ(s.owner("POST", "/api/kpi-tiers", tier(" clerk ", 1000000, 1'704'128'400, 1'800'000'000, 2.5)).status,
              200);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM kpi_tiers WHERE employee_id = 'clerk'"), 1);
    const std::string hit =
        "Thời gian hiệu lực bị CHỒNG với bậc hoa hồng đang có của nhân viên này cùng ngưỡng doanh thu (2.5% từ "
        "02/01/2024 đến 15/01/2027). Hãy sửa ngày kết thúc của bậc cũ hoặc chọn khoảng thời gian khác.";
    struct Case {
        std::string body;
        int status;
    };
    // Both ends of a window are inclusive: starting at 1'800'000'000 clashes, one second later
    // does not, and likewise at the front. Thresholds clash below a difference of 0.5, so
    // 1000000.4 is refused and 1000000.5 accepted. The two refusals come first, while the tier
    // named in `hit` is still the sole one.
    const Case cases[] = {
        {tier("clerk", 1000000.4, 1'800'000'000, std::nullopt), 409},
        {tier("clerk", 999999.6, 0, 1'704'128'400), 409},
        {tier("clerk", 1000000.5, 0, std::nullopt), 200},
        {tier("own", 1000000, 0, std::nullopt), 200},
        {tier("clerk", 1000000, 1'800'000'001, std::nullopt), 200},
        {tier("clerk", 1000000, 0, 1'704'128'399), 200},
    };
    for (const auto& c : cases) {
        auto r = s.owner("POST", "/api/kpi-tiers", c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        if (c.status == 409) {
            EXPECT_EQ(r.body, error_body(hit)) << c.body;
        }
    }
    // An open tier blocks every window that ends after its start.
    auto open_hit = s.owner("POST", "/api/kpi-tiers", tier("clerk", 1000000, 1'900'000'000, std::nullopt));
    EXPECT_EQ(open_hit.status, 409);
    EXPECT_NE(open_hit.body.find("đến không thời hạn"), std::string::npos);

    // One tier from the first create plus the four accepted cases; the refused ones left no row.
    auto list = parse(s.owner("GET", "/api/kpi-tiers")).at("data").as_array();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].at("valid_from"), 1'800'000'001);
    EXPECT_TRUE(list[0].at("valid_to").is_null());
    EXPECT_EQ(list[0].at("employee_name"), "Người clerk");
    // Equal starts: the higher threshold first.
    EXPECT_EQ(list[2].at("revenue_from"), 1000000.5);
    EXPECT_EQ(list[2].at("valid_from"), 0);

    const std::string id = std::string(list[0].at("id").as_string());
    EXPECT_EQ(s.owner("DELETE", "/api/kpi-tiers/" + id).body, R"({"data":{"deleted":true}})");
    auto again = s.owner("DELETE", "/api/kpi-tiers/" + id);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body, error_body("Không tìm thấy bậc hoa hồng"));
}

// Plays the first clerk by hand: a transaction holds the employee's lock with its tier inserted
// but not committed while a real request tries to add an overlapping one.
TEST(KpiTierRoutes, ConcurrentCreatesForOneEmployeeQueue) {
    StockShop s("kpi_race");
    auto holder = s.api.pool->begin();
    holder.advisory_lock(commissions::kpi_employee_lock_key("clerk"));
    holder.exec("INSERT INTO kpi_tiers (id, employee_id, valid_from, valid_to, revenue_from, pct, created_at)"
                " VALUES ('first', 'clerk', 0, NULL, 100, 1, 0)");
    auto second = std::async(std::launch::async,
                             [&] { return s.owner("POST", "/api/kpi-tiers", tier("clerk", 100, 50, std::nullopt)); });
    // The commit must wait until the request is queued on the lock. Committing sooner would let
    // the request find the finished row without ever having raced, and the test would pass even if
    // the handler took no lock.
    test::wait_until_someone_waits(*s.api.pool);
    holder.commit();
    // Once the lock is released the request runs its check, sees the committed open tier from 0
    // and refuses its own from 50.
    EXPECT_EQ(second.get().status, 409);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM kpi_tiers"), 1);
}

}  // namespace
}  // namespace mervane::handlers::kpi_tiers_api
