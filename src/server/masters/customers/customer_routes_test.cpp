// The customer routes through the whole router.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "auth/tokens.hpp"
#include "documents/partner_locks/partner_locks.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/master_fixture.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::handlers::customers_api {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

// Four customers picked so that each filter gives a different answer: k1 and k3 share group g1 and
// the salesperson clerk1, k2 has neither, and k4 is the only inactive one. The credit limits 500,
// 100, 900 and 0 follow neither the code order nor its reverse, so a sort that was ignored shows.
void add_customers(MasterShop& s) {
    s.exec(
        "INSERT INTO customer_groups (id, code, name, created_at) VALUES ('g1', 'NKH100', 'Sỉ', 0);"
        " INSERT INTO customers (id, code, name, phone, customer_group_id, sales_employee_id, credit_limit, is_active,"
        " created_at, updated_at) VALUES"
        " ('k1', 'KH000001', 'Công ty Bình Minh', '0901', 'g1', 'clerk1', 500, TRUE, 1, 1),"
        " ('k2', 'KH000002', 'Anh Tư', '0912', NULL, NULL, 100, TRUE, 2, 2),"
        " ('k3', 'KH000003', 'Chị Ba', NULL, 'g1', 'clerk1', 900, TRUE, 3, 3),"
        " ('k4', 'KH000004', 'Cũ', NULL, NULL, NULL, 0, FALSE, 4, 4)");
}

// Stores NULL in both credit columns and compares the whole answer as text, so a renamed key, a
// changed key order or a number written in another form fails here. The opening remainder of 250
// is the customer's only debt and comes back as current_debt.
TEST(CustomerRoutes, RecordReadsNullCreditTermsAsZero) {
    MasterShop s("cust_record");
    s.exec("INSERT INTO customers (id, code, name, credit_limit, credit_days, opening_balance, opening_remaining,"
           " created_at, updated_at) VALUES ('k', 'KH1', 'Khách', NULL, NULL, 250, 250, 7, 8)");
    const std::string record =
        R"({"address":null,"code":"KH1","created_at":7,"credit_days":0,"credit_limit":0.0,"current_debt":250.0,)"
        R"("customer_group_id":null,"customer_group_name":null,"email":null,"id":"k","is_active":true,"name":"Khách",)"
        R"("no_credit":false,"note":null,"opening_balance":250.0,"opening_balance_date":null,"opening_remaining":250.0,)"
        R"("overdue_amount":0.0,"overdue_days":0,"overdue_orders":0,"phone":null,"sales_employee_code":null,)"
        R"("sales_employee_id":null,"sales_employee_name":null,"tax_code":null,"updated_at":8})";
    auto one = s.owner("GET", "/api/customers/k");
    EXPECT_EQ(one.status, 200) << one.body;
    EXPECT_EQ(one.body, "{\"data\":" + record + "}");
    auto list = s.owner("GET", "/api/customers");
    EXPECT_EQ(list.status, 200) << list.body;
    auto u = s.owner("PUT", "/api/customers/k", R"({"phone":"0909"})");
    EXPECT_EQ(u.status, 200) << u.body;
    // An update that names only the phone also turns the stored NULLs into zeros, so the row ends
    // at 0/0.
    EXPECT_EQ(s.text("SELECT credit_limit::TEXT || '/' || credit_days::TEXT FROM customers WHERE id = 'k'"), "0/0");
    EXPECT_EQ(s.owner("GET", "/api/customers/zz").body, error_body("Không tìm thấy khách hàng"));
}

}  // namespace
}  // namespace mervane::handlers::customers_api

