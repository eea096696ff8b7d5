// Quotations through the whole router: what a clerk saves is what the list,
// the detail and the conversion read, and a refusal leaves nothing behind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "auth/tokens.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "orders/sales/sale_rules.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/sale_fixture.hpp"

namespace mervane::handlers::quotations_api {
namespace {

using mervane::test::parse;
using mervane::test::str;
using sales_api::test::kSaleDay;
using sales_api::test::SaleShop;

// Wraps item literals in an otherwise valid body for customer kh1. `extra` lands right after the
// items array, so it has to bring its own leading comma; an empty `lines` gives an empty items
// array, which the create refuses.
std::string quotation_body(const std::string& lines, const std::string& extra = "") {
    return fmt::format(R"({{"customer_id":"kh1","quote_date":{},"items":[{}]{}}})", kSaleDay, lines, extra);
}
// The two shapes a line may take: an object with named fields, and an array read by position as
// product, unit, quantity, price, discount percent, discount amount, VAT percent and sort order.
// Both carry fractions, 33333.5 and 5000.4, so the expected totals depend on rounding.
const std::string kTwoLines =
    R"({"product_id":"p1","unit":"cai","quantity":3,"unit_price":33333.5,"discount_pct":10,"vat_pct":8},)"
    R"(["p2","cai",2,12500,null,5000.4,10,null])";

// The id of a new quotation, failing the test when it was refused.
std::string quotation_create(SaleShop& shop, const std::string& body) {
    auto r = shop.owner("POST", "/api/quotations", body);
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value and do not compile in a
    // function that returns a string. After a refusal the test runs on with an empty id, already
    // marked as failed.
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? str(parse(r).at("data"), "id") : "";
}

// Folds a response into one string that a table of cases can compare: "200" alone, or the status
// followed by the error text.
std::string quotation_outcome(const http::Response& r) {
    if (r.status == 200) return "200";
    try {
        return std::to_string(r.status) + " " + str(parse(r), "error");
    } catch (...) {
        // A refusal whose body does not parse as JSON makes the parse throw; the raw text is then
        // what gets compared.
        return std::to_string(r.status) + " " + r.body;
    }
}

TEST(QuotationRoutes, ACreatedQuotationReadsBackInDetailAndList) {
    SaleShop shop("quotation_create_read");
    auto r = shop.owner("POST", "/api/quotations", quotation_body(kTwoLines, R"(,"note":"  ","employee_id":" ")"));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto id = str(parse(r).at("data"), "id");
    EXPECT_EQ(str(parse(r).at("data"), "quote_no"), "BG-202503-0001");

    auto d = shop.owner("GET", "/api/quotations/" + id);
    ASSERT_EQ(d.status, 200) << d.body;
    const auto q = parse(d).at("data");
    // Worked by line. The first: 3 x 33333.5 is 100000.5, rounded to 100001; 10% off is 10000; 8%
    // VAT on the remaining 90001 is 7200. The second: 25000, less 5000.4 rounded to 5000, with 10%
    // VAT on 20000, so 2000. Hence 125001 - 15000 + 9200 = 119201.
    EXPECT_EQ(q.at("subtotal").to_number<double>(), 125'001);
    EXPECT_EQ(q.at("discount_total").to_number<double>(), 15'000);
    EXPECT_EQ(q.at("vat_total").to_number<double>(), 9'200);
    EXPECT_EQ(q.at("total").to_number<double>(), 119'201);
    EXPECT_EQ(str(q, "status"), "open");
    EXPECT_EQ(str(q, "note"), "  ");             // the create trims nothing
    EXPECT_TRUE(q.at("employee_id").is_null());  // a blank id is no salesperson
    EXPECT_TRUE(q.at("warehouse_id").is_null());
    const auto& items = q.at("items").as_array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].at("sort_order").to_number<std::int64_t>(), 0);
    // The second line sent null as its sort order and gets its place in the array, counted from 0.
    EXPECT_EQ(items[1].at("sort_order").to_number<std::int64_t>(), 1);
    // This line gave an amount and no percent, so the percent is worked back from the money: 5000
    // of 25000 is 20.
    EXPECT_EQ(items[1].at("discount_pct").to_number<double>(), 20);
    EXPECT_EQ(str(items[1], "product_code"), "P2");

    // `q` alone would match the new quotation, so a total of 0 proves that `search` was the one
    // applied.
    auto l = shop.owner("GET", "/api/quotations?q=BG-202503&search=nothing-matches");
    ASSERT_EQ(l.status, 200) << l.body;
    EXPECT_EQ(parse(l).at("total").to_number<std::int64_t>(), 0) << "search wins over q";
    // The search ignores case. Paging numbers out of range are brought into range instead of
    // refused: a limit of -4 is answered as 1, and page 0 still gives the first row.
    l = shop.owner("GET", "/api/quotations?search=bg-202503&limit=-4&page=0");
    ASSERT_EQ(l.status, 200) << l.body;
    const auto list = parse(l);
    EXPECT_EQ(list.at("total").to_number<std::int64_t>(), 1);
    EXPECT_EQ(list.at("limit").to_number<std::int64_t>(), 1);
    EXPECT_FALSE(list.as_object().contains("page"));
    const auto row = list.at("data").as_array()[0];
    // The size pins the shape of a list row, so a field added to or dropped from the answer fails
    // here. The loop below then shows that absent values are sent as null and not left out, since
    // `at` throws on a missing key.
    EXPECT_EQ(row.as_object().size(), 20u);
    for (const char* k : {"employee_id", "employee_name", "warehouse_id", "warehouse_name", "converted_sale_id",
                          "converted_sale_no", "valid_until"})
        EXPECT_TRUE(row.at(k).is_null()) << k;
    EXPECT_EQ(str(row, "customer_name"), "kh1");
    // The largest 64-bit page times 200 rows does not fit in 64 bits. The answer must still be an
    // empty page, neither an error nor an offset that has wrapped round to real rows.
    l = shop.owner("GET", "/api/quotations?page=9223372036854775807&limit=200");
    ASSERT_EQ(l.status, 200) << l.body;
    EXPECT_TRUE(parse(l).at("data").as_array().empty());
    // A number out of range is adjusted, but a page that is no number is refused.
    EXPECT_EQ(shop.owner("GET", "/api/quotations?page=x").status, 400);
}

TEST(QuotationRoutes, BadCreateBodiesAreRefusedWithNothingWritten) {
    SaleShop shop("quotation_create_bad");
    // kh2 and wh2 exist but are closed, so the cases below cover a closed record beside a missing
    // one: for customers the two read alike, while a closed warehouse is named by its name and a
    // missing one by the id that was sent.
    shop.exec("UPDATE customers SET is_active = FALSE WHERE id = 'kh2'");
    shop.exec("UPDATE warehouses SET is_active = FALSE WHERE id = 'wh2'");
    // Left without its closing brace, so that a case can append one more field before closing the
    // line.
    const std::string line = R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":1000)";
    struct Case {
        std::string body;
        std::string outcome;
    };
    // Three stages of refusal. A body of the wrong shape is a 422: a missing or repeated field,
    // 1.5 as a date, a quantity sent as text, or 2147483648, one above the 32-bit maximum. A
    // readable body that breaks a rule is a 400, and an unknown customer a 404. The last case
    // shows that a valid employee does not hide a bad warehouse.
    const Case cases[] = {
        {R"({"items":[]})",
         "422 Failed to deserialize the JSON body into the target type: missing field `customer_id`"},
        {R"({"customer_id":"kh1","items":null})", "422 Failed to deserialize the JSON body into the target type:"},
        {R"({"customer_id":"kh1","quote_date":1.5,"items":[]})",
         "422 Failed to deserialize the JSON body into the target type:"},
        {R"({"customer_id":"kh1","customer_id":"kh1","items":[]})",
         "422 Failed to deserialize the JSON body into the target type: duplicate field `customer_id`"},
        {quotation_body(R"({"product_id":"p1","unit":"cai","quantity":"1","unit_price":1})"),
         "422 Failed to deserialize the JSON body into the target type:"},
        {quotation_body(line + R"(,"sort_order":2147483648})"),
         "422 Failed to deserialize the JSON body into the target type:"},
        {quotation_body(""), "400 Báo giá phải có ít nhất 1 dòng"},
        {quotation_body(line + R"(,"discount_pct":150})"), "400 %chiết khấu mỗi dòng báo giá phải từ 0 đến 100"},
        {quotation_body(line + R"(,"vat_pct":101})"), "400 %VAT mỗi dòng báo giá phải từ 0 đến 100"},
        {quotation_body(line + R"(,"discount_amount":-1})"), "400 Tiền chiết khấu mỗi dòng báo giá không được âm"},
        {R"({"customer_id":"kh2","items":[)" + line + "}]}", "404 Khách hàng không tồn tại hoặc đã ngừng giao dịch"},
        {R"({"customer_id":"nobody","items":[)" + line + "}]}", "404 Khách hàng không tồn tại hoặc đã ngừng giao dịch"},
        // An employee or warehouse that does not exist is named, not a database error.
        {quotation_body(line + "}", R"(,"warehouse_id":"NOPE")"), "400 Kho 'NOPE' không tồn tại hoặc đã ngừng sử dụng"},
        {quotation_body(line + "}", R"(,"warehouse_id":"wh2")"),
         "400 Kho 'Kho hai' không tồn tại hoặc đã ngừng sử dụng"},
        {quotation_body(line + "}", R"(,"employee_id":"ghost")"), "400 Nhân viên 'ghost' không tồn tại"},
        {quotation_body(line + "}", R"(,"employee_id":"clerk","warehouse_id":"NOPE")"),
         "400 Kho 'NOPE' không tồn tại hoặc đã ngừng sử dụng"},
    };
    const auto before = shop.snapshot();
    for (const auto& c : cases) {
        const auto got = quotation_outcome(shop.owner("POST", "/api/quotations", c.body));
        // Compares only as many bytes as the case gives, so a case ending at "target type:"
        // accepts whatever detail the parser adds after it.
        EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome) << c.body << "\n" << got;
    }
    // One snapshot spans the whole loop, so a row left behind by a single refusal fails here; the
    // loop's printed outcomes help to find which case it was.
    EXPECT_EQ(shop.snapshot(), before);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM quotation_items"), 0);
    // A sort order at the edge of 32 bits is kept exactly.
    const auto id = quotation_create(shop, quotation_body(line + R"(,"sort_order":-2147483648})"));
    EXPECT_EQ(shop.count("SELECT sort_order::int8 FROM quotation_items"), -2147483648LL);
    EXPECT_FALSE(id.empty());
}

// The rows sit on both sides of a business-day boundary, and the clock is fixed exactly on it, so
// a day judged one second off changes the outcome.
TEST(QuotationRoutes, StatusFiltersFollowTheUtcPlus7DayStart) {
    SaleShop shop("quotation_status_filter");
    // now: 2025-03-11 00:00:00 at UTC+7.
    const std::int64_t now = 1'741'626'000;
    struct Row {
        const char* id;
        const char* status;
        std::optional<std::int64_t> valid_until;
        const char* shown;
    };
    // `now` is 17:00 UTC on 10 March. Days cut at UTC midnight would put q-last-second and `now`
    // on the same day and keep it open, so its "expired" proves the seven-hour shift. The last two
    // rows show that a stored status other than open stands whatever the date says.
    const Row rows[] = {
        {"q-last-second", "open", now - 1, "expired"},  // 10 March 23:59:59
        {"q-first-second", "open", now, "open"},        // 11 March 00:00:00
        {"q-day-late", "open", now + 86'399, "open"},   // 11 March 23:59:59
        {"q-no-end", "open", std::nullopt, "open"},
        {"q-stored-expired", "expired", now + 86'400, "expired"},
        {"q-converted", "converted", now - 86'400 * 10, "converted"},
    };
    int n = 0;
    for (const auto& r : rows) {
        ++n;
        // Written by SQL, so that stored statuses and past dates can be set directly. The quote
        // date rises by one second a row, which makes the newest-first list return them in reverse
        // order of insertion.
        shop.api.pool->acquire().exec("INSERT INTO quotations (id, quote_no, quote_date, customer_id, valid_until, "
                                      "status, created_at, updated_at)"
                                      " VALUES ($1, $2, $3, 'kh1', $4, $5, 0, 0)",
                                      std::string(r.id), "BG-T" + std::to_string(n), kSaleDay + n, r.valid_until,
                                      std::string(r.status));
    }
    // From here the requests judge expiry at this instant and not at the real time.
    auth::set_fixed_now(now);
    // Joins id and shown status in list order, so one comparison checks the filter, the status and
    // the sorting together.
    auto ids = [&](const std::string& filter) {
        auto r = shop.owner("GET", "/api/quotations" + filter);
        EXPECT_EQ(r.status, 200) << r.body;
        std::string out;
        const auto v = parse(r);
        for (const auto& row : v.at("data").as_array()) out += str(row, "id") + "=" + str(row, "status") + " ";
        return out;
    };
    EXPECT_EQ(ids("?status=open"), "q-no-end=open q-day-late=open q-first-second=open ");
    EXPECT_EQ(ids("?status=expired"), "q-last-second=expired ");
    EXPECT_EQ(ids("?status=converted"), "q-converted=converted ");
    // The status is matched by exact case; an unknown one is an empty list and not an error.
    EXPECT_EQ(ids("?status=Open"), "");
    // A blank status does not filter. Both ends of the range count: rows 2 and 3 sit exactly on
    // `from` and `to`, and both come back.
    EXPECT_EQ(ids("?status=&from=" + std::to_string(kSaleDay + 2) + "&to=" + std::to_string(kSaleDay + 3)),
              "q-day-late=open q-first-second=open ");
    // The detail has to judge the status as the list does, so the same rows are read again one at
    // a time.
    for (const auto& r : rows) {
        auto d = shop.owner("GET", std::string("/api/quotations/") + r.id);
        EXPECT_EQ(str(parse(d).at("data"), "status"), r.shown) << r.id;
    }
    // Gives the real clock back, or later tests in the same process would go on running in March
    // 2025.
    auth::set_fixed_now(std::nullopt);
}

TEST(QuotationRoutes, UpdateKeepsClearsAndSetsEachHeaderField) {
    SaleShop shop("quotation_update");
    const auto id = quotation_create(
        shop, quotation_body(kTwoLines, R"(,"employee_id":"clerk","warehouse_id":"twh","valid_until":1800000000)"
                                        R"(,"note":"cũ")"));
    // Neither this query nor the one in `header` names an id; both rely on the shop holding a
    // single quotation.
    const auto stamp = [&] { return shop.count("SELECT updated_at FROM quotations"); };
    const auto put = [&](const std::string& body) { return shop.owner("PUT", "/api/quotations/" + id, body); };
    // One string for the header fields an edit can touch. In SQL a null joined to text makes the
    // whole text null, so each nullable column is turned into '-', which also tells a cleared note
    // from one made of spaces.
    auto header = [&] {
        return shop.api.pool->acquire()
            .query_one("SELECT customer_id || '|' || COALESCE(employee_id, '-') || '|' || COALESCE(warehouse_id, '-')"
                       " || '|' || COALESCE(valid_until::text, '-') || '|' || COALESCE(note, '-') || '|' || total"
                       " FROM quotations")
            .get<std::string>(0);
    };
    const auto s0 = stamp();
    // A field left out keeps its value and a null clears it: the employee, warehouse and date
    // stay, and the note goes. No items are sent, so the lines and the total of 119201 stay too.
    auto r = put(R"({"customer_id":"  ","note":null})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(header(), "kh1|clerk|twh|1800000000|-|119201") << "a blank customer is not sent";
    EXPECT_EQ(parse(r).at("data").at("updated_at").to_number<std::int64_t>(), stamp());
    const auto s1 = stamp();
    // The stamp has to rise even when the create and the edit fall in the same tick of the clock,
    // because `expected_updated_at` tells versions apart by it.
    EXPECT_GT(s1, s0);
    // A blank employee id clears the field and a warehouse id is trimmed, but the note keeps its
    // outer spaces.
    ASSERT_EQ(put(R"({"employee_id":"  ","warehouse_id":" twh ","valid_until":null,"note":" mới "})").status, 200);
    EXPECT_EQ(header(), "kh1|-|twh|-| mới |119201");
    const auto s2 = stamp();
    // Holds exactly when s2 is at least s1 + 1, so the second edit moved the stamp as well.
    EXPECT_EQ(s2, std::max(s1 + 1, s2));
    // Items that are sent replace the stored ones and the totals with them: one line is left of
    // the two, and the total is 500.
    ASSERT_EQ(
        put(R"({"customer_id":"kh2","items":[{"product_id":"p1","unit":"cai","quantity":1,"unit_price":500}]})").status,
        200);
    EXPECT_EQ(header(), "kh2|-|twh|-| mới |500");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM quotation_items"), 1);

    struct Case {
        std::string body;
        std::string outcome;
    };
    // " kh1" is refused because a customer id is not trimmed, though a wholly blank one counts as
    // not sent. The 409 text takes `stamp()` while this table is built, which stays right as long
    // as the refused edits before it leave updated_at alone.
    const Case cases[] = {
        {R"({"items":[]})", "400 Báo giá phải có ít nhất 1 dòng"},
        {R"({"items":[{"product_id":"p1","unit":"cai","quantity":1,"unit_price":1,"discount_pct":150}]})",
         "400 %chiết khấu mỗi dòng báo giá phải từ 0 đến 100"},
        {R"({"customer_id":" kh1"})", "404 Khách hàng không tồn tại hoặc đã ngừng giao dịch"},
        {R"({"warehouse_id":"NOPE"})", "400 Kho 'NOPE' không tồn tại hoặc đã ngừng sử dụng"},
        {R"({"employee_id":"ghost","note":"x"})", "400 Nhân viên 'ghost' không tồn tại"},
        {R"({"expected_updated_at":1741582800})",
         fmt::format("409 Báo giá BG-202503-0001 đã được người khác sửa lúc {} — tải lại rồi sửa lại.",
                     sales_api::fmt_datetime_vn(stamp()))},
    };
    // The header is joined to the snapshot so that a half-applied edit shows, such as the note "x"
    // sent together with an unknown employee.
    const auto before = shop.snapshot() + header();
    for (const auto& c : cases) EXPECT_EQ(quotation_outcome(put(c.body)), c.outcome) << c.body;
    EXPECT_EQ(shop.snapshot() + header(), before);
    // The warehouse the quotation already names may have closed since; the edit goes on.
    shop.exec("UPDATE warehouses SET is_active = FALSE WHERE id = 'twh'");
    EXPECT_EQ(quotation_outcome(put(R"({"warehouse_id":"twh","employee_id":"clerk","note":"x"})")), "200");
    EXPECT_EQ(header(), "kh2|clerk|twh|-|x|500");
    // Moving away from the closed warehouse to an open one is allowed as well.
    EXPECT_EQ(quotation_outcome(put(R"({"warehouse_id":"wh2"})")), "200");
    EXPECT_EQ(quotation_outcome(shop.owner("PUT", "/api/quotations/none", "{}")),
              "404 Báo giá không tồn tại (có thể đã bị xoá)");
}

TEST(QuotationRoutes, DeleteRemovesAnOpenQuotationAndNamesTheOrderOfAConvertedOne) {
    SaleShop shop("quotation_delete");
    const auto id = quotation_create(shop, quotation_body(kTwoLines));
    auto r = shop.owner("DELETE", "/api/quotations/" + id);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"data":{"deleted":true}})");
    // The lines must go with their header.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM quotation_items"), 0);
    // Deleting again is refused and not answered as a second success.
    EXPECT_EQ(quotation_outcome(shop.owner("DELETE", "/api/quotations/" + id)),
              "400 Không xoá được — báo giá đã chuyển thành đơn bán hoặc không tồn tại");
}

// `extra` goes inside the object after the warehouse, so it too needs a leading comma.
std::string convert_body(const std::string& extra = "") { return R"({"warehouse_id":"twh")" + extra + "}"; }

TEST(QuotationConversion, AQuotationBecomesOneOrderWithItsLinesMoneyAndStock) {
    SaleShop shop("quotation_convert");
    shop.stock("p1", "twh", 10);
    shop.stock("p2", "twh", 10);
    const auto id = quotation_create(shop, quotation_body(kTwoLines, R"(,"employee_id":"clerk")"));
    // A colleague converting another's quotation needs the shop-wide sales
    // right; the order stays in the quotation's salesperson's name.
    shop.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
              " VALUES ('sales', 'reports.all_sales', TRUE, FALSE, FALSE, FALSE, 0) ON CONFLICT (role, feature)"
              " DO UPDATE SET allowed = TRUE");
    // `paid` is sent as text here, to be read back as 0 below.
    auto r = shop.as("clerk2", "POST", "/api/quotations/" + id + "/convert", convert_body(R"(,"paid":"1000")"));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto sale_id = str(parse(r).at("data"), "sale_order_id");
    // The order number takes its month from the current date, not from the quotation's March 2025,
    // so the expected text asks the database for it.
    EXPECT_EQ(str(parse(r).at("data"), "order_no"),
              "BH-" + shop.api.pool->acquire().query_one("SELECT to_char(now(), 'YYYYMM')").get<std::string>(0) +
                  "-0001");
    // The total must equal the quotation's 119201, which shows that the rounded money was carried
    // over. The employee comes from the quotation, while created_by is the user who converted it.
    auto order = shop.api.pool->acquire().query_one(
        "SELECT total, paid, employee_id, note, created_by FROM sale_orders WHERE id = $1", sale_id);
    EXPECT_EQ(order.get<double>(0), 119'201);
    EXPECT_EQ(order.get<double>(1), 0) << "a paid amount sent as text is no payment";
    EXPECT_EQ(order.get<std::string>(2), "clerk");
    EXPECT_EQ(order.get<std::string>(3), "Chuyển từ báo giá BG-202503-0001");
    EXPECT_EQ(order.get<std::string>(4), "clerk2");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_order_items"), 2);
    // 10 in stock less the 3 quoted leaves 7 of p1, and 10 less 2 leaves 8 of p2.
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p1'"), 7);
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p2'"), 8);
    // The mark and the link to the order are checked in one row, since the refusals below name
    // that order.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM quotations WHERE status = 'converted' AND converted_sale_id = '" +
                         sale_id + "'"),
              1);
    // Converted: neither a second conversion, nor an edit, nor a delete.
    r = shop.owner("POST", "/api/quotations/" + id + "/convert", convert_body());
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(str(parse(r), "error"),
              "Báo giá đã được chuyển sang đơn bán [BH-" +
                  shop.api.pool->acquire().query_one("SELECT to_char(now(), 'YYYYMM')").get<std::string>(0) +
                  "-0001] trước đó");
    // The refusal also carries the order's id, so that a caller can open the order without
    // searching for its number.
    EXPECT_EQ(str(parse(r).at("refs").as_array()[0], "id"), sale_id);
    EXPECT_EQ(shop.owner("PUT", "/api/quotations/" + id, "{}").status, 409);
    EXPECT_EQ(shop.owner("DELETE", "/api/quotations/" + id).status, 409);
    // Deleting the order opens the quotation again.
    ASSERT_EQ(shop.owner("DELETE", "/api/sales/" + sale_id).status, 200);
    EXPECT_EQ(shop.owner("POST", "/api/quotations/" + id + "/convert", convert_body()).status, 200);
}

TEST(QuotationConversion, ARefusedConversionLeavesTheQuotationOpenAndNothingWritten) {
    SaleShop shop("quotation_convert_refused");
    // One plain product and one tracked by lot, with its stock held in lot A, so the same
    // quotation can be refused over a split that does not add up and over a lot that was not
    // chosen.
    shop.add_product("lot1", "cai", true);
    shop.stock("p1", "twh", 10);
    shop.stock("lot1", "twh", 10, 1000, "A");
    const auto id =
        quotation_create(shop, quotation_body(R"({"product_id":"p1","unit":"cai","quantity":10,"unit_price":100},)"
                                              R"({"product_id":"lot1","unit":"cai","quantity":2,"unit_price":100})",
                                              R"(,"valid_until":1741582800)"));
    // The database id of the p1 line, needed as a key of `line_lots` below.
    const auto first_line =
        shop.api.pool->acquire().query_one("SELECT id FROM quotation_items WHERE sort_order = 0").get<std::string>(0);
    struct Case {
        std::string body;
        std::string outcome;
    };
    // The cases move through the checks, most of them mending what stopped an earlier one: the
    // expiry first, where "true" as text is no confirmation; then the warehouse; then a split of 4
    // + 5.9 = 9.9 against a quoted 10; then the lot missing for lot1; and with that lot given, a
    // warehouse that does not exist.
    const Case cases[] = {
        {R"({"warehouse_id":"twh"})",
         "409 Báo giá BG-202503-0001 đã hết hạn (hiệu lực đến 10/03/2025). Đơn sẽ theo ĐÚNG giá trên báo giá cũ — bấm "
         "xác nhận để vẫn chuyển, hoặc gia hạn / lập báo giá mới nếu giá đã đổi."},
        {R"({"warehouse_id":"twh","confirm_expired":"true"})",
         "409 Báo giá BG-202503-0001 đã hết hạn (hiệu lực đến 10/03/2025). Đơn sẽ theo ĐÚNG giá trên báo giá cũ — bấm "
         "xác nhận để vẫn chuyển, hoặc gia hạn / lập báo giá mới nếu giá đã đổi."},
        {R"({"warehouse_id":"  ","confirm_expired":true})", "400 Cần chọn kho xuất hàng"},
        {R"({"warehouse_id":"twh","confirm_expired":true,"line_lots":{")" + first_line +
             R"(":[{"lot_serial":"L1","quantity":4},{"lot_serial":"L2","quantity":5.9}]}})",
         "400 Dòng 1 (P1): tổng số lượng các lô (9,9) phải bằng số lượng trên báo giá (10)."},
        {R"({"warehouse_id":"twh","confirm_expired":true})",
         "400 Báo giá BG-202503-0001 có hàng theo dõi theo lô chưa chọn lô: LOT1 - Hàng lot1. Hãy chọn lô khi chuyển, "
         "hoặc lập đơn bán từ màn Bán hàng để chọn lô."},
        {R"({"warehouse_id":"nowhere","confirm_expired":true,"lots":{"lot1":"A"}})",
         "404 Kho '(kho không còn tồn tại)' không tồn tại hoặc đã ngừng sử dụng"},
    };
    const auto before = shop.snapshot();
    for (const auto& c : cases)
        EXPECT_EQ(quotation_outcome(shop.owner("POST", "/api/quotations/" + id + "/convert", c.body)), c.outcome)
            << c.body;
    EXPECT_EQ(shop.snapshot(), before);
    // With the setting off, the same confirmation no longer helps, and the message stops offering
    // it.
    shop.setting("quotation_expired_confirm", "false");
    EXPECT_EQ(quotation_outcome(shop.owner("POST", "/api/quotations/" + id + "/convert",
                                           R"({"warehouse_id":"twh","confirm_expired":true})")),
              "409 Báo giá BG-202503-0001 đã hết hạn (hiệu lực đến 10/03/2025). Hãy gia hạn ngày hiệu lực của báo giá "
              "hoặc lập báo giá mới rồi mới chuyển thành đơn bán.");
    // The body is empty as well, yet the answer is 404: a missing quotation is reported before a
    // missing warehouse.
    EXPECT_EQ(quotation_outcome(shop.owner("POST", "/api/quotations/none/convert", "{}")), "404 Báo giá không tồn tại");
    // With the split and the lot given, the same quotation converts.
    shop.setting("quotation_expired_confirm", "true");
    // `lots` is keyed by product id, and its text is trimmed: " A " is stored as A. The p1 line
    // needs no lot.
    auto r = shop.owner("POST", "/api/quotations/" + id + "/convert",
                        R"({"warehouse_id":"twh","confirm_expired":true,"lots":{"lot1":" A "}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_order_items WHERE lot_serial = 'A' AND quantity = 2"), 1);
}

