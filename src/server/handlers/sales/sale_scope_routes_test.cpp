// A salesperson without the all-sales right works only with their own sale
// orders and customers: every route that opens one by id answers as if a
// colleague's record did not exist, and no update hands a record from one
// employee to another. Owners and holders of the right are not limited.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "handlers/sales/sale_fixture.hpp"

namespace mervane::handlers::sales_api::test {
namespace {

using mervane::test::str;

// The same text answers for a colleague's order, an order of nobody and an id that was never
// stored, so the answer does not tell a clerk which it was.
constexpr std::string_view kScopeOrderGone = "Đơn bán không tồn tại (có thể đã bị xoá)";
constexpr std::string_view kScopeCustomerGone = "Không tìm thấy khách hàng";
// Takeover is the 403 for naming oneself on a record that is not one's own. It differs from the
// move refusal below, which guards a record the clerk already holds.
constexpr std::string_view kScopeOrderTakeover = "Bạn không thể nhận về mình đơn bán không do bạn phụ trách.";
constexpr std::string_view kScopeOrderMove =
    "Bạn chỉ được ghi đơn bán cho chính mình — không thể chuyển đơn sang nhân viên khác hoặc bỏ trống nhân viên bán "
    "hàng.";
constexpr std::string_view kScopeCustomerTakeover = "Bạn không thể nhận về mình khách hàng không do bạn phụ trách.";
constexpr std::string_view kScopeCustomerMove =
    "Bạn chỉ được giữ khách mình phụ trách — không thể chuyển khách sang nhân viên khác hoặc bỏ trống người phụ "
    "trách.";
// Creation has its own wording, since there is no earlier holder to take the record from or keep
// it with.
constexpr std::string_view kScopeOrderCreate =
    "Bạn chỉ được ghi đơn bán cho chính mình — không thể lập đơn cho nhân viên khác.";
constexpr std::string_view kScopeCustomerCreate =
    "Bạn chỉ được tạo khách do chính mình phụ trách — không thể giao khách cho nhân viên khác.";
constexpr std::string_view kScopeReceiptGone = "Không tìm thấy phiếu thu";

// A fixed id, so the refusal table can name the attachment in its targets; the stored file name is
// built from it too.
constexpr std::string_view kScopeFile = "01JQ0000000000000000000SC1";

// clerk and clerk2 are salespeople; here they may also confirm issues, open
// receipts and returns, so that the scope, not the role, is what refuses
// them. lead holds the all-sales right. kh1 is clerk's customer, kh2
// clerk2's, kh3 nobody's; order `mine` is clerk's, `theirs` clerk2's (paid in
// part, with its receipt), `loose` names no salesperson; the three customers
// are inactive (their orders are old). kh2 and kh5, clerk's customer without
// orders, have a receipt each taken without an order.
struct ScopeShop : SaleShop {
    // The order of the steps matters: rights and customers come first, then stock, then the
    // orders, and last the receipt id that is read back from an order. Sales are made before any
    // test calls a route as the clerk.
    explicit ScopeShop(const std::string& db_name) : SaleShop(db_name) {
        // Where the sales role already has a row for a feature, only allowed and can_add are
        // switched on; its edit and delete flags stay as they were.
        exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at) VALUES"
             " ('sales', 'warehouse.confirm', TRUE, TRUE, TRUE, TRUE, 0),"
             " ('sales', 'fin.receipts', TRUE, TRUE, TRUE, TRUE, 0),"
             " ('sales', 'ops.sale_returns', TRUE, TRUE, TRUE, TRUE, 0)"
             " ON CONFLICT (role, feature) DO UPDATE SET allowed = TRUE, can_add = TRUE");
        // Copies the sales rights after the grants above, so lead gets those as well and differs
        // from a clerk by the all-sales right alone. There is no conflict clause, so a row already
        // stored for team_lead with the same feature would make the insert fail.
        exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
             " SELECT 'team_lead', feature, TRUE, TRUE, TRUE, TRUE, 0 FROM role_permissions WHERE role = 'sales'"
             " UNION ALL SELECT 'team_lead', 'reports.all_sales', TRUE, FALSE, FALSE, FALSE, 0");
        exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
             " VALUES ('lead', 'lead', 'x', 'Trưởng nhóm', 'team_lead', TRUE, 100)");
        // This connection stays held until the constructor ends, while the receipt lookup below
        // acquires another, so the pool must be able to hand out two at once.
        auto c = api.pool->acquire();
        mervane::test::add_customer(c, {.id = "kh3"});
        mervane::test::add_customer(c, {.id = "kh5"});
        exec("UPDATE customers SET sales_employee_id = 'clerk' WHERE id IN ('kh1', 'kh5')");
        exec("UPDATE customers SET sales_employee_id = 'clerk2' WHERE id = 'kh2'");
        // Enough for the three orders of one piece each and for those the tests add, so that a
        // refusal is not about missing stock.
        stock("p1", "twh", 100);
        mine = sell(order("kh1", R"(,"employee_id":"clerk")"));
        // Paying 4000 of the 10000 is what books the receipt whose id is read back below; the
        // other two orders pay nothing.
        theirs = sell(order("kh2", R"(,"employee_id":"clerk2","paid":4000,"payment_account_id":"tacc")"));
        loose = sell(order("kh3", ""));
        // Written straight into the table instead of through the upload route, and tied to the
        // colleague's order. It is the only attachment, which the counts and the empty list in the
        // tests rely on.
        exec("INSERT INTO attachments (id, entity_type, entity_id, stored_name, original_name, mime, size_bytes,"
             " created_at) VALUES ('" + std::string(kScopeFile) + "', 'sale', '" + theirs + "', '" +
             std::string(kScopeFile) + ".txt', 'a.txt', NULL, 1, 0)");
        // Found through the order, because the sale's answer is reduced to the order id. The query
        // expects the part payment to have made a receipt.
        theirs_receipt = api.pool->acquire()
                             .query_one("SELECT id FROM receipts WHERE sale_order_id = $1", theirs)
                             .get<std::string>(0);
        // These two name a customer but no order, so whether the clerk sees them can depend only
        // on who is in charge of the customer.
        own_receipt = receive("kh5");
        kh2_receipt = receive("kh2");
    }
    // The body names no order. The fixture books an amount of 5 and the update cases send 6, so an
    // update that got through would show in the data.
    static std::string receipt(const std::string& customer, int amount) {
        return fmt::format(R"({{"receipt_date":{},"entity_id":"{}","account_id":"tacc","amount":{}}})", kSaleDay,
                           customer, amount);
    }
    // Booked as the owner, so the clerk's limits play no part in the setup. A failure is recorded
    // with EXPECT and gives back an empty id, because the ASSERT macros cannot be used in a
    // function that returns a value.
    std::string receive(const std::string& customer) {
        auto r = owner("POST", "/api/receipts", receipt(customer, 5));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? str(parse(r).at("data"), "id") : "";
    }
    // The ids of a list answer's rows, sorted, joined by ",".
    std::string listed(const std::string& caller, const std::string& target, const char* id_member) const {
        // Sorted so that a comparison does not depend on the order in which the route lists its
        // rows; an empty list gives an empty string.
        auto r = as(caller, "GET", target);
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        const auto answer = parse(r);
        std::vector<std::string> ids;
        for (const auto& row : answer.at("data").as_array()) ids.push_back(str(row, id_member));
        std::sort(ids.begin(), ids.end());
        std::string out;
        for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
        return out;
    }
    // One piece of p1 at 10000. The extra text goes in just before the closing brace, so it must
    // be empty or begin with a comma, as in ,"employee_id":"clerk". The item is passed as an
    // argument, which is why its braces are not doubled like those of the format string.
    static std::string order(const std::string& customer, const std::string& extra) {
        return fmt::format(R"({{"order_date":{},"customer_id":"{}","warehouse_id":"twh","items":[{}]{}}})", kSaleDay,
                           customer, R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":10000})", extra);
    }
    // Ids given out while the constructor runs; the tests build their targets and expected lists
    // from them.
    std::string mine, theirs, loose, theirs_receipt, own_receipt, kh2_receipt;
};

