// A salesperson without the all-sales right works only with their own sale
// orders and customers: every route that opens one by id answers as if a
// colleague's record did not exist, and no update hands a record from one
// employee to another. Owners and holders of the right are not limited.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "people/route_table/route_table.hpp"
#include "tests/support/sale_fixture.hpp"

namespace mervane::handlers::sales_api::test {
namespace {

using mervane::test::str;

// The tests compare whole answers, so the wording is part of what they fix. The same text answers
// for a colleague's order, for an order of nobody's and for an id that does not exist; a
// difference between them would tell the clerk that the record is there.
constexpr std::string_view kScopeOrderGone = "Đơn bán không tồn tại (có thể đã bị xoá)";
constexpr std::string_view kScopeCustomerGone = "Không tìm thấy khách hàng";
// The takeover and move texts come with 403 instead of 404: takeover when the clerk puts their own
// id on a record that is not theirs, move when they give away or clear the salesperson of a record
// that is.
constexpr std::string_view kScopeOrderTakeover = "Bạn không thể nhận về mình đơn bán không do bạn phụ trách.";
constexpr std::string_view kScopeOrderMove =
    "Bạn chỉ được ghi đơn bán cho chính mình — không thể chuyển đơn sang nhân viên khác hoặc bỏ trống nhân viên bán "
    "hàng.";
constexpr std::string_view kScopeCustomerTakeover = "Bạn không thể nhận về mình khách hàng không do bạn phụ trách.";
constexpr std::string_view kScopeCustomerMove =
    "Bạn chỉ được giữ khách mình phụ trách — không thể chuyển khách sang nhân viên khác hoặc bỏ trống người phụ "
    "trách.";
constexpr std::string_view kScopeOrderCreate =
    "Bạn chỉ được ghi đơn bán cho chính mình — không thể lập đơn cho nhân viên khác.";
constexpr std::string_view kScopeCustomerCreate =
    "Bạn chỉ được tạo khách do chính mình phụ trách — không thể giao khách cho nhân viên khác.";
constexpr std::string_view kScopeReceiptGone = "Không tìm thấy phiếu thu";

// A fixed id lets the fixture insert the attachment row directly and the cases address the same
// row by path.
constexpr std::string_view kScopeFile = "01JQ0000000000000000000SC1";

// clerk and clerk2 are salespeople; here they may also confirm issues, open
// receipts and returns, so that the scope, not the role, is what refuses
// them. lead holds the all-sales right. kh1 is clerk's customer, kh2
// clerk2's, kh3 nobody's; order `mine` is clerk's, `theirs` clerk2's (paid in
// part, with its receipt), `loose` names no salesperson; the three customers
// are inactive (their orders are old). kh2 and kh5, clerk's customer without
// orders, have a receipt each taken without an order.
struct ScopeShop : SaleShop {
    // The steps build on one another: the sales rights must be in place before team_lead copies
    // them, the customers must exist before they are given a salesperson, and the colleague's
    // order must be sold before an attachment and a receipt can be tied to its id.
    explicit ScopeShop(const std::string& db_name) : SaleShop(db_name) {
        // Where the role already has a row for the feature, only allowed and can_add are raised,
        // and can_edit and can_delete keep their stored values. A missing row is added with all
        // four rights.
        exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at) VALUES"
             " ('sales', 'warehouse.confirm', TRUE, TRUE, TRUE, TRUE, 0),"
             " ('sales', 'fin.receipts', TRUE, TRUE, TRUE, TRUE, 0),"
             " ('sales', 'ops.sale_returns', TRUE, TRUE, TRUE, TRUE, 0)"
             " ON CONFLICT (role, feature) DO UPDATE SET allowed = TRUE, can_add = TRUE");
        // Copies what sales holds at this moment, so rights that WideScopeShop gives to sales
        // later do not reach team_lead. The one right added on top, reports.all_sales, is what
        // sets lead apart from a clerk.
        exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
             " SELECT 'team_lead', feature, TRUE, TRUE, TRUE, TRUE, 0 FROM role_permissions WHERE role = 'sales'"
             " UNION ALL SELECT 'team_lead', 'reports.all_sales', TRUE, FALSE, FALSE, FALSE, 0");
        exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
             " VALUES ('lead', 'lead', 'x', 'Trưởng nhóm', 'team_lead', TRUE, 100)");
        // This connection is held to the end of the constructor, while theirs_receipt is read over
        // a second acquire, so the pool must be able to hand out two at once.
        auto c = api.pool->acquire();
        mervane::test::add_customer(c, {.id = "kh3"});
        mervane::test::add_customer(c, {.id = "kh5"});
        exec("UPDATE customers SET sales_employee_id = 'clerk' WHERE id IN ('kh1', 'kh5')");
        exec("UPDATE customers SET sales_employee_id = 'clerk2' WHERE id = 'kh2'");
        stock("p1", "twh", 100);
        mine = sell(order("kh1", R"(,"employee_id":"clerk")"));
        // Paying 4,000 of the 10,000 along with the sale is what produces the order's receipt.
        // Without it the lookup by sale_order_id below would find no row.
        theirs = sell(order("kh2", R"(,"employee_id":"clerk2","paid":4000,"payment_account_id":"tacc")"));
        loose = sell(order("kh3", ""));
        // Only the row is written; no file is put in place under that name here. The cases that
        // address it expect a refusal, so they do not depend on any content.
        exec("INSERT INTO attachments (id, entity_type, entity_id, stored_name, original_name, mime, size_bytes,"
             " created_at) VALUES ('" +
             std::string(kScopeFile) + "', 'sale', '" + theirs + "', '" + std::string(kScopeFile) +
             ".txt', 'a.txt', NULL, 1, 0)");
        theirs_receipt = api.pool->acquire()
                             .query_one("SELECT id FROM receipts WHERE sale_order_id = $1", theirs)
                             .get<std::string>(0);
        // These two receipts name a customer and no order, so the scope has to judge them by the
        // customer's salesperson: kh5 is the clerk's, kh2 is not.
        own_receipt = receive("kh5");
        kh2_receipt = receive("kh2");
    }
    // The same body serves for creating and for updating a receipt. The doubled braces are fmt's
    // way of writing a literal brace.
    static std::string receipt(const std::string& customer, int amount) {
        return fmt::format(R"({{"receipt_date":{},"entity_id":"{}","account_id":"tacc","amount":{}}})", kSaleDay,
                           customer, amount);
    }
    // Takes the money as the owner, whom the scope does not limit. A failure is recorded with
    // EXPECT and returned as "", because ASSERT cannot be used in a function that returns a value.
    std::string receive(const std::string& customer) {
        auto r = owner("POST", "/api/receipts", receipt(customer, 5));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? str(parse(r).at("data"), "id") : "";
    }
    // The ids of a list answer's rows, sorted, joined by ",".
    std::string listed(const std::string& caller, const std::string& target, const char* id_member) const {
        auto r = as(caller, "GET", target);
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        // The parsed answer is kept in a variable because the rows are references into it. Before
        // C++23, looping straight over a part of the temporary would leave them dangling.
        const auto answer = parse(r);
        std::vector<std::string> ids;
        for (const auto& row : answer.at("data").as_array()) ids.push_back(str(row, id_member));
        // Sorting makes the result independent of the route's own order, so an expected value with
        // several ids has to be sorted the same way. Repeated ids are kept, which means a row
        // listed twice shows up.
        std::sort(ids.begin(), ids.end());
        std::string out;
        for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
        return out;
    }
    // The extra text is pasted raw after the items array, so it must be empty or start with a
    // comma. One piece at 10,000 makes each such order worth 10,000, the figure the revenue test
    // counts on.
    static std::string order(const std::string& customer, const std::string& extra) {
        return fmt::format(R"({{"order_date":{},"customer_id":"{}","warehouse_id":"twh","items":[{}]{}}})", kSaleDay,
                           customer, R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":10000})", extra);
    }
    std::string mine, theirs, loose, theirs_receipt, own_receipt, kh2_receipt;
};

