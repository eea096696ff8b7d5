// What a master input may hold: names never keep bidirectional controls, and
// money and quantity figures stay within their bounds, by the create and
// update routes and by the imports; a huge figure stored before the bound
// existed cannot break the start page.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include "auth/tokens.hpp"
#include "tests/support/master_fixture.hpp"
#include "tests/support/partner_documents.hpp"

namespace mervane::partners {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

// Drives the create, update and import routes of customers, suppliers and products over a fresh
// shop, then compares both the answers and the stored rows with what is expected. Names are tried
// first, then import figures, then huge values written straight into the tables, and last the
// typed request bodies. Each test builds its own MasterShop, so counts over whole tables see only
// that test's rows. Refused figures sit beside accepted ones at exactly the bound, which pins the
// limit from both sides.
struct MasterTable {
    const char* path;
    // Joined into the SQL text as it stands, since a table name cannot be passed as a statement
    // parameter.
    const char* table;
};

// The three masters get identical bodies in the name test, so a route added here must take a
// create with a name alone, and an import row that carries a unit.
constexpr MasterTable kMasters[] = {
    {"/api/customers", "customers"}, {"/api/suppliers", "suppliers"}, {"/api/products", "products"}};

// Every bidi control, each one where a user would not see it.
const std::string kHidden = "\u202E\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u061C";

TEST(MasterNames, BidiControlsAreStrippedOnCreateUpdateAndImport) {
    MasterShop s("master_bidi");
    for (const auto& m : kMasters) {
        SCOPED_TRACE(m.path);
        // A control stands between the last letter and the closing space, and the stored name has
        // neither, so removing controls and trimming spaces must work together.
        auto created = s.owner("POST", m.path, R"({"name":" Bình\u202EhniM\u200F "})");
        ASSERT_EQ(created.status, 200) << created.body;
        const std::string id(parse(created).at("data").at("id").as_string());
        EXPECT_EQ(std::string(parse(created).at("data").at("name").as_string()), "BìnhhniM");
        EXPECT_EQ(s.text(std::string("SELECT name FROM ") + m.table + " WHERE id = '" + id + "'"), "BìnhhniM");

        // Only the outer spaces of a name go: the one between the two words lies next to two
        // controls and has to survive their removal.
        auto updated = s.owner("PUT", std::string(m.path) + "/" + id, R"({"name":"\u2066Tư\u2069 \u061CHoà"})");
        ASSERT_EQ(updated.status, 200) << updated.body;
        EXPECT_EQ(s.text(std::string("SELECT name FROM ") + m.table + " WHERE id = '" + id + "'"), "Tư Hoà");

        // Nothing but controls and spaces is no name at all.
        auto blank = s.owner("POST", m.path, "{\"name\":\" " + kHidden + " \"}");
        // The name is empty once controls and spaces are gone, so it gets the refusal for a
        // missing name rather than being stored as an invisible one.
        EXPECT_EQ(blank.status, 400);
        EXPECT_EQ(blank.body, error_body("Vui lòng nhập tên"));

        // The first row has a control run in front of its leading space and another inside the
        // word, and must become AnKhang. The second holds nothing but controls and must fail
        // without stopping the first, so the request as a whole still answers 200.
        auto imported = s.owner("POST", std::string(m.path) + "/import",
                                "{\"rows\":[{\"code\":\"NHAP1\",\"unit\":\"cái\",\"name\":\"" + kHidden + " An" +
                                    kHidden + "Khang \"},{\"unit\":\"cái\",\"name\":\"" + kHidden + "\"}]}");
        ASSERT_EQ(imported.status, 200) << imported.body;
        // Plain auto copies the array, so the rows do not depend on how long the parsed result
        // lives.
        const auto rows = parse(imported).at("data").at("rows").as_array();
        EXPECT_EQ(std::string(rows.at(0).at("name").as_string()), "AnKhang");
        EXPECT_EQ(std::string(rows.at(0).at("action").as_string()), "create");
        EXPECT_EQ(std::string(rows.at(1).at("action").as_string()), "error");
        EXPECT_EQ(s.text(std::string("SELECT name FROM ") + m.table + " WHERE code = 'NHAP1'"), "AnKhang");
    }
    // Looks at what the three tables really hold after all the rounds, whichever route wrote it.
    // The bracket expression lists the same twelve controls as kHidden, partly as ranges, so the
    // two must be changed together.
    EXPECT_EQ(
        s.text("SELECT count(*)::text FROM (SELECT name FROM customers UNION ALL SELECT name FROM suppliers"
               " UNION ALL SELECT name FROM products) n WHERE name ~ '[\u200E\u200F\u202A-\u202E\u2066-\u2069\u061C]'"),
        "0");
}

}  // namespace
}  // namespace mervane::partners