// The error is only a view, so it must point to text that outlives the table, as the constants
// above and string literals do.
struct ScopeCase {
    std::string method, target, body;
    int status;
    std::string_view error;
};

// Sends the whole table as clerk against one shop, then compares the data with what it was before
// the first request.
TEST(SaleScopeRoutes, AColleaguesRecordIsRefusedAndNothingChanges) {
    ScopeShop shop("sale_scope_refused");
    // Taken once the fixture is complete, so its own orders and receipts are part of the state
    // that must not change.
    const auto before = shop.snapshot();
    const std::string statement = "/api/reports/customer-statement?entity_id=";
    // The status follows from what the request asks for. A record out of reach gives 404, also
    // when the body names its present holder clerk2. Naming clerk on it gives 403, but only if the
    // record exists: the same body sent to nope gives 404. On the clerk's own record, naming
    // someone else or sending a blank employee, even one of spaces, gives 403.
    const ScopeCase cases[] = {
        // Sale orders of a colleague or of nobody do not exist for the clerk.
        {"GET", "/api/sales/" + shop.theirs, "", 404, kScopeOrderGone},
        {"GET", "/api/sales/" + shop.loose, "", 404, kScopeOrderGone},
        {"GET", "/api/sales/nope", "", 404, kScopeOrderGone},
        {"PUT", "/api/sales/" + shop.theirs, R"({"note":"x"})", 404, kScopeOrderGone},
        {"PUT", "/api/sales/" + shop.theirs, R"({"note":"x","employee_id":"clerk2"})", 404, kScopeOrderGone},
        {"PUT", "/api/sales/" + shop.theirs, R"({"employee_id":"clerk"})", 403, kScopeOrderTakeover},
        {"PUT", "/api/sales/" + shop.loose, R"({"employee_id":"clerk"})", 403, kScopeOrderTakeover},
        {"PUT", "/api/sales/nope", R"({"employee_id":"clerk"})", 404, kScopeOrderGone},
        {"DELETE", "/api/sales/" + shop.theirs, "", 404, kScopeOrderGone},
        {"POST", "/api/sales/" + shop.theirs + "/confirm-warehouse", "", 404, "Không tìm thấy đơn bán"},
        {"POST", "/api/sales/" + shop.theirs + "/unconfirm-warehouse", "", 404, "Không tìm thấy đơn bán"},
        {"GET", "/api/receipts/" + shop.theirs_receipt, "", 404, kScopeReceiptGone},
        {"GET", "/api/sale-returns/returnable/" + shop.theirs, "", 404, "Không tìm thấy đơn bán gốc"},
        {"GET", "/api/sale-returns/returnable/" + shop.loose, "", 404, "Không tìm thấy đơn bán gốc"},
        // Receipts of a colleague's order or customer.
        {"PUT", "/api/receipts/" + shop.theirs_receipt, ScopeShop::receipt("kh2", 6), 404, kScopeReceiptGone},
        {"DELETE", "/api/receipts/" + shop.theirs_receipt, "", 404, kScopeReceiptGone},
        {"GET", "/api/receipts/" + shop.kh2_receipt, "", 404, kScopeReceiptGone},
        {"PUT", "/api/receipts/" + shop.kh2_receipt, ScopeShop::receipt("kh2", 6), 404, kScopeReceiptGone},
        {"DELETE", "/api/receipts/" + shop.kh2_receipt, "", 404, kScopeReceiptGone},
        // A new order or customer is the clerk's own or nobody's.
        {"POST", "/api/sales", ScopeShop::order("kh1", R"(,"employee_id":"clerk2")"), 403, kScopeOrderCreate},
        {"POST", "/api/sales", ScopeShop::order("kh3", R"(,"employee_id":"lead")"), 403, kScopeOrderCreate},
        {"POST", "/api/customers", R"({"name":"Khách mới","sales_employee_id":"clerk2"})", 403, kScopeCustomerCreate},
        {"GET", "/api/attachments?entity_type=sale&entity_id=" + shop.theirs, "", 404, "Không tìm thấy tệp đính kèm"},
        {"GET", "/api/attachments/" + std::string(kScopeFile) + "/download", "", 404, "Không tìm thấy tệp đính kèm"},
        {"DELETE", "/api/attachments/" + std::string(kScopeFile), "", 404, "Không tìm thấy tệp đính kèm"},
        {"GET", "/api/attachments?entity_type=customer&entity_id=kh2", "", 404, "Không tìm thấy tệp đính kèm"},
        // An own order stays the clerk's.
        {"PUT", "/api/sales/" + shop.mine, R"({"employee_id":"clerk2"})", 403, kScopeOrderMove},
        {"PUT", "/api/sales/" + shop.mine, R"({"note":"x","employee_id":""})", 403, kScopeOrderMove},
        // Customers.
        {"GET", "/api/customers/kh2", "", 404, kScopeCustomerGone},
        {"GET", "/api/customers/kh3", "", 404, kScopeCustomerGone},
        {"PUT", "/api/customers/kh2", R"({"name":"Của tôi"})", 404, kScopeCustomerGone},
        {"PUT", "/api/customers/kh2", R"({"sales_employee_id":"clerk"})", 403, kScopeCustomerTakeover},
        {"PUT", "/api/customers/kh3", R"({"sales_employee_id":"clerk"})", 403, kScopeCustomerTakeover},
        {"PUT", "/api/customers/nope", R"({"sales_employee_id":"clerk"})", 404, kScopeCustomerGone},
        {"PUT", "/api/customers/kh1", R"({"sales_employee_id":"clerk2"})", 403, kScopeCustomerMove},
        {"PUT", "/api/customers/kh1", R"({"sales_employee_id":"  "})", 403, kScopeCustomerMove},
        {"DELETE", "/api/customers/kh2", "", 404, kScopeCustomerGone},
        // The statement and the sale form keep their own refusals.
        {"GET", statement + "kh2", "", 403, "Bạn chỉ xem được sao kê công nợ của khách mình phụ trách"},
        {"GET", statement + "kh3", "", 403, "Bạn chỉ xem được sao kê công nợ của khách mình phụ trách"},
        {"GET", "/api/sales/customer-info/kh2", "", 403, "Khách này do nhân viên khác phụ trách"},
        {"GET", "/api/sales/deposit-preview/kh2", "", 403, "Khách này do nhân viên khác phụ trách"},
    };
    // EXPECT lets the remaining cases run after a failure. They share one shop, though, so a
    // request that wrongly succeeds can make later cases fail too; the first failure is the one to
    // look at.
    for (const auto& c : cases) {
        auto r = shop.as("clerk", c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << r.body;
        // Compares the whole body, so a changed message or an added member fails the case even
        // when the status is right.
        EXPECT_EQ(r.body, sale_error(c.error)) << c.method << " " << c.target << " " << c.body;
    }
    EXPECT_EQ(shop.snapshot(), before);
    // Asked directly, as the refused confirm request must leave no order marked as confirmed.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders WHERE warehouse_confirmed_at IS NOT NULL"), 0);
    // The fixture's one attachment must survive the refused delete.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM attachments"), 1);
}

// The counterpart of the refusals: the same clerk and routes, but with records in the clerk's
// charge. The steps share one shop and build on each other, so those that delete a record come
// after those that read it.
TEST(SaleScopeRoutes, TheClerksOwnRecordsStayOpen) {
    ScopeShop shop("sale_scope_own");
    const std::string mine = "/api/sales/" + shop.mine;
    EXPECT_EQ(shop.as("clerk", "GET", mine).status, 200);
    // Naming oneself on one's own order changes nobody's charge, so it must not be mistaken for a
    // takeover or a move.
    auto r = shop.as("clerk", "PUT", mine, R"({"note":"của tôi","employee_id":"clerk"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(parse(r).at("data"), "note"), "của tôi");
    // The fixture grants the sales role the warehouse right, so these two show that the 404 for a
    // colleague's order comes from the scope.
    EXPECT_EQ(shop.as("clerk", "POST", mine + "/confirm-warehouse").status, 200);
    EXPECT_EQ(shop.as("clerk", "POST", mine + "/unconfirm-warehouse").status, 200);
    EXPECT_EQ(shop.as("clerk", "GET", "/api/customers/kh1").status, 200);
    // An empty list with an exact body: the shop's only attachment belongs to the colleague's
    // order, and nothing of it may appear here.
    EXPECT_EQ(shop.as("clerk", "GET", "/api/attachments?entity_type=sale&entity_id=" + shop.mine).body, R"({"data":[]})");
    EXPECT_EQ(shop.as("clerk", "GET", "/api/attachments?entity_type=customer&entity_id=kh1").status, 200);
    r = shop.as("clerk", "PUT", "/api/customers/kh1", R"({"name":"Khách riêng","sales_employee_id":"clerk"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(parse(r).at("data"), "name"), "Khách riêng");
    EXPECT_EQ(shop.as("clerk", "GET", "/api/reports/customer-statement?entity_id=kh1").status, 200);
    // The sale form still sells to a customer nobody is in charge of.
    EXPECT_EQ(shop.as("clerk", "GET", "/api/sales/customer-info/kh3").status, 200);
    // kh3 is refused when opened as a customer record, yet the sale form's routes accept it; only
    // a customer in another employee's charge is refused there.
    EXPECT_EQ(shop.as("clerk", "GET", "/api/sales/deposit-preview/kh3").status, 200);
    EXPECT_EQ(shop.as("clerk", "GET", "/api/sales/deposit-preview/kh1").status, 200);
    EXPECT_EQ(shop.as("clerk", "GET", "/api/sale-returns/returnable/" + shop.mine).status, 200);
    // The money and the alerts of the clerk's own customers only.
    EXPECT_EQ(shop.listed("clerk", "/api/receipts", "id"), shop.own_receipt);
    // kh5 is the clerk's as well but has no orders, and kh2 and kh3 are not the clerk's, so kh1
    // alone is left.
    EXPECT_EQ(shop.listed("clerk", "/api/alerts/inactive-customers", "customer_id"), "kh1");
    EXPECT_EQ(shop.as("clerk", "GET", "/api/receipts/" + shop.own_receipt).status, 200);
    // Sends 6 in place of the 5 booked, so the amount read from the table below proves that the
    // update was stored.
    r = shop.as("clerk", "PUT", "/api/receipts/" + shop.own_receipt, ScopeShop::receipt("kh5", 6));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(shop.number("SELECT amount FROM receipts WHERE id = '" + shop.own_receipt + "'"), 6);
    EXPECT_EQ(shop.as("clerk", "DELETE", "/api/receipts/" + shop.own_receipt).status, 200);
    // New records the clerk names as their own.
    r = shop.as("clerk", "POST", "/api/sales", ScopeShop::order("kh1", R"(,"employee_id":"clerk")"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(parse(r).at("data"), "employee_id"), "clerk");
    r = shop.as("clerk", "POST", "/api/customers", R"({"name":"Khách của tôi","sales_employee_id":"clerk"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(parse(r).at("data"), "sales_employee_id"), "clerk");
    // Removed only now, because the reads, the note and the warehouse steps above all need this
    // order; the count then confirms the row is gone.
    EXPECT_EQ(shop.as("clerk", "DELETE", mine).status, 200);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders WHERE id = '" + shop.mine + "'"), 0);
    // A new customer without orders or receipts, so that nothing tied to it can stand in the way
    // of the delete. The answer must also say deleted, not just return 200.
    shop.exec("INSERT INTO customers (id, code, name, sales_employee_id, is_active, created_at, updated_at)"
              " VALUES ('kh4', 'KH4', 'Mới', 'clerk', TRUE, 0, 0)");
    r = shop.as("clerk", "DELETE", "/api/customers/kh4");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(parse(r).at("deleted").as_bool());
}

// Runs the same steps for the owner and for lead, on the records the clerk was refused.
TEST(SaleScopeRoutes, OwnerAndAllSalesRightAreNotLimited) {
    for (const char* who : {"own", "lead"}) {
        // Each caller gets a new shop under its own database name, since the steps hand over and
        // delete records that the next caller expects to find as they were.
        ScopeShop shop(std::string("sale_scope_wide_") + who);
        SCOPED_TRACE(who);
        const std::string theirs = "/api/sales/" + shop.theirs;
        EXPECT_EQ(shop.as(who, "GET", theirs).status, 200);
        EXPECT_EQ(shop.as(who, "GET", "/api/sales/" + shop.loose).status, 200);
        EXPECT_EQ(shop.as(who, "GET", "/api/receipts/" + shop.theirs_receipt).status, 200);
        EXPECT_EQ(shop.as(who, "GET", "/api/customers/kh2").status, 200);
        EXPECT_EQ(shop.as(who, "GET", "/api/attachments?entity_type=sale&entity_id=" + shop.theirs).status, 200);
        EXPECT_EQ(shop.as(who, "GET", "/api/reports/customer-statement?entity_id=kh2").status, 200);
        EXPECT_EQ(shop.as(who, "GET", "/api/sale-returns/returnable/" + shop.theirs).status, 200);
        EXPECT_EQ(shop.as(who, "GET", "/api/sales/deposit-preview/kh2").status, 200);
        // The ids are not known in advance, so they are sorted here the same way as listed() sorts
        // them before the two are compared.
        std::vector<std::string> receipts{shop.theirs_receipt, shop.own_receipt, shop.kh2_receipt};
        std::sort(receipts.begin(), receipts.end());
        EXPECT_EQ(shop.listed(who, "/api/receipts", "id"), receipts[0] + "," + receipts[1] + "," + receipts[2]);
        // Includes kh3, which nobody is in charge of; kh5 is absent because it has no orders.
        EXPECT_EQ(shop.listed(who, "/api/alerts/inactive-customers", "customer_id"), "kh1,kh2,kh3");
        EXPECT_EQ(shop.as(who, "GET", "/api/receipts/" + shop.kh2_receipt).status, 200);
        auto made = shop.as(who, "POST", "/api/sales", ScopeShop::order("kh2", R"(,"employee_id":"clerk2")"));
        // A failed ASSERT leaves the whole test, not just this round, so lead is not tried if the
        // owner fails here.
        ASSERT_EQ(made.status, 200) << made.body;
        made = shop.as(who, "POST", "/api/customers", R"({"name":"Khách giao","sales_employee_id":"clerk2"})");
        ASSERT_EQ(made.status, 200) << made.body;
        // Handing records from one employee to another is theirs to do.
        auto r = shop.as(who, "PUT", theirs, R"({"employee_id":"clerk"})");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(str(parse(r).at("data"), "employee_id"), "clerk");
        r = shop.as(who, "PUT", "/api/customers/kh2", R"({"sales_employee_id":"clerk"})");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(str(parse(r).at("data"), "sales_employee_id"), "clerk");
        // Reaches an order without a salesperson, which the clerk cannot even open.
        EXPECT_EQ(shop.as(who, "POST", "/api/sales/" + shop.loose + "/confirm-warehouse").status, 200);
        // This order belongs to clerk, so neither caller is deleting a record of their own.
        EXPECT_EQ(shop.as(who, "DELETE", "/api/sales/" + shop.mine).status, 200);
    }
}

}  // namespace
}  // namespace mervane::handlers::sales_api::test