// The target is a string of its own because it is built from ids made at run time. The error is
// only a view and must point at text that outlives the table, such as a literal or one of the
// constants above.
struct ScopeCase {
    std::string method, target, body;
    int status;
    std::string_view error;
};

TEST(SaleScopeRoutes, AColleaguesRecordIsRefusedAndNothingChanges) {
    ScopeShop shop("sale_scope_refused");
    // Taken once the fixture is complete and compared once after the loop, so a write by any of
    // the refused requests shows, whichever case made it.
    const auto before = shop.snapshot();
    const std::string statement = "/api/reports/customer-statement?entity_id=";
    // The PUT cases fix the choice between the two refusals. On a foreign order a body without a
    // salesperson, or with the colleague's own id, gets 404, and one that names the clerk gets
    // 403. An id that does not exist stays at 404 even when the body names the clerk. On the
    // clerk's own records an empty or blank salesperson counts as giving the record away.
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
    // One shop serves the whole table, so a request that did get through could make later cases
    // fail as well. The first failure is the one to look at.
    for (const auto& c : cases) {
        auto r = shop.as("clerk", c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << r.body;
        // An answer that added a detail about the hidden record would fail here even with the
        // right status.
        EXPECT_EQ(r.body, sale_error(c.error)) << c.method << " " << c.target << " " << c.body;
    }
    EXPECT_EQ(shop.snapshot(), before);
    // The fixture confirms no issue and stores one attachment, so 0 and 1 are the values from
    // before the loop.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders WHERE warehouse_confirmed_at IS NOT NULL"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM attachments"), 1);
}

TEST(SaleScopeRoutes, TheClerksOwnRecordsStayOpen) {
    ScopeShop shop("sale_scope_own");
    const std::string mine = "/api/sales/" + shop.mine;
    EXPECT_EQ(shop.as("clerk", "GET", mine).status, 200);
    // Sending one's own id on one's own order is neither a takeover nor a move, so a form may send
    // the field back unchanged.
    auto r = shop.as("clerk", "PUT", mine, R"({"note":"của tôi","employee_id":"clerk"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(parse(r).at("data"), "note"), "của tôi");
    // The issue is confirmed and then undone, so the order is unconfirmed again when it is deleted
    // further down.
    EXPECT_EQ(shop.as("clerk", "POST", mine + "/confirm-warehouse").status, 200);
    EXPECT_EQ(shop.as("clerk", "POST", mine + "/unconfirm-warehouse").status, 200);
    EXPECT_EQ(shop.as("clerk", "GET", "/api/customers/kh1").status, 200);
    // An own record without files answers with an empty list, where the same request for a
    // colleague's record gets 404.
    EXPECT_EQ(shop.as("clerk", "GET", "/api/attachments?entity_type=sale&entity_id=" + shop.mine).body,
              R"({"data":[]})");
    EXPECT_EQ(shop.as("clerk", "GET", "/api/attachments?entity_type=customer&entity_id=kh1").status, 200);
    r = shop.as("clerk", "PUT", "/api/customers/kh1", R"({"name":"Khách riêng","sales_employee_id":"clerk"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(parse(r).at("data"), "name"), "Khách riêng");
    EXPECT_EQ(shop.as("clerk", "GET", "/api/reports/customer-statement?entity_id=kh1").status, 200);
    // The sale form still sells to a customer nobody is in charge of.
    EXPECT_EQ(shop.as("clerk", "GET", "/api/sales/customer-info/kh3").status, 200);
    EXPECT_EQ(shop.as("clerk", "GET", "/api/sales/deposit-preview/kh3").status, 200);
    EXPECT_EQ(shop.as("clerk", "GET", "/api/sales/deposit-preview/kh1").status, 200);
    EXPECT_EQ(shop.as("clerk", "GET", "/api/sale-returns/returnable/" + shop.mine).status, 200);
    // The money and the alerts of the clerk's own customers only.
    EXPECT_EQ(shop.listed("clerk", "/api/receipts", "id"), shop.own_receipt);
    // kh5 is the clerk's customer too but is missing from the alert, because it has no order that
    // could be old.
    EXPECT_EQ(shop.listed("clerk", "/api/alerts/inactive-customers", "customer_id"), "kh1");
    EXPECT_EQ(shop.as("clerk", "GET", "/api/receipts/" + shop.own_receipt).status, 200);
    r = shop.as("clerk", "PUT", "/api/receipts/" + shop.own_receipt, ScopeShop::receipt("kh5", 6));
    ASSERT_EQ(r.status, 200) << r.body;
    // Read from the table and not from the answer, so that the new amount is known to be stored.
    EXPECT_EQ(shop.number("SELECT amount FROM receipts WHERE id = '" + shop.own_receipt + "'"), 6);
    EXPECT_EQ(shop.as("clerk", "DELETE", "/api/receipts/" + shop.own_receipt).status, 200);
    // New records the clerk names as their own.
    r = shop.as("clerk", "POST", "/api/sales", ScopeShop::order("kh1", R"(,"employee_id":"clerk")"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(parse(r).at("data"), "employee_id"), "clerk");
    r = shop.as("clerk", "POST", "/api/customers", R"({"name":"Khách của tôi","sales_employee_id":"clerk"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(parse(r).at("data"), "sales_employee_id"), "clerk");
    // Comes late because the steps above still ask for this order's files, issue and returnable
    // lines by its id.
    EXPECT_EQ(shop.as("clerk", "DELETE", mine).status, 200);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders WHERE id = '" + shop.mine + "'"), 0);
    // kh4 is written by SQL and, unlike kh1, has no orders or receipts hanging on it. The answer
    // to its deletion must then report deleted as true.
    shop.exec("INSERT INTO customers (id, code, name, sales_employee_id, is_active, created_at, updated_at)"
              " VALUES ('kh4', 'KH4', 'Mới', 'clerk', TRUE, 0, 0)");
    r = shop.as("clerk", "DELETE", "/api/customers/kh4");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(parse(r).at("deleted").as_bool());
}

TEST(SaleScopeRoutes, OwnerAndAllSalesRightAreNotLimited) {
    // Each caller gets a database of their own, because the loop body hands over, confirms and
    // deletes records that the next caller needs untouched.
    for (const char* who : {"own", "lead"}) {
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
        std::vector<std::string> receipts{shop.theirs_receipt, shop.own_receipt, shop.kh2_receipt};
        // Receipt ids are made at run time and their order is not known here, so they are sorted
        // to match what listed returns.
        std::sort(receipts.begin(), receipts.end());
        EXPECT_EQ(shop.listed(who, "/api/receipts", "id"), receipts[0] + "," + receipts[1] + "," + receipts[2]);
        // kh5 stays out even for callers who see every customer, since it has no orders.
        EXPECT_EQ(shop.listed(who, "/api/alerts/inactive-customers", "customer_id"), "kh1,kh2,kh3");
        EXPECT_EQ(shop.as(who, "GET", "/api/receipts/" + shop.kh2_receipt).status, 200);
        // New records may name clerk2 although someone else is asking; naming another employee
        // like this gets a clerk 403.
        auto made = shop.as(who, "POST", "/api/sales", ScopeShop::order("kh2", R"(,"employee_id":"clerk2")"));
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
        EXPECT_EQ(shop.as(who, "POST", "/api/sales/" + shop.loose + "/confirm-warehouse").status, 200);
        EXPECT_EQ(shop.as(who, "DELETE", "/api/sales/" + shop.mine).status, 200);
    }
}

// A name the clerk types for a new customer: a colleague's customer of that
// name (or one nobody is in charge of, which the clerk's list hides too) is
// named as such, and a customer the clerk does create is in the clerk's charge.
TEST(SaleScopeRoutes, ACustomerNameOutsideTheScopeIsNamedAndANewOneIsTheClerks) {
    ScopeShop shop("sale_scope_names");
    // Each row stands for one answer of the name check: kh6 is an active customer of a colleague,
    // kh7 is nobody's, kh8 is the clerk's own and kh9 is a colleague's that is switched off.
    shop.exec("INSERT INTO customers (id, code, name, sales_employee_id, is_active, created_at, updated_at) VALUES"
              " ('kh6', 'KH6', 'Đặng Thị Ngọc', 'clerk2', TRUE, 0, 0),"
              " ('kh7', 'KH7', 'Cô Ba Quán', NULL, TRUE, 0, 0),"
              " ('kh8', 'KH8', 'Anh Tư', 'clerk', TRUE, 0, 0),"
              " ('kh9', 'KH9', 'Bác Năm', 'clerk2', FALSE, 0, 0)");
    struct NameCase {
        std::string who, name;
        bool colleagues;
    };
    // The names are percent-encoded UTF-8. Outer spaces and case are ignored, Vietnamese letters
    // included, but accents count, so "Dang Thi Ngoc" is another name. The encoded % after "Đặng
    // Thị" must be taken as a plain character; as an SQL LIKE pattern it would match kh6.
    const NameCase cases[] = {
        {"clerk", "%20%20%C4%91%E1%BA%B7ng%20th%E1%BB%8B%20ng%E1%BB%8Dc%20", true},  // "  đặng thị ngọc "
        {"clerk", "Dang%20Thi%20Ngoc", false},                                       // another name without its accents
        {"clerk", "C%C3%B4%20Ba%20Qu%C3%A1n", true},                                 // nobody's
        {"clerk", "Anh%20T%C6%B0", false},                                           // the clerk's own
        {"clerk", "B%C3%A1c%20N%C4%83m", false},                                     // inactive
        {"clerk", "%C4%90%E1%BA%B7ng%20Th%E1%BB%8B%25", false},                      // "Đặng Thị%": no wildcard
        {"clerk", "", false},
        {"own", "%C4%90%E1%BA%B7ng%20Th%E1%BB%8B%20Ng%E1%BB%8Dc", false},  // the owner sees every customer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who + " " + c.name);
        auto r = shop.as(c.who, "GET", "/api/customer-name-check?name=" + c.name);
        ASSERT_EQ(r.status, 200) << r.body;
        // A positive answer speaks of another employee even for kh7, who has none. A negative
        // answer has no message member at all, whatever the reason for it, so the clerk's own, an
        // inactive and an unknown name look alike.
        EXPECT_EQ(r.body, c.colleagues
                              ? R"({"data":{"colleagues":true,"message":"Khách này do nhân viên khác phụ trách"}})"
                              : R"({"data":{"colleagues":false}})");
    }

    const auto before = shop.count("SELECT COUNT(*) FROM customers");
    // The create route refuses the same match by itself, without relying on the form to have asked
    // the name check first. The name is sent in capitals with spaces around it, and no row may be
    // added.
    auto r = shop.as("clerk", "POST", "/api/customers", R"({"name":" ĐẶNG THỊ NGỌC "})");
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(str(parse(r), "error"), "Khách này do nhân viên khác phụ trách");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM customers"), before);

    r = shop.as("clerk", "POST", "/api/customers", R"({"name":"Khách lẻ Hà"})");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto made = str(parse(r).at("data"), "id");
    // The body names no salesperson and the route fills in the caller. Left empty, the customer
    // would drop out of the clerk's own list, which the search after this checks.
    EXPECT_EQ(str(parse(r).at("data"), "sales_employee_id"), "clerk");
    EXPECT_EQ(shop.listed("clerk", "/api/customers?search=L%E1%BA%BB%20H%C3%A0", "id"), made);

    // The owner may repeat a name that exists, and a salesperson left out stays null instead of
    // becoming the owner.
    r = shop.as("own", "POST", "/api/customers", R"({"name":"Đặng Thị Ngọc"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(parse(r).at("data").at("sales_employee_id").is_null());
}

// Beside ScopeShop's orders and receipts: clerk2's quotation, deposit and
// customer return, and clerk's own quotation. Bình is clerk2, An is clerk.
// Every feature the routes ask for is granted to the sales role, so that
// the scope, not the role, is what refuses An.
struct WideScopeShop : ScopeShop {
    explicit WideScopeShop(const std::string& db_name) : ScopeShop(db_name) {
        // Unlike the update in ScopeShop, this one raises a row that exists in all four columns,
        // so editing and deleting are allowed by role too. ScopeShop's constructor has finished by
        // now, and its customers and orders can be used below.
        exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
             " SELECT 'sales', f, TRUE, TRUE, TRUE, TRUE, 0 FROM unnest(ARRAY['master.customers', 'ops.sales',"
             " 'ops.quotations', 'ops.sale_returns', 'fin.receipts', 'fin.deposits', 'reports.read']) f"
             " ON CONFLICT (role, feature) DO UPDATE SET allowed = TRUE, can_add = TRUE, can_edit = TRUE,"
             " can_delete = TRUE");
        // One tax code on a customer of each salesperson gives the tax check a match inside the
        // scope and a match outside it.
        exec("UPDATE customers SET tax_code = 'MST-CHUNG' WHERE id IN ('kh1', 'kh2')");
        theirs_quote = made("POST", "/api/quotations", quote("kh2", "clerk2"));
        mine_quote = made("POST", "/api/quotations", quote("kh1", "clerk"));
        // The deposit names no salesperson. The tests expect it to follow its customer, so it
        // counts as clerk2's through kh2.
        theirs_deposit = made("POST", "/api/deposits",
                              R"({"direction":"received","entity_id":"kh2","items":[{"product_id":"p1","quantity":1,)"
                              R"("unit_price":1000}]})");
        // Takes back the one piece that was sold, so in the revenue test the 10,000 of this order
        // is cancelled out.
        theirs_return = made("POST", "/api/sale-returns", sale_return(theirs));
    }
    // Sends as the owner, so records of either salesperson can be set up without meeting the
    // scope. A failed request is recorded and gives "" instead of parsing an answer that has no
    // data.
    std::string made(const std::string& method, const std::string& target, const std::string& body) {
        auto r = owner(method, target, body);
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        return r.status == 200 ? str(parse(r).at("data"), "id") : "";
    }
    // An empty employee string makes a quotation that names nobody, which a later test uses to see
    // whom the route puts in charge.
    static std::string quote(const std::string& customer, const std::string& employee) {
        return fmt::format(R"({{"customer_id":"{}","employee_id":"{}","warehouse_id":"twh","items":[)"
                           R"({{"product_id":"p1","unit":"cai","quantity":1,"unit_price":10000}}]}})",
                           customer, employee);
    }
    static std::string sale_return(const std::string& order) {
        return fmt::format(R"({{"sale_order_id":"{}","warehouse_id":"twh","items":[)"
                           R"({{"product_id":"p1","unit":"cai","quantity":1,"unit_price":10000}}]}})",
                           order);
    }
    // Records a refusal of the order's own rules would speak of: An's order
    // with money tied to kh1, An's order whose goods have
    // left, and Bình's quotation turned into an order.
    void add_tied_records() {
        // These records are kept out of the constructor because the test of lists and figures
        // counts on the smaller set: more orders and another quotation would change the ids and
        // totals it expects.
        mine_paid = sell(fmt::format(R"({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","items":[)"
                                     R"({{"product_id":"p1","unit":"cai","quantity":1,"unit_price":10000}}],)"
                                     R"("employee_id":"clerk","paid":4000,"payment_account_id":"tacc"}})",
                                     kSaleDay));
        mine_confirmed = sell(order("kh1", R"(,"employee_id":"clerk")"));
        auto r = owner("POST", "/api/sales/" + mine_confirmed + "/confirm-warehouse");
        EXPECT_EQ(r.status, 200) << r.body;
        converted_quote = made("POST", "/api/quotations", quote("kh2", "clerk2"));
        // Converting writes an order for the quotation's customer and salesperson and leaves its
        // id in converted_sale_id, from where the price history test reads it.
        r = owner("POST", "/api/quotations/" + converted_quote + "/convert", "{}");
        EXPECT_EQ(r.status, 200) << r.body;
    }
    std::string theirs_quote, mine_quote, theirs_deposit, theirs_return;
    // Empty until add_tied_records has run. A case table built before that has targets that lack
    // these ids.
    std::string mine_paid, mine_confirmed, converted_quote;
};

constexpr std::string_view kScopeQuoteGone = "Báo giá không tồn tại (có thể đã bị xoá)";
constexpr std::string_view kScopeDepositGone = "Phiếu cọc không tồn tại (có thể đã bị xoá)";
constexpr std::string_view kScopeReturnGone = "Không tìm thấy phiếu trả hàng";
// These two come with 403, for a request whose body names a colleague's order or customer inside a
// record that is being created or changed.
constexpr std::string_view kScopeNotYourOrder = "Đơn bán này không do bạn phụ trách";
constexpr std::string_view kScopeNotYourCustomer = "Khách này do nhân viên khác phụ trách";

// One case of the scope table: the route as the route table names it, the
// request, the record kind it touches, and the exact answer for An.
struct ScopeRouteCase {
    // Both must repeat the route table's spelling to the letter, parameter names such as ":id"
    // included, because the walk over all routes compares them as text. The request itself is made
    // from method, target and body.
    std::string_view route_method, route;
    std::string kind, method, target, body;
    int status;
    std::string_view error;  // for a case that is answered 200: the whole answer
};

// Builds the table from the ids of one shop, so it fits only that shop's database, and
// add_tied_records must come first if the requests are to be sent. A case added here must leave
// the data as it was, because the table test sends them all to one shop and compares a single
// snapshot at the end.
std::vector<ScopeRouteCase> scope_route_cases(const WideScopeShop& shop) {
    const std::string q = "/api/quotations/" + shop.theirs_quote;
    const std::string d = "/api/deposits/" + shop.theirs_deposit;
    const std::string rt = "/api/sale-returns/" + shop.theirs_return;
    const std::string attach = "/api/attachments?entity_type=";
    const std::string items = R"("items":[{"product_id":"p1","unit":"cai","quantity":1,"unit_price":10000}])";
    return {
        // Customer returns on a colleague's order, and a colleague's return.
        {"POST", "/api/sale-returns", "sale_order", "POST", "/api/sale-returns",
         WideScopeShop::sale_return(shop.theirs), 403, kScopeNotYourOrder},
        {"GET", "/api/sale-returns/:id", "sale_return", "GET", rt, "", 404, kScopeReturnGone},
        {"PUT", "/api/sale-returns/:id", "sale_return", "PUT", rt, WideScopeShop::sale_return(shop.theirs), 404,
         kScopeReturnGone},
        {"DELETE", "/api/sale-returns/:id", "sale_return", "DELETE", rt, "", 404, kScopeReturnGone},
        // Quotations: a colleague's is not there; a new one is the caller's own.
        {"GET", "/api/quotations/:id", "quotation", "GET", q, "", 404, kScopeQuoteGone},
        {"PUT", "/api/quotations/:id", "quotation", "PUT", q, R"({"note":"x"})", 404, kScopeQuoteGone},
        {"PUT", "/api/quotations/:id", "quotation", "PUT", q, R"({"employee_id":"clerk"})", 403,
         "Bạn không thể nhận về mình báo giá không do bạn phụ trách."},
        {"PUT", "/api/quotations/:id", "quotation", "PUT", "/api/quotations/" + shop.mine_quote,
         R"({"employee_id":"clerk2"})", 403,
         "Bạn chỉ được ghi báo giá cho chính mình — không thể chuyển báo giá sang nhân viên khác."},
        {"PUT", "/api/quotations/:id", "customer", "PUT", "/api/quotations/" + shop.mine_quote,
         R"({"customer_id":"kh2"})", 403, kScopeNotYourCustomer},
        {"DELETE", "/api/quotations/:id", "quotation", "DELETE", q, "", 404, kScopeQuoteGone},
        {"DELETE", "/api/quotations/:id", "quotation", "DELETE", "/api/quotations/" + shop.converted_quote, "", 404,
         kScopeQuoteGone},
        {"POST", "/api/quotations/:id/convert", "quotation", "POST", q + "/convert", "{}", 404,
         "Báo giá không tồn tại"},
        {"POST", "/api/quotations", "quotation", "POST", "/api/quotations", WideScopeShop::quote("kh1", "clerk2"), 403,
         "Bạn chỉ được ghi báo giá cho chính mình — không thể lập báo giá cho nhân viên khác."},
        {"POST", "/api/quotations", "customer", "POST", "/api/quotations", WideScopeShop::quote("kh2", "clerk"), 403,
         kScopeNotYourCustomer},
        // Deposits of a colleague's customer.
        {"GET", "/api/deposits/:id", "deposit", "GET", d, "", 404, kScopeDepositGone},
        {"POST", "/api/deposits/:id/cancel", "deposit", "POST", d + "/cancel", "{}", 404, kScopeDepositGone},
        {"POST", "/api/deposits/:id/refund", "deposit", "POST", d + "/refund", "{}", 404, kScopeDepositGone},
        {"DELETE", "/api/deposits/:id", "deposit", "DELETE", d, "", 404, kScopeDepositGone},
        {"POST", "/api/deposits", "customer", "POST", "/api/deposits",
         R"({"direction":"received","entity_id":"kh2","items":[{"product_id":"p1","quantity":1,"unit_price":1000}]})",
         403, kScopeNotYourCustomer},
        // Receipts against a colleague's order or customer.
        {"POST", "/api/receipts", "customer", "POST", "/api/receipts", ScopeShop::receipt("kh2", 5), 403,
         kScopeNotYourCustomer},
        {"POST", "/api/receipts", "sale_order", "POST", "/api/receipts",
         fmt::format(R"({{"receipt_date":{},"entity_id":"kh1","account_id":"tacc","amount":5,"sale_order_id":"{}"}})",
                     kSaleDay, shop.theirs),
         403, kScopeNotYourOrder},
        {"POST", "/api/receipts", "sale_order", "POST", "/api/receipts",
         fmt::format(R"({{"receipt_date":{},"entity_id":"kh1","account_id":"tacc","amount":5,)"
                     R"("allocate_to_orders":["{}"]}})",
                     kSaleDay, shop.theirs),
         403, kScopeNotYourOrder},
        {"PUT", "/api/receipts/:id", "sale_order", "PUT", "/api/receipts/" + shop.own_receipt,
         fmt::format(R"({{"receipt_date":{},"entity_id":"kh5","account_id":"tacc","amount":5,"sale_order_id":"{}"}})",
                     kSaleDay, shop.theirs),
         403, kScopeNotYourOrder},
        // Sale orders for a colleague's customer.
        {"POST", "/api/sales", "customer", "POST", "/api/sales", ScopeShop::order("kh2", R"(,"employee_id":"clerk")"),
         403, kScopeNotYourCustomer},
        {"PUT", "/api/sales/:id", "customer", "PUT", "/api/sales/" + shop.mine, R"({"customer_id":"kh2"})", 403,
         kScopeNotYourCustomer},
        // The scope answers before the order's own rules: money tied to the
        // old customer, a confirmed issue.
        {"PUT", "/api/sales/:id", "customer", "PUT", "/api/sales/" + shop.mine_paid, R"({"customer_id":"kh2"})", 403,
         kScopeNotYourCustomer},
        {"PUT", "/api/sales/:id", "customer", "PUT", "/api/sales/" + shop.mine_confirmed, R"({"customer_id":"kh2"})",
         403, kScopeNotYourCustomer},
        // A colleague's customer counts as no customer for the suggested
        // price (prices are kept per customer here, so none is found: p1 has
        // no price of its own); An's own customer keeps his last price.
        {"GET", "/api/products/:id/suggested-price", "customer", "GET",
         "/api/products/p1/suggested-price?customer_id=kh2", "", 200, R"({"data":{"price":0.0,"source":"default"}})"},
        {"GET", "/api/products/:id/suggested-price", "customer", "GET",
         "/api/products/p1/suggested-price?customer_id=kh1", "", 200,
         R"({"data":{"price":10000.0,"source":"this_customer"}})"},
        // Imports that hand a customer to a colleague or take one over.
        {"POST", "/api/customers/import", "customer", "POST", "/api/customers/import",
         R"({"rows":[{"name":"Khách nhập","sales_employee":"clerk2"}]})", 403,
         "Dòng 2: bạn chỉ được nhập khách do chính mình phụ trách — không thể giao khách cho nhân viên khác."},
        {"POST", "/api/customers/import", "customer", "POST", "/api/customers/import",
         R"({"rows":[{"code":"kh2","name":"Của tôi"}],"on_duplicate":"update"})", 403,
         "Dòng 2: mã 'kh2' là khách không do bạn phụ trách — bạn không thể cập nhật khách này."},
        // Switching a colleague's customer off.
        {"POST", "/api/active-toggle", "customer", "POST", "/api/active-toggle",
         R"({"entity":"customers","id":"kh2","is_active":false})", 403,
         "Bạn chỉ được đổi trạng thái khách mình phụ trách"},
        // Files of a colleague's records.
        {"POST", "/api/attachments", "quotation", "POST", attach + "quotation&entity_id=" + shop.theirs_quote, "", 403,
         "Báo giá này không do bạn phụ trách"},
        {"POST", "/api/attachments", "deposit", "POST", attach + "deposit&entity_id=" + shop.theirs_deposit, "", 403,
         "Phiếu đặt cọc này không do bạn phụ trách"},
        {"POST", "/api/attachments", "sale_return", "POST", attach + "sale_return&entity_id=" + shop.theirs_return, "",
         403, "Phiếu trả hàng này không do bạn phụ trách"},
        {"GET", "/api/attachments", "quotation", "GET", attach + "quotation&entity_id=" + shop.theirs_quote, "", 404,
         "Không tìm thấy tệp đính kèm"},
        {"GET", "/api/attachments", "deposit", "GET", attach + "deposit&entity_id=" + shop.theirs_deposit, "", 404,
         "Không tìm thấy tệp đính kèm"},
        {"GET", "/api/attachments", "sale_return", "GET", attach + "sale_return&entity_id=" + shop.theirs_return, "",
         404, "Không tìm thấy tệp đính kèm"},
    };
}

TEST(SaleScopeRoutes, EveryRouteRefusesAColleaguesRecordAndChangesNothing) {
    WideScopeShop shop("sale_scope_table");
    // Must run before the snapshot, which has to include these records, and before the table is
    // built, which copies their ids into its targets.
    shop.add_tied_records();
    const auto before = shop.snapshot();
    const auto files = shop.count("SELECT COUNT(*) FROM attachments");
    const auto returns = shop.count("SELECT COUNT(*) FROM sale_returns");
    for (const auto& c : scope_route_cases(shop)) {
        auto r = shop.as("clerk", c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << r.body;
        // The error column has two meanings: a refusal text that is first wrapped into the error
        // body, or, for a 200, the whole answer as it stands.
        EXPECT_EQ(r.body, c.status == 200 ? std::string(c.error) : sale_error(c.error))
            << c.method << " " << c.target << " " << c.body;
    }
    EXPECT_EQ(shop.snapshot(), before);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM attachments"), files);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_returns"), returns);
    // This is about the is_active column, which the refused toggle of kh2 would have cleared. The
    // inactive customers of the alert are a different matter, judged by the age of their orders.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM customers WHERE NOT is_active"), 0);
}

TEST(SaleScopeRoutes, ListsAndFiguresShowOnlyTheCallersOwn) {
    WideScopeShop shop("sale_scope_lists");
    // An sees his quotation only, no deposit and no return of Bình's; Bình
    // and the owner see theirs.
    EXPECT_EQ(shop.listed("clerk", "/api/quotations", "id"), shop.mine_quote);
    EXPECT_EQ(shop.listed("clerk2", "/api/quotations", "id"), shop.theirs_quote);
    EXPECT_EQ(shop.listed("clerk", "/api/deposits", "id"), "");
    EXPECT_EQ(shop.listed("clerk2", "/api/deposits", "id"), shop.theirs_deposit);
    EXPECT_EQ(shop.listed("own", "/api/deposits", "id"), shop.theirs_deposit);
    EXPECT_EQ(shop.listed("clerk", "/api/sale-returns", "id"), "");
    EXPECT_EQ(shop.listed("clerk2", "/api/sale-returns", "id"), shop.theirs_return);
    // kh1 and kh2 share the code, but the clerk is told of kh1 only, so the duplicate check does
    // not name a colleague's customer.
    EXPECT_EQ(shop.listed("clerk", "/api/customer-tax-check?tax_code=MST-CHUNG", "id"), "kh1");
    EXPECT_EQ(shop.listed("own", "/api/customer-tax-check?tax_code=MST-CHUNG", "id"), "kh1,kh2");
    // The ids refused to the clerk elsewhere open for these two callers, which shows that the
    // refusals come from the scope and not from a bad id.
    for (const char* who : {"clerk2", "own"}) {
        SCOPED_TRACE(who);
        EXPECT_EQ(shop.as(who, "GET", "/api/quotations/" + shop.theirs_quote).status, 200);
        EXPECT_EQ(shop.as(who, "GET", "/api/deposits/" + shop.theirs_deposit).status, 200);
        EXPECT_EQ(shop.as(who, "GET", "/api/sale-returns/" + shop.theirs_return).status, 200);
    }
    // The product groups' revenue counts An's own orders: his 10 000 sold,
    // none of Bình's 10 000 (less its return) or the order of nobody's.
    auto total = [&](const std::string& who) {
        auto r = shop.as(who, "GET", "/api/reports/revenue-by-product-group");
        EXPECT_EQ(r.status, 200) << r.body;
        // A total of -1 after a failed request cannot be mistaken for a real total of 0.
        return r.status == 200 ? parse(r).at("total_revenue").to_number<double>() : -1.0;
    };
    EXPECT_EQ(total("clerk"), 10000);
    // The owner's 20,000 is made up of 10,000 for the clerk's order, 10,000 for the one of
    // nobody's, and 10,000 less the 10,000 returned for clerk2's.
    EXPECT_EQ(total("own"), 20000);
}

// The price history lists the caller's own sales only: An sees his three
// orders' prices, none of Bình's or of the order of nobody's; the owner sees all.
TEST(SaleScopeRoutes, ThePriceHistoryShowsOnlyTheCallersOwnSales) {
    WideScopeShop shop("sale_scope_price_history");
    shop.add_tied_records();
    // Read from the quotation's row, because add_tied_records keeps the quotation's id and not the
    // id of the order it became.
    const std::string converted =
        shop.api.pool->acquire()
            .query_one("SELECT converted_sale_id FROM quotations WHERE id = $1", shop.converted_quote)
            .get<std::string>(0);
    // Joins ids the way listed does. The two must agree on order and separator, or the comparisons
    // below fail for the wrong reason.
    auto sorted = [](std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        std::string out;
        for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
        return out;
    };
    const std::string report = "/api/reports/price-history?price_type=sale";
    // Each of these orders has a single line, so its id must come up exactly once; a query that
    // multiplied rows would show as a repeated id.
    EXPECT_EQ(shop.listed("clerk", report, "order_id"), sorted({shop.mine, shop.mine_paid, shop.mine_confirmed}));
    // The first order stays in the history although its piece was returned, and the order made by
    // the conversion counts as clerk2's.
    EXPECT_EQ(shop.listed("clerk2", report, "order_id"), sorted({shop.theirs, converted}));
    EXPECT_EQ(shop.listed("own", report, "order_id"),
              sorted({shop.mine, shop.mine_paid, shop.mine_confirmed, shop.theirs, converted, shop.loose}));
}

TEST(SaleScopeRoutes, TheColleagueStillWorksWithTheirOwnRecords) {
    WideScopeShop shop("sale_scope_theirs");
    auto r = shop.as("clerk2", "POST", "/api/deposits/" + shop.theirs_deposit + "/cancel", "{}");
    EXPECT_EQ(r.status, 200) << r.body;
    // The upload has no content, so the test does not demand success. It asks only that the scope
    // lets clerk2 past, which rules out 403 and 404.
    r = shop.as("clerk2", "POST", "/api/attachments?entity_type=quotation&entity_id=" + shop.theirs_quote, "");
    EXPECT_NE(r.status, 403) << r.body;
    EXPECT_NE(r.status, 404) << r.body;
    r = shop.as("clerk2", "PUT", "/api/quotations/" + shop.theirs_quote, R"({"note":"của Bình"})");
    EXPECT_EQ(r.status, 200) << r.body;
    r = shop.as("clerk2", "POST", "/api/quotations/" + shop.theirs_quote + "/convert", "{}");
    ASSERT_EQ(r.status, 200) << r.body;
    // The two are the fixture's order and the one just converted, so the count also shows that
    // converting keeps the quotation's customer and salesperson.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders WHERE employee_id = 'clerk2' AND customer_id = 'kh2'"), 2);
    // An's new quotation that names nobody is his, and stays in his list.
    r = shop.as("clerk", "POST", "/api/quotations", WideScopeShop::quote("kh1", ""));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string fresh = str(parse(r).at("data"), "id");
    // The new id may sort before or after the old one, so min and max put the pair in the order
    // listed uses.
    EXPECT_EQ(shop.listed("clerk", "/api/quotations", "id"),
              std::min(fresh, shop.mine_quote) + "," + std::max(fresh, shop.mine_quote));
}

// Every declaration says how the scope applies to it: the rule it takes, or
// why it lies outside, never both and never neither, and every route that
// takes the scope by its path or body has a case in the table test above. A
// new route must say how the scope applies to it.
TEST(SaleScopeRoutes, EveryRouteOfTheTableIsPlacedInTheScope) {
    // The pointers are used after the loop that collects them, so all_routes() has to give access
    // to a table that outlives it; with a temporary they would dangle.
    std::vector<const route_table::Route*> scoped;
    for (const auto& r : app::all_routes()) {
        const auto& place = r.sales_scope;
        // The walk covers the program's own route table, so a new route without a placement fails
        // here with its method, path and name, without an edit to this test.
        EXPECT_TRUE(place.use || !place.outside_because.empty())
            << r.method << " " << r.path << " (" << r.name << ") is neither in the sales scope"
            << " nor declared outside it";
        EXPECT_FALSE(place.use && !place.outside_because.empty())
            << r.method << " " << r.path << " is both scoped and outside the scope";
        if (place.use) scoped.push_back(&r);
    }
    // No request is sent in this test; the shop is needed only because the table is built from its
    // ids. add_tied_records can be left out, since the ids it would fill in affect the targets and
    // not the route names compared below.
    WideScopeShop shop("sale_scope_walk");
    const auto cases = scope_route_cases(shop);
    // Routes the first table test of this file covers, with their cases there.
    const std::pair<std::string_view, std::string_view> covered_above[] = {
        {"GET", "/api/sales/:id"},
        {"PUT", "/api/sales/:id"},
        {"DELETE", "/api/sales/:id"},
        {"POST", "/api/sales/:id/confirm-warehouse"},
        {"POST", "/api/sales/:id/unconfirm-warehouse"},
        {"GET", "/api/receipts/:id"},
        {"DELETE", "/api/receipts/:id"},
        {"GET", "/api/sale-returns/returnable/:sale_order_id"},
        {"POST", "/api/customers"},
        {"GET", "/api/customers/:id"},
        {"PUT", "/api/customers/:id"},
        {"DELETE", "/api/customers/:id"},
        {"DELETE", "/api/attachments/:id"},
        {"GET", "/api/attachments/:id/download"},
        {"GET", "/api/reports/customer-statement"},
        {"GET", "/api/sales/customer-info/:id"},
        {"GET", "/api/sales/deposit-preview/:customer_id"},
    };
    for (const auto* s : scoped) {
        // The lists and figures have their own tests.
        if (s->sales_scope.use == permissions::ScopeUse::filter) continue;
        // Method and path must match together: a case for GET does not cover PUT on the same path.
        // Renaming a path in the route table makes this fail until the cases are renamed with it.
        const bool has_case =
            std::any_of(cases.begin(), cases.end(),
                        [&](const auto& c) { return c.route_method == s->method && c.route == s->path; }) ||
            std::find(std::begin(covered_above), std::end(covered_above), std::pair{s->method, s->path}) !=
                std::end(covered_above);
        EXPECT_TRUE(has_case) << s->method << " " << s->path << " takes the scope but no case tries it";
    }
}

}  // namespace
}  // namespace mervane::handlers::sales_api::test