// Money and quantity bounds of the imports: a figure at its bound is stored,
// a row with one past it fails alone, naming the field.
namespace mervane::partners {
namespace {

using test::MasterShop;
using test::parse;

// Works on its own copy of the body, so one template serves several figures. Only the first X is
// replaced, and the template must contain one before any other capital X: without it find gives
// npos and replace throws std::out_of_range.
std::string with_figure(std::string body, std::string_view figure) {
    body.replace(body.find('X'), 1, figure);
    return body;
}

// Each case sends three rows in one request: the figure as a JSON number, the same figure as text,
// and a row exactly at the bound. The first two must fail and the third must be created.
TEST(MasterBounds, ImportRowsBeyondTheBoundFailAlone) {
    MasterShop s("master_import_bounds");
    struct ImportBound {
        const char* path;
        std::string row;  // with X
        // Written as the answer to the JSON number, which is echoed as 1.7e+308. The wording for
        // the text form is derived from it in the loop.
        std::string error;
    };
    const ImportBound cases[] = {
        {"/api/customers/import", R"({"name":"A","opening_balance":X})",
         "Nợ đầu kỳ: '1.7e+308' vượt giới hạn (tối đa ±10^15)"},
        {"/api/customers/import", R"({"name":"A","credit_limit":X})",
         "Hạn mức nợ: '1.7e+308' vượt giới hạn (tối đa ±10^15)"},
        {"/api/suppliers/import", R"({"name":"A","opening_balance":X})",
         "Nợ đầu kỳ: '1.7e+308' vượt giới hạn (tối đa ±10^15)"},
        {"/api/products/import", R"({"name":"A","unit":"cái","default_price":X})",
         "Giá bán: '1.7e+308' vượt giới hạn (tối đa ±10^15)"},
        {"/api/products/import", R"({"name":"A","unit":"cái","min_stock":X})",
         "Tồn tối thiểu: '1.7e+308' vượt giới hạn (tối đa ±10^12)"},
    };
    // Counts across all cases, so the accepted rows are named B1 to B5 in table order.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.row);
        // The bound is read from the expected message: a text with 10^12 marks a quantity, and
        // everything else is taken as money at 10^15. A case with another limit would need its own
        // branch here.
        const std::string bound =
            std::string(c.error).find("10^12") != std::string::npos ? "1000000000000" : "1000000000000000";
        const std::string fit = "B" + std::to_string(++n);
        std::string ok = with_figure(c.row, bound);
        // Renames the row at the bound from A to its B name, so that a later search for A finds
        // only rows that should have been refused.
        ok.replace(ok.find("\"A\""), 3, "\"" + fit + "\"");
        auto r = s.owner("POST", c.path,
                         "{\"rows\":[" + with_figure(c.row, "1.7e308") + "," + with_figure(c.row, "\"1.7e308\"") + "," +
                             ok + "]}");
        ASSERT_EQ(r.status, 200) << r.body;
        const auto rows = parse(r).at("data").at("rows").as_array();
        EXPECT_EQ(std::string(rows.at(0).at("action").as_string()), "error");
        EXPECT_EQ(boost::json::serialize(rows.at(0).at("errors")), "[\"" + c.error + "\"]");
        // A figure sent as text is quoted back as it was typed, 1.7e308 without the plus sign, so
        // those eight characters are swapped before comparing.
        std::string typed = c.error;
        typed.replace(typed.find("1.7e+308"), 8, "1.7e308");
        EXPECT_EQ(boost::json::serialize(rows.at(1).at("errors")), "[\"" + typed + "\"]");
        EXPECT_EQ(std::string(rows.at(2).at("action").as_string()), "create") << r.body;
    }
    EXPECT_EQ(s.text("SELECT count(*)::text FROM customers WHERE name = 'A'"), "0");
    EXPECT_EQ(s.text("SELECT count(*)::text FROM products WHERE name = 'A'"), "0");
    // Cases four and five are the product ones, so the rows are B4 with the price at its bound and
    // B5 with the minimum stock at its bound, the other figure being 0. This must run before the
    // units import below, which adds another product.
    EXPECT_EQ(
        s.text("SELECT string_agg(default_price::text || '/' || min_stock::text, ',' ORDER BY name) FROM products"),
        "1e+15/0,0/1000000000000");
    // The extra units of a product row: factor and price have their bounds too.
    auto units = s.owner("POST", "/api/products/import",
                         R"({"rows":[{"name":"T1","unit":"cái","units":"Thùng=2000000000000"},)"
                         R"({"name":"T2","unit":"cái","units":"Thùng=12=2000000000000000"},)"
                         R"({"name":"T3","unit":"cái","units":"Thùng=1000000000000=1000000000000000"}]})");
    // The units text reads name=factor=price, with the price optional. T1 has a factor of 2*10^12,
    // twice its bound; T2 has a plain factor of 12 but a price of 2*10^15; T3 has both exactly at
    // their bounds and is taken.
    ASSERT_EQ(units.status, 200) << units.body;
    const auto rows = parse(units).at("data").at("rows").as_array();
    EXPECT_EQ(boost::json::serialize(rows.at(0).at("errors")),
              R"x(["Hệ số quy đổi của 'Thùng': '2000000000000' vượt giới hạn (tối đa ±10^12)"])x");
    EXPECT_EQ(boost::json::serialize(rows.at(1).at("errors")),
              R"x(["Giá bán của 'Thùng': '2000000000000000' vượt giới hạn (tối đa ±10^15)"])x");
    EXPECT_EQ(std::string(rows.at(2).at("action").as_string()), "create") << units.body;
}

// Values stored before the bound existed: the start page still answers.
TEST(MasterBounds, HugeStoredFiguresDoNotBreakTheDashboard) {
    // The figures are written through the connection, as the routes would refuse them. Each total
    // needs at least two rows: one 1.7e308 still fits a double, while two make 3.4e308, past the
    // largest double of about 1.797e308.
    MasterShop s("dashboard_huge");
    auto c = s.api.pool->acquire();
    test::add_document_masters(c);
    // Orders dated now fall in the current month, which month_revenue needs.
    const std::int64_t now = mervane::auth::unix_now();
    for (const char* id : {"k1", "k2"}) {
        test::add_customer(c, {.id = id, .opening_balance = 1.7e308, .opening_remaining = 1.7e308});
        test::add_sale_order(c, {.id = std::string("so") + id, .partner_id = id, .date = now, .total = 1000});
        // The order is added with an ordinary total of 1000, and only its revenue is then raised
        // to the huge figure.
        c.exec("UPDATE sale_orders SET revenue = 1.7e308 WHERE id = $1", std::string("so") + id);
    }
    test::add_supplier(c, "s1", 1.7e308);
    test::add_supplier(c, "s2", 1.7e308);
    // The statements build on each other: the accounts already there are raised before a second
    // one is added, and stock and order lines are selected from the products just inserted.
    // Quantity times cost is 1e400, which overflows within a single row, before any summing. The
    // order lines pair every order with every product.
    c.exec_script(
        "INSERT INTO products (id, code, name, default_price, created_at, updated_at) VALUES"
        " ('p1', 'P1', 'P1', 1.7e308, 0, 0), ('p2', 'P2', 'P2', 1.7e308, 0, 0);"
        "UPDATE accounts SET opening_balance = 1.7e308;"
        "INSERT INTO accounts (id, code, name, opening_balance, created_at, updated_at)"
        " VALUES ('a2', 'TK2', 'TK2', 1.7e308, 0, 0);"
        "INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost)"
        " SELECT 'i' || p.id, p.id, 'twh', 1e200, 1e200 FROM products p;"
        "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total)"
        " SELECT 'li' || so.id || p.id, so.id, p.id, 'cai', 1.7e308, 1, 1.7e308 FROM sale_orders so, products p");
    // Both users must get an answer, but the totals are compared for the owner only.
    for (const char* who : {"owner1", "clerk1"}) {
        auto r = s.as(who, "GET", "/api/dashboard/stats");
        ASSERT_EQ(r.status, 200) << who << r.body;
        const auto d = parse(r).at("data");
        if (std::string_view(who) == "owner1") {
            // A total beyond the range is answered as the largest finite double, since JSON has no
            // way to write infinity.
            EXPECT_EQ(d.at("receivable").as_double(), 1.7976931348623157e308);
            EXPECT_EQ(d.at("payable").as_double(), 1.7976931348623157e308);
            EXPECT_EQ(d.at("month_revenue").as_double(), 1.7976931348623157e308);
            EXPECT_EQ(d.at("cash_on_hand").as_double(), 1.7976931348623157e308);
            EXPECT_TRUE(d.at("inventory_value").is_number()) << r.body;
        }
    }
}

}  // namespace
}  // namespace mervane::partners

