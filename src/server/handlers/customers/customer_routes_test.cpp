// The customer routes through the whole router.
#include <gtest/gtest.h>

#include <future>

#include "auth/tokens.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/master_fixture.hpp"
#include "tests/support/partner_documents.hpp"

namespace mervane::handlers::customers {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

std::string customer_codes(const http::Response& r) {
    const auto v = parse(r);
    std::string out;
    for (const auto& c : v.at("data").as_array()) out += (out.empty() ? "" : ",") + std::string(c.at("code").as_string());
    return out;
}

void add_customers(MasterShop& s) {
    s.exec("INSERT INTO customer_groups (id, code, name, created_at) VALUES ('g1', 'NKH100', 'Sỉ', 0);"
           " INSERT INTO customers (id, code, name, phone, customer_group_id, sales_employee_id, credit_limit, is_active,"
           " created_at, updated_at) VALUES"
           " ('k1', 'KH000001', 'Công ty Bình Minh', '0901', 'g1', 'clerk1', 500, TRUE, 1, 1),"
           " ('k2', 'KH000002', 'Anh Tư', '0912', NULL, NULL, 100, TRUE, 2, 2),"
           " ('k3', 'KH000003', 'Chị Ba', NULL, 'g1', 'clerk1', 900, TRUE, 3, 3),"
           " ('k4', 'KH000004', 'Cũ', NULL, NULL, NULL, 0, FALSE, 4, 4)");
}

// Follows one customer whose credit terms are NULL through a read, a list and an update, then asks
// for an id that does not exist.
TEST(CustomerRoutes, RecordReadsNullCreditTermsAsZero) {
    MasterShop s("cust_record");
    // Both credit columns are written as explicit NULLs. The opening balance of 250 is wholly
    // unpaid and there are no orders, so the expected current_debt is 250 as well.
    s.exec("INSERT INTO customers (id, code, name, credit_limit, credit_days, opening_balance, opening_remaining,"
           " created_at, updated_at) VALUES ('k', 'KH1', 'Khách', NULL, NULL, 250, 250, 7, 8)");
    // The body is compared as raw text, so key order and number form count too: credit_days must
    // come out as 0 and credit_limit as 0.0.
    const std::string record =
        R"({"address":null,"code":"KH1","created_at":7,"credit_days":0,"credit_limit":0.0,"current_debt":250.0,)"
        R"("customer_group_id":null,"customer_group_name":null,"email":null,"id":"k","is_active":true,"name":"Khách",)"
        R"("no_credit":false,"note":null,"opening_balance":250.0,"opening_balance_date":null,"opening_remaining":250.0,)"
        R"("overdue_amount":0.0,"overdue_days":0,"overdue_orders":0,"phone":null,"sales_employee_code":null,)"
        R"("sales_employee_id":null,"sales_employee_name":null,"tax_code":null,"updated_at":8})";
    auto one = s.owner("GET", "/api/customers/k");
    EXPECT_EQ(one.status, 200) << one.body;
    EXPECT_EQ(one.body, "{\"data\":" + record + "}");
    // Only the status is checked here: the list must also cope with a row whose credit terms are
    // NULL.
    auto list = s.owner("GET", "/api/customers");
    EXPECT_EQ(list.status, 200) << list.body;
    // The body names the phone alone, yet the row is expected to hold zeros afterwards: an update
    // writes the NULL terms back as 0, which the query below reads as 0/0.
    auto u = s.owner("PUT", "/api/customers/k", R"({"phone":"0909"})");
    EXPECT_EQ(u.status, 200) << u.body;
    EXPECT_EQ(s.text("SELECT credit_limit::TEXT || '/' || credit_days::TEXT FROM customers WHERE id = 'k'"), "0/0");
    EXPECT_EQ(s.owner("GET", "/api/customers/zz").body, error_body("Không tìm thấy khách hàng"));
}

}  // namespace
}  // namespace mervane::handlers::customers
