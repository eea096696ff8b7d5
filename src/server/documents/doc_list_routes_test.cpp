// The document lists through the whole router, one row per list: a filter
// that keeps two of three documents, the second page of one row, which
// document that page holds (newest first), the count of all matching ones,
// and the members of the answer in the order that list sends them (clients
// read each envelope as it is).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::doc_lists_api::test {
namespace {

using mervane::test::kStockDay;
using mervane::test::StockShop;

constexpr std::int64_t kDocListDay = kStockDay;

// Three documents of every listed kind, a day apart; the third one of each
// falls outside the filter its row asks for.
void seed_doc_lists(StockShop& shop) {
    auto c = shop.api.pool->acquire();
    // Adds just the two partners the rows below need beyond the shop's own data; kh1, the
    // warehouses and the products are used without being added here.
    mervane::test::add_supplier(c, "ncc1");
    mervane::test::add_customer(c, {.id = "kh2"});
    // The rows inserted by plain SQL below share created_at = 1, so for the dated kinds the
    // document date has to decide which is newest.
    const std::int64_t d0 = kDocListDay, d1 = kDocListDay + 86400, d2 = kDocListDay + 2 * 86400;
    // The odd one out is also the newest. Were the filter ignored, the order would be r3, r2, r1,
    // so page 2 would hold r2 and the total would be 3; with it, page 2 holds r1 and the total is
    // 2.
    for (const auto& [id, type, entity, date] :
         {std::tuple{"r1", "customer", "kh1", d0}, {"r2", "customer", "kh1", d1}, {"r3", "supplier", "ncc1", d2}}) {
        mervane::test::add_receipt(
            c, {.id = id, .type = type, .entity_id = entity, .date = date, .lines = {{.amount = 100}}});
    }
    for (const auto& [id, type, entity, date] :
         {std::tuple{"c1", "supplier", "ncc1", d0}, {"c2", "supplier", "ncc1", d1}, {"c3", "customer", "kh1", d2}}) {
        mervane::test::add_payment(
            c, {.id = id, .type = type, .entity_id = entity, .date = date, .lines = {{.amount = 100}}});
    }
    // dp1 and dp2 have different customers, so the direction is what holds them together, not the
    // partner.
    c.exec("INSERT INTO deposits (id, deposit_no, deposit_date, direction, entity_id, total_value, paid_amount,"
           " remaining, status, created_at) VALUES"
           " ('dp1', 'COC-1', $1, 'received', 'kh1', 100, 100, 100, 'active', 1),"
           " ('dp2', 'COC-2', $2, 'received', 'kh2', 100, 100, 100, 'active', 1),"
           " ('dp3', 'COC-3', $3, 'paid', 'ncc1', 100, 100, 100, 'active', 1)",
           d0, d1, d2);
    // The third disposal differs in warehouse as well as date, but its row in the table filters by
    // date alone.
    c.exec("INSERT INTO stock_disposals (id, disposal_no, disposal_date, warehouse_id, created_at) VALUES"
           " ('sd1', 'XH-1', $1, 'wa', 1), ('sd2', 'XH-2', $2, 'wa', 1), ('sd3', 'XH-3', $3, 'wb', 1)",
           d0, d1, d2);
    c.exec("INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, created_at) VALUES"
           " ('sa1', 'KK-1', $1, 'wa', 1), ('sa2', 'KK-2', $2, 'wa', 1), ('sa3', 'KK-3', $3, 'wb', 1)",
           d0, d1, d2);
    c.exec("INSERT INTO quotations (id, quote_no, quote_date, customer_id, status, created_at, updated_at) VALUES"
           " ('bg1', 'BG-A1', $1, 'kh1', 'open', 1, 1), ('bg2', 'BG-A2', $2, 'kh1', 'open', 1, 1),"
           " ('bg3', 'BG-B3', $3, 'kh1', 'open', 1, 1)",
           d0, d1, d2);
    // Opening stocks have no date here and share one created_at, so newest first cannot order
    // them; the test expects p1 before p2, which puts os2 on page 2.
    c.exec("INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, unit_cost, created_at) VALUES"
           " ('os1', 'p1', 'wa', 1, 100, 1), ('os2', 'p2', 'wa', 1, 100, 1), ('os3', 'p1', 'wb', 1, 100, 1)");
    // Both kinds of return are made from one list; the "n" in front tells the purchase returns
    // apart, so tr1 becomes ntr1.
    for (const auto& [id, date] : {std::pair{"tr1", d0}, {"tr2", d1}, {"tr3", d2}}) {
        mervane::test::add_sale_return(c, {.id = id, .partner_id = "kh1", .date = date, .total = 10});
        mervane::test::add_purchase_return(
            c, {.id = std::string("n") + id, .partner_id = "ncc1", .date = date, .total = 10});
    }
}

// Joins the member names in the order they were sent, which works because a Boost.JSON object
// keeps its members in insertion order when parsed.
std::string doc_list_keys(const boost::json::object& o) {
    std::string out;
    for (const auto& member : o) out += (out.empty() ? "" : ",") + std::string(member.key());
    return out;
}

TEST(DocListRoutes, EachListFiltersPagesAndAnswersItsOwnMembers) {
    StockShop shop("doc_list_routes");
    seed_doc_lists(shop);
    // This is the exact time of the second document, yet it is sent as the upper bound (to,
    // to_date). A total of 2 therefore also proves that the bound includes its own moment.
    const std::string from = std::to_string(kDocListDay + 86400);
    struct Case {
        std::string target;
        std::string keys;
        std::int64_t total;
        std::string second;  // the one row of page 2
    };
    // With a limit of 1, page 2 holds the older of the two matches, while total still counts both.
    // The envelopes differ on purpose: deposits send total before page and limit, and some lists
    // send no page at all.
    const Case cases[] = {
        {"/api/receipts?receipt_type=customer&page=2&limit=1", "data,limit,page,total", 2, "r1"},
        {"/api/payments?payment_type=supplier&page=2&limit=1", "data,limit,page,total", 2, "c1"},
        {"/api/deposits?direction=received&page=2&limit=1", "data,total,page,limit", 2, "dp1"},
        {"/api/stock-disposals?to=" + from + "&page=2&limit=1", "data,limit,total", 2, "sd1"},
        {"/api/stock-adjustments?to=" + from + "&page=2&limit=1", "data,limit,total", 2, "sa1"},
        {"/api/quotations?search=BG-A&page=2&limit=1", "data,limit,total", 2, "bg1"},
        {"/api/opening-stocks?warehouse_id=wa&page=2&limit=1", "data,total", 2, "os2"},
        {"/api/sale-returns?to_date=" + from + "&page=2&limit=1", "data,limit,page,total", 2, "tr1"},
        {"/api/purchase-returns?to_date=" + from + "&page=2&limit=1", "data,limit,page,total", 2, "ntr1"},
    };
    for (const auto& c : cases) {
        const auto r = shop.owner("GET", c.target);
        // A failed status ends the whole test, since the body could not be read as a list; the
        // checks on keys and total only record a failure and go on.
        ASSERT_EQ(r.status, 200) << c.target << ": " << r.body;
        const auto v = boost::json::parse(r.body).as_object();
        EXPECT_EQ(doc_list_keys(v), c.keys) << c.target;
        EXPECT_EQ(v.at("total").as_int64(), c.total) << c.target;
        const auto& rows = v.at("data").as_array();
        // Has to stop the test on a wrong size, because the next line reads rows[0].
        ASSERT_EQ(rows.size(), 1u) << c.target << ": " << r.body;
        EXPECT_EQ(rows[0].at("id").as_string(), c.second) << c.target;
    }
}

}  // namespace
}  // namespace mervane::handlers::doc_lists_api::test