// Money and quantity bounds of the request bodies: every create and update
// route refuses a figure past its bound with 400 naming the member, in the
// words of the route's own body refusals, and stores nothing; a figure at
// the bound is taken.
namespace mervane::partners {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

constexpr std::string_view kBodyPrefix = "Failed to parse the request body as JSON: ";

// The value comes with its kind, such as "integer `5`", because the message tells integers from
// floating point. The column is that of the figure's last byte: in
// {"name":"K","opening_balance":1.7e308} the figure fills bytes 31 to 37, giving 37. Letters such
// as á count as two.
std::string money_refusal(std::string_view member, std::string_view value, int column) {
    return fmt::format("{}: invalid value: {}, expected a money amount within ±10^15 at line 1 column {}", member,
                       value, column);
}

TEST(MasterBounds, RequestBodiesRefuseFiguresBeyondTheBound) {
    MasterShop s("request_bounds");
    {
        // The inner block gives up this connection before the first request is sent.
        auto c = s.api.pool->acquire();
        test::add_document_masters(c);
        test::add_customer(c, {.id = "k1"});
    }
    // The bound is inclusive and holds for negative amounts too. This customer and the product
    // below are also the targets of the PUT cases.
    auto at_bound = s.owner("POST", "/api/customers", R"({"name":"Biên","opening_balance":-1000000000000000})");
    ASSERT_EQ(at_bound.status, 200) << at_bound.body;
    const std::string customer(parse(at_bound).at("data").at("id").as_string());
    at_bound = s.owner("POST", "/api/products",
                       R"({"name":"Biên","unit":"cái","default_price":1e15,"min_stock":1e12,)"
                       R"("units":[{"unit_name":"Thùng","conversion_factor":1000000000000,"unit_price":1e15}]})");
    ASSERT_EQ(at_bound.status, 200) << at_bound.body;
    const std::string product(parse(at_bound).at("data").at("id").as_string());
    // What the refused requests could have touched.
    const auto stored = [&] {
        // Puts row counts and figures into one string, so a single comparison shows both an added
        // row and a changed figure. It relies on a customer and a product existing: string_agg
        // over no rows is NULL, which would drop the whole figures entry from the result.
        return s.text(
            "SELECT string_agg(t || ':' || n, ',') FROM (SELECT 'customers' AS t, count(*)::text AS n FROM customers"
            " UNION ALL SELECT 'products', count(*)::text FROM products UNION ALL SELECT 'units', count(*)::text FROM"
            " product_units UNION ALL SELECT 'sales', count(*)::text FROM sale_orders UNION ALL SELECT 'purchases',"
            " count(*)::text FROM purchase_orders UNION ALL SELECT 'receipts', count(*)::text FROM receipts UNION ALL"
            " SELECT 'figures', (SELECT string_agg(opening_balance::text, '/' ORDER BY id) FROM customers) ||"
            " (SELECT string_agg(default_price::text || '/' || min_stock::text, '/') FROM products)) x");
    };
    // Taken after the accepted requests, so their rows belong to the state that must not change.
    const auto before = stored();
    // Names the product created above and asks for 1e13 of it, ten times the quantity bound.
    const std::string sale_line = R"({"customer_id":"k1","warehouse_id":"twh","items":[{"product_id":")" + product +
                                  R"(","unit":"cái","quantity":1e13,"unit_price":1}]})";
    struct BoundCase {
        std::string method, target, body;
        std::string answer;  // the whole body of the 400
    };
    // The echoed value follows its parsed type, not the typed text: 2e12 comes back as
    // 2000000000000.0, while 1e16 stays 1e16. The sale route answers in its own JSON error form,
    // without the common prefix or a position. Nested members are named by their path, with
    // indexes from 0.
    const BoundCase cases[] = {
        {"POST", "/api/customers", R"({"name":"K","opening_balance":1.7e308})",
         std::string(kBodyPrefix) + money_refusal("opening_balance", "floating point `1.7e308`", 37)},
        {"PUT", "/api/customers/" + customer, R"({"credit_limit":-10000000000000000})",
         std::string(kBodyPrefix) + money_refusal("credit_limit", "integer `-10000000000000000`", 34)},
        {"POST", "/api/products", R"({"name":"P","unit":"cái","default_price":1.7e308})",
         std::string(kBodyPrefix) + money_refusal("default_price", "floating point `1.7e308`", 49)},
        {"PUT", "/api/products/" + product, R"({"min_stock":1000000000001})",
         std::string(kBodyPrefix) + "min_stock: invalid value: integer `1000000000001`, expected a quantity within "
                                    "±10^12 at line 1 column 26"},
        {"POST", "/api/products", R"({"name":"P","unit":"cái","units":[{"unit_name":"T","conversion_factor":2e12}]})",
         std::string(kBodyPrefix) + "units[0].conversion_factor: invalid value: floating point `2000000000000.0`, "
                                    "expected a quantity within ±10^12 at line 1 column 76"},
        {"POST", "/api/sales", sale_line,
         error_body(
             "Dữ liệu đơn bán không hợp lệ: items[0].quantity: invalid value: floating point `10000000000000.0`, "
             "expected a quantity within ±10^12")},
        {"POST", "/api/purchases",
         R"({"supplier_id":"s1","warehouse_id":"twh","items":[{"product_id":"p","unit":"cái","quantity":1,)"
         R"("unit_price":1e16}]})",
         std::string(kBodyPrefix) + money_refusal("items[0].unit_price", "floating point `1e16`", 112)},
        {"POST", "/api/receipts", R"({"entity_id":"k1","account_id":"tacc","amount":5,"lines":[{"amount":1e16}]})",
         std::string(kBodyPrefix) + money_refusal("lines[0].amount", "floating point `1e16`", 72)},
    };
    // Failed expectations do not end the loop, so one run reports every route that differs.
    for (const auto& bc : cases) {
        auto r = s.owner(bc.method, bc.target, bc.body);
        EXPECT_EQ(r.status, 400) << bc.method << " " << bc.target << ": " << r.body;
        EXPECT_EQ(r.body, bc.answer) << bc.method << " " << bc.target;
    }
    // One comparison after the loop covers all the refused requests together.
    EXPECT_EQ(stored(), before);
}

}  // namespace
}  // namespace mervane::partners