namespace mervane::handlers::customers_api {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

// One list request and its expected answer. The codes are joined by commas in answer order, total
// counts the matches before paging, and page and limit are the values the server settled on:
// ?limit=2&page=9 gives no codes but still total 3, while ?limit=10000 reports 5000.
struct ListCase {
    const char* query;
    const char* codes;
    std::int64_t total;
    std::int64_t page;
    std::int64_t limit;
};

// The request runs as the given user, so the same expectation serves the owner and a clerk with a
// narrower view. A status other than 200 leaves this helper before the body is parsed, and the
// caller goes on with its next case.
void expect_list(MasterShop& s, const std::string& user, const ListCase& c) {
    auto r = s.as(user, "GET", std::string("/api/customers") + c.query);
    ASSERT_EQ(r.status, 200) << c.query << r.body;
    const auto v = parse(r);
    EXPECT_EQ(test::listed_codes(r), c.codes) << c.query;
    EXPECT_EQ(v.at("total").as_int64(), c.total) << c.query;
    EXPECT_EQ(v.at("page").as_int64(), c.page) << c.query;
    EXPECT_EQ(v.at("limit").as_int64(), c.limit) << c.query;
}

TEST(CustomerRoutes, ListPagesFiltersAndSorts) {
    MasterShop s("cust_list");
    add_customers(s);
    // The largest 64-bit page with limit 5000 must give an empty page, though multiplying the two
    // would overflow. Sort words are matched exactly: DESC sorts upwards, giving limits 100, 500,
    // 900, and Name is not taken as the name column. A blank group_id filters nothing, but " g1"
    // is not trimmed and matches no group. With all=true the is_active filter is ignored, so k4
    // appears beside the active three.
    const ListCase cases[] = {
        {"", "KH000001,KH000002,KH000003", 3, 1, 20},
        {"?limit=0", "KH000001", 3, 1, 1},
        {"?limit=-5&page=-3", "KH000001", 3, 1, 1},
        {"?limit=10000", "KH000001,KH000002,KH000003", 3, 1, 5000},
        {"?limit=2&page=2", "KH000003", 3, 2, 2},
        {"?limit=2&page=9", "", 3, 9, 2},
        {"?page=9223372036854775807&limit=5000", "", 3, 9223372036854775807, 5000},
        {"?is_active=false", "KH000004", 1, 1, 20},
        {"?all=true&is_active=false", "KH000001,KH000002,KH000003,KH000004", 4, 1, 20},
        {"?search=cong%20ty", "KH000001", 1, 1, 20},
        {"?search=0912", "KH000002", 1, 1, 20},
        {"?search=%25", "KH000001,KH000002,KH000003", 3, 1, 20},
        // Every word somewhere in the code, the name or the phone, in any order.
        {"?search=minh%20CONG", "KH000001", 1, 1, 20},
        {"?search=tu%200912", "KH000002", 1, 1, 20},
        {"?search=kh000003%20ba", "KH000003", 1, 1, 20},
        {"?search=minh%20tu", "", 0, 1, 20},
        {"?sort_by=current_debt&sort_dir=desc", "KH000001,KH000002,KH000003", 3, 1, 20},
        {"?sort_by=Name&sort_dir=desc", "KH000001,KH000002,KH000003", 3, 1, 20},
        {"?sort_by=credit_limit&sort_dir=desc", "KH000003,KH000001,KH000002", 3, 1, 20},
        {"?sort_by=credit_limit&sort_dir=DESC", "KH000002,KH000001,KH000003", 3, 1, 20},
        {"?group_id=g1", "KH000001,KH000003", 2, 1, 20},
        {"?group_id=%20%20", "KH000001,KH000002,KH000003", 3, 1, 20},
        {"?group_id=%20g1", "", 0, 1, 20},
    };
    for (const auto& c : cases) expect_list(s, "owner1", c);
    EXPECT_EQ(s.owner("GET", "/api/customers?page=x").status, 400);
}

// The list's debt choice is read from the same query string as the paging,
// the search and the filters every master list takes, each held to its form.
TEST(CustomerRoutes, ListReadsTheDebtChoiceBesideTheMasterListQuery) {
    MasterShop s("cust_list_debt");
    add_customers(s);
    auto r = s.owner("GET", "/api/customers?search=0912&with_debt=false&limit=1&sort_by=name");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(test::listed_codes(r), "KH000002");
    const auto v = parse(r);
    EXPECT_EQ(v.at("limit").as_int64(), 1);
    // Without the debt the key is left out altogether rather than sent as null or zero, so a
    // client has to test for its presence.
    EXPECT_FALSE(v.at("data").as_array().at(0).as_object().contains("current_debt")) << r.body;
    EXPECT_TRUE(parse(s.owner("GET", "/api/customers?search=0912&with_debt=true"))
                    .at("data")
                    .as_array()
                    .at(0)
                    .as_object()
                    .contains("current_debt"));
    // These refusals are compared as plain text, not wrapped by error_body as the business errors
    // are. A repeated field is refused even when other parameters stand between its two uses.
    const std::pair<const char*, const char*> refused[] = {
        {"?with_debt=maybe", "Failed to deserialize query string: provided string was not `true` or `false`"},
        {"?with_debt=false&with_debt=true", "Failed to deserialize query string: duplicate field `with_debt`"},
        {"?limit=2&with_debt=false&limit=3", "Failed to deserialize query string: duplicate field `limit`"},
    };
    for (const auto& [query, text] : refused) {
        auto refusal = s.owner("GET", std::string("/api/customers") + query);
        EXPECT_EQ(refusal.status, 400) << query;
        EXPECT_EQ(refusal.body, text) << query;
    }
}

// A clerk who may not see every sale lists only the customers in their
// charge, and opens no other customer by its id.
TEST(CustomerRoutes, ASalespersonListsOnlyTheirOwnCustomers) {
    MasterShop s("cust_scope");
    add_customers(s);
    s.grant_clerk({"master.customers"});
    expect_list(s, "clerk1", {"", "KH000001,KH000003", 2, 1, 20});
    // The group filter and the search narrow the clerk's own customers further, and the unaccented
    // chi finds "Chị Ba".
    expect_list(s, "clerk1", {"?group_id=g1&search=chi", "KH000003", 1, 1, 20});
    EXPECT_EQ(s.as("clerk1", "GET", "/api/customers/k1").status, 200);
    // The answer is the same as for an id that does not exist, so a clerk cannot tell from it that
    // k2 is a customer.
    EXPECT_EQ(s.as("clerk1", "GET", "/api/customers/k2").body, error_body("Không tìm thấy khách hàng"));
    s.grant_clerk({"reports.all_sales"});
    expect_list(s, "clerk1", {"", "KH000001,KH000002,KH000003", 3, 1, 20});
    EXPECT_EQ(s.as("clerk1", "GET", "/api/customers/k2").status, 200);
}

// Two unpaid orders, 40 and 5 days old. Only the first is overdue, and 10 days overdue at an age
// of 40 means that 30 days were allowed. The current debt counts both, 100000 + 50000 = 150000,
// while the overdue amount holds the first alone.
TEST(CustomerRoutes, DetailCarriesTheOverdueFigures) {
    MasterShop s("cust_overdue");
    auto c = s.api.pool->acquire();
    test::add_document_masters(c);
    test::add_customer(c, {"k", 0, 0, 0});
    const std::int64_t now = auth::unix_now();
    // The extra 60 seconds put the order clearly past its fortieth day, so the day count does not
    // hang on an exact boundary.
    test::add_sale_order(c, {"BH1", "k", now - 40 * 86400 - 60, 100000, 0});
    test::add_sale_order(c, {"BH2", "k", now - 5 * 86400, 50000, 0});
    auto v = parse(s.owner("GET", "/api/customers/k")).at("data");
    EXPECT_EQ(v.at("overdue_amount").as_double(), 100000);
    EXPECT_EQ(v.at("overdue_orders").as_int64(), 1);
    EXPECT_EQ(v.at("overdue_days").as_int64(), 10);
    EXPECT_EQ(v.at("current_debt").as_double(), 150000);
}

TEST(CustomerRoutes, CreateChoosesTheCodeAndRefusesBadInputWithoutStoringIt) {
    MasterShop s("cust_create");
    s.exec("INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('old', 'KH000007', 'Cũ', 0, 0)");
    // Two days ahead is later than the end of today in any time zone, so the future-date refusal
    // does not depend on the hour or the place of the run.
    const std::string tomorrow = std::to_string(auth::unix_now() + 2 * 86400);
    // The first field is the manual-code setting for the case, the last the expected code or error
    // text. With manual codes off, the typed X9 is ignored and the code after KH000007 is drawn.
    // With them on, a code is trimmed and keeps its own letter case, a blank one falls back to the
    // generator, and a clash is found in any case. 3000000000 does not fit the 32-bit credit_days,
    // so the body is refused with 422. The cases run in order, as later codes depend on earlier
    // ones.
    const test::CreateCase cases[] = {
        {"false", R"({"name":"  Anh Năm  ","code":"X9"})", 200, "KH000008"},
        {"true", R"({"name":"B","code":" kh000007 "})", 409, "Mã khách hàng 'kh000007' đã tồn tại"},
        {"true", R"({"name":"   "})", 400, "Vui lòng nhập tên"},
        {"true", R"({"name":"B","opening_balance_date":)" + tomorrow + "}", 400,
         "Ngày xác nhận công nợ đầu kỳ không được ở tương lai"},
        // The code conflict is told before the date.
        {"true", R"({"name":"B","code":"KH000007","opening_balance_date":)" + tomorrow + "}", 409,
         "Mã khách hàng 'KH000007' đã tồn tại"},
        {"true", R"({"name":"B","customer_group_id":"nope"})", 400,
         "Nhóm khách hàng hoặc nhân viên phụ trách không tồn tại"},
        {"true", R"({"name":"B","sales_employee_id":"nope"})", 400,
         "Nhóm khách hàng hoặc nhân viên phụ trách không tồn tại"},
        {"true", R"({"name":"B","credit_days":3000000000})", 422, ""},
        {"true", R"({"name":"B","credit_days":1.5})", 422, ""},
        {"true", R"({"name":null})", 422, ""},
        {"true", R"({"name":"B","name":"C"})", 422, ""},
        // Refusals used no number: the next automatic code follows on.
        {"true", R"({"name":"C","code":"  "})", 200, "KH000009"},
        {"true", R"({"name":"D","code":" kh000050 "})", 200, "kh000050"},
    };
    s.expect_creates("/api/customers", cases);
    // The old row and the three accepted creations, KH000008, KH000009 and kh000050; no refused
    // body left a row behind.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM customers"), 4);
    EXPECT_EQ(s.text("SELECT name FROM customers WHERE code = 'KH000008'"), "Anh Năm");

    // Values that are taken but adjusted: the blank group and the negative date are stored as
    // null, and is_active is no field of the create body, so the customer starts active despite
    // the false. A negative opening balance is allowed, and it sets the opening remainder and the
    // current debt to the same -500000.
    auto r = s.owner("POST", "/api/customers",
                     R"({"name":"E","opening_balance":-500000,"customer_group_id":"  ","opening_balance_date":-3,)"
                     R"("is_active":false,"credit_days":45,"sales_employee_id":"clerk1","no_credit":true})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto d = parse(r).at("data");
    EXPECT_EQ(d.at("opening_balance").as_double(), -500000);
    EXPECT_EQ(d.at("opening_remaining").as_double(), -500000);
    EXPECT_TRUE(d.at("customer_group_id").is_null());
    EXPECT_TRUE(d.at("opening_balance_date").is_null());
    EXPECT_TRUE(d.at("is_active").as_bool());
    EXPECT_TRUE(d.at("no_credit").as_bool());
    EXPECT_EQ(d.at("credit_days").as_int64(), 45);
    EXPECT_EQ(d.at("sales_employee_name").as_string(), "Người clerk1");
    EXPECT_EQ(d.at("current_debt").as_double(), -500000);
}

// The cases edit one row in turn, so each expected probe carries the effects of the accepted cases
// before it; moving or removing a case changes those that follow. A refused body must leave the
// probe exactly as it was.
TEST(CustomerRoutes, UpdateIsAPatch) {
    MasterShop s("cust_update");
    s.exec("INSERT INTO customer_groups (id, code, name, created_at) VALUES ('g1', 'NKH1', 'Sỉ', 0);"
           " INSERT INTO customers (id, code, name, phone, customer_group_id, sales_employee_id, opening_balance,"
           " opening_remaining, opening_balance_date, created_at, updated_at) VALUES"
           " ('k', 'KH1', 'Khách', '01', 'g1', 'clerk1', 1000000, 1000000, 1000, 5, 5),"
           " ('o', 'KH2', 'Khác', NULL, NULL, NULL, 0, 0, NULL, 5, 5)");
    s.setting("allow_manual_master_codes", "false");
    // concat_ws skips NULL arguments, which would shift the later columns to the left, so the
    // columns that get cleared here are shown as '-' instead.
    const std::string probe =
        "SELECT concat_ws('|', name, phone, COALESCE(customer_group_id, '-'),"
        " COALESCE(sales_employee_id, '-'), opening_balance, opening_remaining,"
        " COALESCE(opening_balance_date::TEXT, '-'), code, is_active) FROM customers WHERE id = 'k'";
    struct Case {
        std::string body;
        int status;
        std::string after;  // the probe after the request
    };
    const std::string tomorrow = std::to_string(auth::unix_now() + 2 * 86400);
    // Null and blank differ: a null group keeps g1, while an empty or blank id clears the link,
    // and an empty name is stored as it is. For the date, null and a negative number both clear
    // it. Raising the opening balance from 1000000 to 2000000 moves the remainder along with it,
    // since no document has used any of it. 2147483648 is one more than credit_days can hold.
    const Case cases[] = {
        {"{}", 200, "Khách|01|g1|clerk1|1000000|1000000|1000|KH1|t"},
        {R"({"name":"","phone":null})", 200, "|01|g1|clerk1|1000000|1000000|1000|KH1|t"},
        {R"({"customer_group_id":null,"sales_employee_id":"  "})", 200, "|01|g1|-|1000000|1000000|1000|KH1|t"},
        {R"({"customer_group_id":""})", 200, "|01|-|-|1000000|1000000|1000|KH1|t"},
        {R"({"opening_balance_date":null})", 200, "|01|-|-|1000000|1000000|-|KH1|t"},
        {R"({"opening_balance_date":2000})", 200, "|01|-|-|1000000|1000000|2000|KH1|t"},
        {R"({"opening_balance_date":-1})", 200, "|01|-|-|1000000|1000000|-|KH1|t"},
        {R"({"opening_balance_date":)" + tomorrow + "}", 400, "|01|-|-|1000000|1000000|-|KH1|t"},
        {R"({"opening_balance":2000000})", 200, "|01|-|-|2000000|2000000|-|KH1|t"},
        // Manual codes are off: a code is ignored.
        {R"({"code":"NEW"})", 200, "|01|-|-|2000000|2000000|-|KH1|t"},
        {R"({"sales_employee_id":"nobody"})", 400, "|01|-|-|2000000|2000000|-|KH1|t"},
        {R"({"credit_days":2147483648})", 422, "|01|-|-|2000000|2000000|-|KH1|t"},
        // Owes 2.000.000: switching off is refused while the guard is on.
        {R"({"is_active":false})", 409, "|01|-|-|2000000|2000000|-|KH1|t"},
    };
    for (const auto& c : cases) {
        auto r = s.owner("PUT", "/api/customers/k", c.body);
        EXPECT_EQ(r.status, c.status) << c.body << r.body;
        EXPECT_EQ(s.text(probe), c.after) << c.body;
    }
    // The table above compares only the status and the stored row, so the refused bodies are sent
    // again for their texts. They changed nothing the first time, so they meet the same state.
    EXPECT_EQ(s.owner("PUT", "/api/customers/k", R"({"sales_employee_id":"nobody"})").body,
              error_body("Nhóm khách hàng hoặc nhân viên phụ trách không tồn tại"));
    EXPECT_EQ(
        s.owner("PUT", "/api/customers/k", R"({"is_active":false})").body,
        error_body("Không thể chuyển sang Ngừng giao dịch: khách hàng còn nợ 2.000.000 ₫. Thu/chi hoặc điều chỉnh công"
                   " nợ về 0 trước khi ngừng giao dịch."));
    EXPECT_EQ(s.owner("PUT", "/api/customers/zz", R"({"name":"x"})").body, error_body("Không tìm thấy khách hàng"));

    s.setting("allow_manual_master_codes", "true");
    // With manual codes on, " kh2 " is trimmed and clashes with KH2 of the other customer. The
    // next request, " kh1 ", differs from this customer's own KH1 only in case, so it is accepted
    // and changes the stored spelling.
    EXPECT_EQ(s.owner("PUT", "/api/customers/k", R"({"code":" kh2 "})").body,
              error_body("Mã khách hàng 'kh2' đã tồn tại"));
    EXPECT_EQ(parse(s.owner("PUT", "/api/customers/k", R"({"code":" kh1 "})")).at("data").at("code").as_string(),
              "kh1");
    s.setting("block_deactivate_with_debt", "false");
    // The debt of 2000000 is still there; only the setting has changed, so the same body that was
    // refused with 409 now passes.
    EXPECT_EQ(s.owner("PUT", "/api/customers/k", R"({"is_active":false})").status, 200);
}

// A single receipt is enough to freeze the opening balance. Sending the unchanged figure must
// still work, since a form may send back every field, and a tiny difference is let through as
// unchanged.
TEST(CustomerRoutes, TheOpeningBalanceFreezesOnceDocumentsExist) {
    MasterShop s("cust_freeze");
    auto c = s.api.pool->acquire();
    test::add_document_masters(c);
    test::add_customer(c, {"k", 1000, 1000});
    test::add_receipt(c, {"PT1", "customer", "k", 10, {{400}}});
    const std::string frozen = "Không thể đổi công nợ đầu kỳ: khách hàng đã phát sinh giao dịch (đơn/phiếu)";
    struct Case {
        const char* body;
        int status;
        const char* stored;  // opening_balance|opening_remaining
    };
    // 1000.0005 is 0.0005 from the stored 1000, so it is accepted and written, but the remainder
    // stays 1000. 1000.0105 is then measured against the stored 1000.0005, a gap of 0.01, and is
    // refused.
    const Case cases[] = {
        {R"({"opening_balance":1000})", 200, "1000|1000"},
        {R"({"opening_balance":1000.0005})", 200, "1000.0005|1000"},
        {R"({"opening_balance":1000.0105})", 409, "1000.0005|1000"},
        {R"({"opening_balance":5})", 409, "1000.0005|1000"},
    };
    for (const auto& cs : cases) {
        auto r = s.owner("PUT", "/api/customers/k", cs.body);
        EXPECT_EQ(r.status, cs.status) << cs.body;
        if (cs.status == 409) {
            EXPECT_EQ(r.body, error_body(frozen));
        }
        EXPECT_EQ(s.text("SELECT opening_balance || '|' || opening_remaining FROM customers WHERE id = 'k'"),
                  cs.stored);
    }
}

// Each customer has a different trace, and the trace decides between deleting, switching off and
// refusing. A delete that only switches off answers 200 with deactivated instead of deleted, so a
// caller must read the body and not just the status.
TEST(CustomerRoutes, DeleteRemovesAnUnusedCustomerAndDeactivatesAUsedOne) {
    MasterShop s("cust_delete");
    auto c = s.api.pool->acquire();
    test::add_document_masters(c);
    for (const char* id : {"free", "refund", "deposit", "owing", "busy", "consigned"}) test::add_customer(c, {id});
    // Named only by a table the count leaves out: the database refuses the delete.
    c.exec("INSERT INTO consignment_outs (id, consign_no, consign_date, customer_id, warehouse_id, created_at)"
           " VALUES ('ky1', 'ky1', 0, 'consigned', 'twh', 0)");
    // An opening balance alone is no transaction: this customer must still be deleted for good.
    c.exec("UPDATE customers SET opening_balance = 99 WHERE id = 'free'");
    // A refund paid out to the customer is its only trace.
    test::add_payment(c, {"PC1", "customer", "refund", 10, {{50, false}}});
    c.exec("INSERT INTO deposits (id, deposit_no, deposit_date, entity_id, created_at) VALUES ('d1', 'd1', 0, "
           "'deposit', 0)");
    test::add_sale_order(c, {"BHX", "owing", 10, 1500000, 0});
    // Twelve orders, BH101 to BH112, and five receipts, each with a later date than the one
    // before. The answer lists the newest three of each kind, so 17 documents give 6 refs and
    // refs_more 11. The amounts are zero, as a debt would turn the switch-off into a refusal.
    for (int i = 1; i <= 12; ++i) test::add_sale_order(c, {"BH" + std::to_string(100 + i), "busy", 100 + i, 0, 0});
    for (int i = 1; i <= 5; ++i) test::add_receipt(c, {"PT" + std::to_string(i), "customer", "busy", 200 + i, {{0}}});
    const std::string off = "Khách hàng đã phát sinh giao dịch nên không xoá hẳn được — đã chuyển sang Ngừng giao dịch "
                            "(lịch sử chứng từ được giữ nguyên).";
    // The refs are empty for the refund, the deposit and the consignment alike: these traces
    // prevent the delete but are not listed as documents.
    const std::string off_empty = R"({"deactivated":true,"message":")" + off + R"(","refs":[],"refs_more":0})";
    struct Case {
        const char* id;
        int status;
        std::string body;
    };
    // The order matters for the repeated ids: the second delete of free finds nothing and answers
    // 404, while the second delete of deposit finds the customer already inactive and gives the
    // same answer again.
    const Case cases[] = {
        {"free", 200, R"({"deleted":true,"message":"Đã xoá hẳn khách hàng"})"},
        {"free", 404, error_body("Không tìm thấy khách hàng")},
        {"refund", 200, off_empty},
        {"deposit", 200, off_empty},
        {"deposit", 200, off_empty},
        {"consigned", 200, off_empty},
        {"owing", 409,
         error_body(
             "Khách hàng đã phát sinh giao dịch nên không xoá hẳn được. Không thể chuyển sang Ngừng giao dịch: khách "
             "hàng còn nợ 1.500.000 ₫. Thu/chi hoặc điều chỉnh công nợ về 0 trước khi ngừng giao dịch.")},
        {"busy", 200,
         R"({"deactivated":true,"message":")" + off +
             R"(","refs":[{"doc_type":"sale","id":"BH112","no":"BH112"},{"doc_type":"sale","id":"BH111","no":"BH111"},)"
             R"({"doc_type":"sale","id":"BH110","no":"BH110"},{"doc_type":"receipt","id":"PT5","no":"PT5"},)"
             R"({"doc_type":"receipt","id":"PT4","no":"PT4"},{"doc_type":"receipt","id":"PT3","no":"PT3"}],"refs_more":11})"},
    };
    for (const auto& cs : cases) {
        auto r = s.owner("DELETE", std::string("/api/customers/") + cs.id);
        EXPECT_EQ(r.status, cs.status) << cs.id << r.body;
        EXPECT_EQ(r.body, cs.body) << cs.id;
    }
    // The final state of all six: free is gone, owing is still active because its refusal changed
    // nothing, and the other four are kept but inactive.
    EXPECT_EQ(s.text("SELECT string_agg(id || ':' || is_active::TEXT, ',' ORDER BY id) FROM customers"),
              "busy:false,consigned:false,deposit:false,owing:true,refund:false");
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM payments WHERE entity_id = 'refund'"), 1);
}

// A phone edit while a receipt settling the opening debt is being saved: the
// edit waits, and the settled debt stays settled.
TEST(CustomerRoutes, AnUpdateRacingAReceiptKeepsTheOpeningDebtSettled) {
    MasterShop s("cust_update_race");
    auto c = s.api.pool->acquire();
    test::add_document_masters(c);
    test::add_customer(c, {"k", 1000, 1000});
    auto receipt = s.api.pool->begin();
    // Takes the customer's money lock as the first step of the receipt, before the remainder
    // changes. The update has to queue on it, which is what makes it see the settled figure.
    partner_locks::lock_customer_money(receipt, "k");
    receipt.exec("UPDATE customers SET opening_remaining = opening_remaining - 1000 WHERE id = 'k'");
    test::add_receipt(receipt, {"PT1", "customer", "k", 10, {{1000}}});
    auto update =
        std::async(std::launch::async, [&] { return s.owner("PUT", "/api/customers/k", R"({"phone":"0988"})"); });
    test::wait_until_someone_waits(*s.api.pool);
    // A lock wait somewhere in the database is not yet proof about this request, so the test also
    // checks that the update has not finished while the receipt is open.
    ASSERT_EQ(update.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    receipt.commit();
    auto r = update.get();
    EXPECT_EQ(r.status, 200) << r.body;
    // Both writes survive: the phone from the update and the 0 from the receipt. An update that
    // wrote back a remainder read before its wait would bring the 1000 back.
    EXPECT_EQ(s.text("SELECT phone || '|' || opening_remaining FROM customers WHERE id = 'k'"), "0988|0");
    EXPECT_EQ(parse(r).at("data").at("opening_remaining").as_double(), 0);
}

// A delete while a voucher for the customer is being saved: the delete waits,
// sees the voucher and switches the customer off instead.
TEST(CustomerRoutes, ADeleteRacingAVoucherDeactivates) {
    MasterShop s("cust_delete_race");
    auto c = s.api.pool->acquire();
    test::add_document_masters(c);
    test::add_customer(c, {"k"});
    auto voucher = s.api.pool->begin();
    partner_locks::lock_customer_money(voucher, "k");
    // The voucher is for zero, so the customer owes nothing and the delete can end in a
    // switch-off; it is the voucher's existence that rules out a real delete.
    test::add_payment(voucher, {"PC1", "customer", "k", 10, {{0, false}}});
    auto del = std::async(std::launch::async, [&] { return s.owner("DELETE", "/api/customers/k"); });
    test::wait_until_someone_waits(*s.api.pool);
    ASSERT_EQ(del.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Until this commit the voucher is invisible to the delete. A delete that had counted
    // documents before waiting would find none and try to remove the customer.
    voucher.commit();
    auto r = del.get();
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(parse(r).at("deactivated").as_bool());
    EXPECT_EQ(s.text("SELECT is_active::TEXT FROM customers WHERE id = 'k'"), "false");
}

// Customers c1 to c12 share one tax code and are created at 99 down to 88, so c12 is the oldest.
// The answer runs from the oldest and stops at ten, which leaves out c2 and c1.
TEST(CustomerRoutes, TaxCodeCheckListsOtherCustomersWithTheSameCode) {
    MasterShop s("cust_tax");
    s.exec("INSERT INTO customers (id, code, name, tax_code, created_at, updated_at)"
           " SELECT 'c' || i, 'KH' || i, 'Khách ' || i, '0101', 100 - i, 0 FROM generate_series(1, 12) i;"
           " INSERT INTO customers (id, code, name, tax_code, created_at, updated_at) VALUES"
           " ('x', 'KHX', 'X', ' 0101', 0, 0), ('y', 'KHY', 'Y', '0202', 0, 0);"
           " INSERT INTO suppliers (id, code, name, tax_code, created_at, updated_at) VALUES ('s', 'N', 'N', '0202', "
           "0, 0)");
    auto ids = [&](const std::string& query) {
        const auto v = parse(s.owner("GET", "/api/customer-tax-check" + query));
        std::string out;
        for (const auto& e : v.at("data").as_array())
            out += (out.empty() ? "" : ",") + std::string(e.at("id").as_string());
        return out;
    };
    // The code asked for is trimmed but the stored one is not: x holds ' 0101' and was created
    // first of all, so it would lead the list if it matched.
    EXPECT_EQ(ids("?tax_code=%20%200101%20"), "c12,c11,c10,c9,c8,c7,c6,c5,c4,c3");
    // Supplier s has the same 0202, yet the list is empty once y is excluded, so only customers
    // are searched. An empty exclude_id excludes nobody, as the next request shows.
    EXPECT_EQ(ids("?tax_code=0202&exclude_id=y"), "");
    EXPECT_EQ(ids("?tax_code=0202&exclude_id="), "y");
    EXPECT_EQ(ids("?tax_code=%20"), "");
    EXPECT_EQ(s.owner("GET", "/api/customer-tax-check?tax_code=0202").body,
              R"({"data":[{"code":"KHY","id":"y","name":"Y"}]})");
    // A missing tax_code is an error, whereas a blank one, tried above, is a valid question with
    // an empty answer.
    EXPECT_EQ(s.owner("GET", "/api/customer-tax-check").status, 400);
}

}  // namespace
}  // namespace mervane::handlers::customers_api

namespace mervane::handlers::customers_api {
namespace {

// The backend that waits for a lock the backend `holder` holds, once one does;
// 0 when none came within a minute.
std::int32_t backend_waiting_for(db::Pool& pool, std::int32_t holder) {
    // A steady clock keeps the one-minute limit right even if the system time is changed during
    // the run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < give_up) {
        auto row =
            pool.acquire().query_opt("SELECT pid FROM pg_stat_activity WHERE $1 = ANY (pg_blocking_pids(pid))", holder);
        // The first backend found is returned, so a caller must arrange for just one to be waiting
        // on the holder. No backend has pid 0, which leaves 0 free to mean that none came.
        if (row) return row->get<std::int32_t>(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// An UPDATE that the database breaks off as a deadlock is the retry answer,
// not a refusal quoting the database.
//
// The database's deadlock check runs once per wait, in the waiting backend,
// deadlock_timeout after that wait began, and aborts the backend running it.
// So the circle is built with the update joining it last, and the other side
// waiting with a check too late to ever run first: the update is always the
// one aborted, however slow the machine.
TEST(CustomerRoutes, ADeadlockedUpdateIsTheRetryAnswer) {
    MasterShop s("cust_update_deadlock");
    s.exec("INSERT INTO customer_groups (id, code, name, created_at) VALUES ('g2', 'NKH2', 'Lẻ', 0);"
           " INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('k', 'KH1', 'Khách', 0, 0)");
    // PostgreSQL lets only a privileged session change deadlock_timeout, so the other side cannot
    // use the shop's ordinary pool.
    auto superuser = test::superuser_pool("cust_update_deadlock", 2);
    auto other = superuser->begin();
    // SET LOCAL lasts until this transaction ends, so the long timeout covers just the wait below
    // and does not stay on the pooled connection.
    other.exec("SET LOCAL deadlock_timeout = '1h'");
    // FOR UPDATE conflicts even with the weak key-share lock that a foreign key check takes, so
    // pointing the customer at g2 has to wait for this transaction.
    other.exec("SELECT id FROM customer_groups WHERE id = 'g2' FOR UPDATE");
    // The customer's row is held apart, so the update stops between its money
    // key and the group.
    auto row_holder = s.api.pool->begin();
    // Read inside the transaction that will hold the row, as another connection of the pool would
    // have a different pid.
    const auto holder_pid = row_holder.query_one("SELECT pg_backend_pid()").get<std::int32_t>(0);
    row_holder.exec("SELECT id FROM customers WHERE id = 'k' FOR UPDATE");

    auto update = std::async(std::launch::async,
                             [&] { return s.owner("PUT", "/api/customers/k", R"({"customer_group_id":"g2"})"); });
    // Only the update waits for the row holder at this point, so the pid found is the server
    // connection that runs the request.
    const auto update_pid = backend_waiting_for(*superuser, holder_pid);
    ASSERT_NE(update_pid, 0) << "the update never waited for the customer's row";
    // The other side now waits for the update's money key ...
    auto other_waits = std::async(std::launch::async, [&] { partner_locks::lock_customer_money(other, "k"); });
    // The row may be released only after this wait is seen. Released earlier, the update could
    // reach the group and finish its check before the circle was closed.
    ASSERT_NE(backend_waiting_for(*superuser, update_pid), 0) << "the other side never waited for the update";
    // ... and the update, let through to the group, closes the circle.
    row_holder.rollback();
    // Aborting the update frees its money lock, which lets the other side's wait end, so the two
    // results are collected in this order.
    auto r = update.get();
    other_waits.get();
    // The other thread uses this same transaction, so it is rolled back only after that thread has
    // finished.
    other.rollback();
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(r.body, error_body("Có thao tác khác đang lưu cùng lúc, vui lòng thử lại"));
    // The group is still unset: the aborted update left no part of its change behind.
    EXPECT_EQ(s.text("SELECT COALESCE(customer_group_id, '-') FROM customers WHERE id = 'k'"), "-");
}

}  // namespace
}  // namespace mervane::handlers::customers_api
