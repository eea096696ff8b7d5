// The order as read for the view and the printed page: what its returns took
// off and the customer's debt now, read together with the order itself.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/sale_fixture.hpp"

namespace mervane::handlers::sales_api::test {
namespace {

double num(const boost::json::value& v, std::string_view key) { return v.at(key).to_number<double>(); }

TEST(SalePrintRead, ReturnsAndTheCustomersDebtComeWithTheOrder) {
    SaleShop shop("sale_print_read");
    shop.stock("p1", "twh", 10);
    shop.stock("p2", "twh", 10);
    shop.exec("UPDATE customers SET sales_employee_id = 'clerk' WHERE id = 'kh1'");
    // 2 × 610,000 + 1 × 125,000, paid in full at the counter.
    const auto id = shop.sell(fmt::format(
        R"({{"order_date":{},"customer_id":"kh1","employee_id":"clerk2","warehouse_id":"twh","paid":1345000,"payment_account_id":"tacc","items":[)"
        R"({{"product_id":"p1","unit":"cai","quantity":2,"unit_price":610000}},)"
        R"({{"product_id":"p2","unit":"cai","quantity":1,"unit_price":125000,"vat_pct":0}}]}})",
        kSaleDay));
    auto read = [&](const std::string& who) {
        auto r = shop.as(who, "GET", "/api/sales/" + id);
        EXPECT_EQ(r.status, 200) << r.body;
        return parse(r).at("data");
    };
    auto d = read("own");
    EXPECT_EQ(num(d, "returned_total"), 0);
    EXPECT_EQ(num(d, "returned_revenue"), 0);
    EXPECT_EQ(num(d, "current_debt"), 0);

    auto r = shop.owner("POST", "/api/sale-returns",
                        fmt::format(R"({{"return_date":{},"sale_order_id":"{}","warehouse_id":"twh","items":[)"
                                    R"({{"product_id":"p2","unit":"cai","quantity":1,"unit_price":125000}}]}})",
                                    kSaleDay + 3600, id));
    ASSERT_EQ(r.status, 200) << r.body;
    d = read("own");
    EXPECT_EQ(num(d, "subtotal"), 1'345'000);
    EXPECT_EQ(num(d, "total"), 1'220'000);
    EXPECT_EQ(num(d, "paid"), 1'345'000);
    EXPECT_EQ(num(d, "remaining"), 0);
    EXPECT_EQ(num(d, "returned_total"), 125'000);
    EXPECT_EQ(num(d, "returned_revenue"), 125'000);
    // The order's stored figures plus what the returns took add up to the order as sold.
    EXPECT_EQ(num(d, "revenue") + num(d, "returned_revenue"), num(d, "subtotal") - num(d, "discount_total"));
    EXPECT_EQ(num(d, "total") + num(d, "returned_total"), 1'345'000);
    // The paid excess is the customer's credit: the same figure as the debt report's.
    EXPECT_EQ(num(d, "current_debt"), -125'000);
    auto report = parse(shop.owner("GET", "/api/reports/customer-debt?entity_id=kh1")).at("data").as_array();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(num(report[0], "closing_balance"), num(d, "current_debt"));

    // The clerk who sold it sees the order but not the debt of a customer
    // another clerk is in charge of; the clerk in charge sees it.
    const auto seller = read("clerk2");
    EXPECT_EQ(num(seller, "returned_total"), 125'000);
    EXPECT_FALSE(seller.as_object().contains("current_debt"));
    shop.exec("UPDATE sale_orders SET employee_id = 'clerk'");
    EXPECT_EQ(num(read("clerk"), "current_debt"), -125'000);
}

}  // namespace
}  // namespace mervane::handlers::sales_api::test