TEST(QuotationConversion, TwoConversionsOfOneQuotationMakeOneOrder) {
    SaleShop shop("quotation_convert_race");
    shop.stock("p1", "twh", 10);
    const auto id =
        quotation_create(shop, quotation_body(R"({"product_id":"p1","unit":"cai","quantity":4,"unit_price":100})"));
    // Both conversions read the open quotation, then queue on the stock lock
    // held here; only the first to reach the quotation's mark may commit.
    auto held = shop.api.pool->begin();
    // Takes the stock key both conversions need, so they stop at the same point instead of running
    // one after the other.
    stock_locks::lock_inventory_keys(held, {core::StockKey{"p1", "twh"}});
    auto send = [&] {
        // A thread of its own is required: a deferred call would not start before `get`, and the
        // two requests would never overlap.
        return std::async(std::launch::async,
                          [&] { return shop.owner("POST", "/api/quotations/" + id + "/convert", convert_body()); });
    };
    auto a = send();
    auto b = send();
    // Waits up to 1000 x 5 ms, about five seconds, until two sessions of this database are waiting
    // on a lock; releasing earlier could let one conversion finish before the other has read the
    // quotation.
    for (int i = 0; i < 1000; ++i) {
        if (shop.count("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                       " AND wait_event_type = 'Lock'") >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Must come before the `get` calls, which would otherwise wait for requests that are
    // themselves waiting for this transaction.
    held.commit();
    const auto ra = a.get();
    const auto rb = b.get();
    std::vector<std::string> outcomes{quotation_outcome(ra), quotation_outcome(rb)};
    // Either request may win, so the outcomes are sorted before they are compared.
    std::sort(outcomes.begin(), outcomes.end());
    // This 409 differs from the one that names the order: the loser had still read the quotation
    // as open and was stopped only when marking it.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"200", "409 Báo giá đã được chuyển thành đơn rồi"}));
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders"), 1);
    // The loser's stock change must be undone with it: 10 - 4 is 6, not 2, with a single movement
    // besides the opening one.
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory"), 6);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory_movements WHERE ref_type <> 'opening'"), 1);
}

}  // namespace
}  // namespace mervane::handlers::quotations_api
