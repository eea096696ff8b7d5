// A restored file's money figures and counters against its documents: a real
// export of a small shop, one stored figure edited, restored. The deposit the
// next sale is offered, the next number, the order debts and the partner's
// opening debt come out as the documents give them, never as the edited row
// says; an order whose total drifted from its lines is kept and named.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <boost/json.hpp>

#include <functional>
#include <map>

#include "documents/numbering/doc_numbers.hpp"
#include "migrations/run_migrations.hpp"
#include "ops/restore/pg_tools.hpp"
#include "ops/restore/restore_audit.hpp"
#include "ops/restore/restore_engine.hpp"
#include "platform/core/business_time.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/sale_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::restore {
namespace {

using handlers::sales_api::test::kSaleDay;
using handlers::sales_api::test::SaleShop;

// The unit price is fixed at 5000, so the quantity alone sets the order's total: 190 pieces make
// 950,000. The body names no deposit, so what a sale spends of one is the save's own doing. The
// parameters run quantity then paid, while the text takes paid first, so the arguments are swapped
// on the way into the format. Doubled braces stand for single ones in the JSON.
std::string sale_body(const char* customer, double quantity, double paid = 0) {
    return fmt::format(
        R"({{"order_date":{},"customer_id":"{}","warehouse_id":"twh","paid":{},"payment_account_id":"tacc",)"
        R"("items":[{{"product_id":"p1","unit":"cai","quantity":{},"unit_price":5000}}]}})",
        kSaleDay, customer, paid, quantity);
}

// The figures a later save or report decides with, as text by table.
std::map<std::string, std::string> figures_of(db::Pool& pool) {
    // Each table becomes one string of its rows, sorted by their text and joined by "|", so two
    // snapshots compare equal whatever order the database returns the rows in. A row reads like
    // (kh2,2000000,1500000), and the tests search for such pieces, so the column order of these
    // queries matters to them. An empty table gives "" and not a null, which get<std::string>
    // would have to cope with.
    std::map<std::string, std::string> out;
    auto c = pool.acquire();
    for (const auto& [name, sql] : std::map<std::string, std::string>{
             {"deposits", "SELECT deposit_no, used_amount, remaining, status FROM deposits"},
             {"orders", "SELECT order_no, total, paid, remaining, status FROM sale_orders"},
             {"purchases", "SELECT order_no, total, paid, remaining, status FROM purchase_orders"},
             {"customers", "SELECT id, opening_balance, opening_remaining FROM customers"},
             {"suppliers", "SELECT id, opening_balance, opening_remaining FROM suppliers"},
             {"counters", "SELECT scope, n FROM doc_counters"}})
        out[name] = c.query_one("SELECT COALESCE(string_agg(x::text, '|' ORDER BY x::text), '') FROM (" + sql + ") x")
                        .get<std::string>(0);
    return out;
}

// kh1 placed a deposit of 1,000,000 and a sale of 550,000 spent it (450,000
// left); kh2 owes a sale of 950,000 and paid one of 280,000 in full, and paid
// 500,000 of an opening debt of 2,000,000 (1,500,000 left).
struct FiguresShop {
    // The members are built in the order they are declared, data, shop, env, and not in the order
    // written here. The environment variable takes its path from data, so data has to stay
    // declared ahead of env.
    FiguresShop() : shop("restored_figures"), env("MERVANE_DATA_DIR", data.path().string()) {
        // The password goes into the same directory MERVANE_DATA_DIR names, and it is there before
        // a test makes its first dump or restore.
        test::write_superuser_password(data.path());
        shop.opening_stock("p1", "twh", 1000, 3000);
        // The opening debt is written straight into the row, with the remaining equal to the
        // balance, because no document has touched it yet. It has to stand before the opening
        // receipt of 500,000 below, which brings the remaining to 1,500,000.
        shop.api.pool->acquire().exec(
            "UPDATE customers SET opening_balance = 2000000, opening_remaining = 2000000 WHERE id = 'kh2'");
        // 200 pieces at 5000 make 1,000,000, paid in full. The deposit comes before kh1's sale so
        // that there is something for that sale to spend.
        const auto deposit =
            shop.owner("POST", "/api/deposits",
                       fmt::format(R"({{"deposit_date":{},"entity_id":"kh1","account_id":"tacc","paid_amount":1000000,)"
                                   R"("items":[{{"product_id":"p1","quantity":200,"unit_price":5000}}]}})",
                                   kSaleDay));
        EXPECT_EQ(deposit.status, 200) << deposit.body;
        // 110 pieces make 550,000, which the deposit covers whole: 1,000,000 less 550,000 leaves
        // the 450,000 the first test looks for. The three sales made here take the month's first
        // three numbers, which is why the next one expected is -0004.
        EXPECT_FALSE(shop.sell(sale_body("kh1", 110)).empty());
        // The totals 950,000 and 280,000 are unlike any other sale's here, and the edits in the
        // tests pick their order by total alone. Changing a quantity means changing those WHERE
        // clauses too.
        EXPECT_FALSE(shop.sell(sale_body("kh2", 190)).empty());
        EXPECT_FALSE(shop.sell(sale_body("kh2", 56, 280000)).empty());
        const auto opening_receipt = shop.owner(
            "POST", "/api/receipts",
            fmt::format(R"({{"receipt_date":{},"receipt_type":"customer","entity_id":"kh2","account_id":"tacc",)"
                        R"("amount":500000,"is_opening_balance":true}})",
                        kSaleDay));
        EXPECT_EQ(opening_receipt.status, 200) << opening_receipt.body;
        // ncc1 was paid 100,000 of a purchase of 300,000, and 300,000 of an
        // opening debt of 800,000 (500,000 left).
        {
            // The connection is held only inside this block, so it is back in the pool before the
            // next request needs one.
            auto c = shop.api.pool->acquire();
            test::add_supplier(c, "ncc1");
            c.exec("UPDATE suppliers SET opening_balance = 800000, opening_remaining = 800000 WHERE id = 'ncc1'");
            c.exec("UPDATE accounts SET opening_balance = 10000000 WHERE id = 'tacc'");
        }
        const auto opening_payment = shop.owner(
            "POST", "/api/payments",
            fmt::format(R"({{"payment_date":{},"payment_type":"supplier","entity_id":"ncc1","account_id":"tacc",)"
                        R"("amount":300000,"is_opening_balance":true}})",
                        kSaleDay));
        EXPECT_EQ(opening_payment.status, 200) << opening_payment.body;
        // 100 pieces at 3000 make 300,000, of which 100,000 is paid with the order. It is the only
        // purchase of this shop, so an edit of purchase_orders without a WHERE clause touches
        // exactly one row.
        const auto purchase = shop.owner(
            "POST", "/api/purchases",
            fmt::format(R"({{"order_date":{},"supplier_id":"ncc1","warehouse_id":"twh","paid":100000,)"
                        R"("payment_account_id":"tacc","items":[{{"product_id":"p1","unit":"cai","quantity":100,)"
                        R"("unit_price":3000}}]}})",
                        kSaleDay));
        EXPECT_EQ(purchase.status, 200) << purchase.body;
    }
    db::Pool& pool() { return *shop.api.pool; }
    std::map<std::string, std::string> figures() { return figures_of(pool()); }
    // Gives the year and month as six digits, so that "BH-" before it makes the counter's scope
    // and the start of the sale numbers: a kSaleDay in March 2025 would give BH-202503.
    std::string month() {
        const auto m = numbering::numbering_month(kSaleDay, 0);
        return fmt::format("{:04}{:02}", m.year, m.month);
    }
    // Declared first because env reads its path while being built. Being first it is also
    // destroyed last, after the shop and the environment variable that points to it.
    test::TempDir data;
    SaleShop shop;
    test::ScopedEnv env;
};

// The count of 1 is part of the text, so it fits only an edit that puts a single partner out of
// step with its documents.
constexpr const char* kOpeningRebuilt =
    "1 khách hàng/nhà cung cấp: nợ đầu kỳ còn lại tính lại từ nợ đầu kỳ và các phiếu thu/chi, đối trừ công nợ và"
    " điều chỉnh trừ vào đó";

// The result refers into the value passed in, so that value must outlive it. An answer without
// "data", or whose "data" is no object, throws and so fails the test.
const boost::json::object& answer_data(const boost::json::value& v) { return v.at("data").as_object(); }

// Each case starts from the clean books, edits one stored figure in the live database, exports
// that, and restores the export over the clean books. The answer must name one rebuilt figure, the
// snapshot must equal the one the saves left, and a new sale must then behave as if the edit had
// never been made.
TEST(RestoredFigures, StoredMoneyFiguresAndCountersOfAFileGiveWayToItsDocuments) {
    FiguresShop bed;
    // The export and the snapshot are taken together, before anything is edited, and are the
    // yardstick for every case below.
    const std::string clean = dump_database(bed.pool());
    const auto documents = bed.figures();
    // These two checks make sure the opening figures already differ from the opening balances.
    // Were they still equal, the cases that edit a figure back up to its balance would change
    // nothing.
    ASSERT_NE(documents.at("customers").find("(kh2,2000000,1500000)"), std::string::npos) << documents.at("customers");
    ASSERT_NE(documents.at("suppliers").find("(ncc1,800000,500000)"), std::string::npos) << documents.at("suppliers");
    const std::string bh = "BH-" + bed.month();
    {
        // The program's own export comes through as it was: nothing rebuilt,
        // no order named.
        const auto got = restore_backup_file(bed.pool(), clean, {}, owner_hooks());
        EXPECT_EQ(bed.figures(), documents);
        EXPECT_TRUE(answer_data(got).at("rebuilt").as_array().empty()) << got;
        EXPECT_TRUE(answer_data(got).at("drifted_orders").as_array().empty()) << got;
    }
    // One edit and what must follow from it. The edit is SQL run on the live books, so it reaches
    // the restore only through the export made afterwards.
    struct Case {
        const char* what;
        std::string edit;
        const char* rebuilt;  // the answer's text, "" when nothing is
        std::string next_number;
        std::string counters;  // the counters after, when not the documents'
    };
    // This is the largest value of a signed 64-bit number, so adding one for the next document
    // would overflow. The documents reach only 3, and the restore holds such a counter at
    // kRestoredCounterCeiling, 999,000,000, so the next sale takes 999000001.
    const std::string full_counter = "UPDATE doc_counters SET n = 9223372036854775807 WHERE scope = '" + bh + "'";
    // Some edits agree with themselves and only the documents can tell: a paid raised to the total
    // with remaining 0 adds up, yet no receipt stands behind it. An opening remaining of 700,000
    // or 2,000,000 lies within kh2's balance of 2,000,000, yet the vouchers give 1,500,000. A
    // counter taken back to 1 would hand out number 2 again, so it is raised to 3, the largest its
    // documents carry. An order whose paid is rebuilt is reported under that text alone, not also
    // under the one for remaining and status.
    const Case cases[] = {
        {"a deposit's use wiped", "UPDATE deposits SET used_amount = 0, remaining = 1000000",
         "1 phiếu cọc: số đã dùng và còn lại tính lại từ các lần trừ cọc và hoàn cọc", bh + "-0004", ""},
        {"an unpaid order shown paid", "UPDATE sale_orders SET remaining = 0, status = 'paid' WHERE total = 950000",
         "1 đơn: còn nợ và trạng thái thanh toán tính lại từ tổng tiền và số đã trả", bh + "-0004", ""},
        {"an unpaid order paid in full by no receipt",
         "UPDATE sale_orders SET paid = total, remaining = 0, status = 'paid' WHERE total = 950000",
         "1 đơn: số đã trả tính lại từ các phiếu thu/chi, đối trừ công nợ và trừ cọc; còn nợ và trạng thái thanh toán"
         " theo đó",
         bh + "-0004", ""},
        {"a purchase paid in full by no payment",
         "UPDATE purchase_orders SET paid = total, remaining = 0, status = 'paid'",
         "1 đơn: số đã trả tính lại từ các phiếu thu/chi, đối trừ công nợ và trừ cọc; còn nợ và trạng thái thanh toán"
         " theo đó",
         bh + "-0004", ""},
        {"a paid order shown open", "UPDATE sale_orders SET remaining = 280000 WHERE total = 280000",
         "1 đơn: còn nợ và trạng thái thanh toán tính lại từ tổng tiền và số đã trả", bh + "-0004", ""},
        {"an opening debt past its opening balance",
         "UPDATE customers SET opening_remaining = 5000000 WHERE id = 'kh2'", kOpeningRebuilt, bh + "-0004", ""},
        {"a customer's opening debt edited down within its balance",
         "UPDATE customers SET opening_remaining = 700000 WHERE id = 'kh2'", kOpeningRebuilt, bh + "-0004", ""},
        {"a customer's opening debt edited back up to its balance",
         "UPDATE customers SET opening_remaining = 2000000 WHERE id = 'kh2'", kOpeningRebuilt, bh + "-0004", ""},
        {"a supplier's opening debt edited down", "UPDATE suppliers SET opening_remaining = 0 WHERE id = 'ncc1'",
         kOpeningRebuilt, bh + "-0004", ""},
        {"a supplier's opening debt edited up", "UPDATE suppliers SET opening_remaining = 800000 WHERE id = 'ncc1'",
         kOpeningRebuilt, bh + "-0004", ""},
        {"the month's counter taken back", "UPDATE doc_counters SET n = 1 WHERE scope = '" + bh + "'",
         "1 bộ đếm số chứng từ: đưa về số lớn nhất chứng từ đang mang", bh + "-0004", ""},
        {"the month's counter at the largest bigint", full_counter,
         "1 bộ đếm số chứng từ: đưa về số lớn nhất chứng từ đang mang", bh + "-999000001", bh + ",999000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the sale and the edit of the case before, so the cases don't depend on their
        // order.
        restore_backup_file(bed.pool(), clean, {}, owner_hooks());
        bed.pool().acquire().exec_script(c.edit);
        const std::string edited = dump_database(bed.pool());
        // With the clean books back in place, the edited figure exists only in the file's text
        // when that file is restored.
        restore_backup_file(bed.pool(), clean, {}, owner_hooks());
        const auto got = restore_backup_file(bed.pool(), edited, {}, owner_hooks());
        const auto& rebuilt = answer_data(got).at("rebuilt").as_array();
        // Exactly one text: a repair must not set off a second one on a figure that was right. It
        // stops the test here because the first element is read next.
        ASSERT_EQ(rebuilt.size(), 1u) << got;
        EXPECT_EQ(rebuilt[0].as_string(), c.rebuilt);
        auto after = bed.figures();
        // Only the counter held at the ceiling stays apart from the documents. It is checked by
        // its row text, scope then number, and then replaced by the documents' value so that the
        // comparison below still covers every other table.
        if (!c.counters.empty()) {
            EXPECT_NE(after.at("counters").find(c.counters), std::string::npos) << after.at("counters");
            after["counters"] = documents.at("counters");
        }
        EXPECT_EQ(after, documents);
        // The next sale of kh1 (990,000) is offered what the deposit still
        // holds, and takes the next number.
        const auto r = bed.shop.owner("POST", "/api/sales", sale_body("kh1", 198, 540000));
        ASSERT_EQ(r.status, 200) << r.body;
        // The parsed answer is kept in a variable of its own because sale refers into it.
        const auto parsed = boost::json::parse(r.body);
        const auto& sale = parsed.at("data");
        EXPECT_EQ(sale.at("order_no").as_string(), c.next_number);
        // 198 pieces make 990,000 and 540,000 is paid in money, so the deposit has 450,000 left to
        // cover, just what it holds. Had the wiped use been believed, the deposit would still show
        // 1,000,000 to spend. The sum is 0 when no deposit was applied, so that fails as a number
        // too.
        EXPECT_EQ(bed.shop.number("SELECT COALESCE(SUM(amount), 0) FROM sale_deposit_apps WHERE sale_order_id = '" +
                                  std::string(sale.at("id").as_string()) + "'"),
                  450000);
    }
}

// The requests of the writers of a partner's opening remaining, through the
// routes of one shop, and the partners they write on: each writer has a
// partner of its own, with the opening debt given here.
struct OpeningWriters {
    // Opening debts start with the remaining equal to the balance, since no document exists yet.
    // Partners starting at 0 serve the writers that move credit or set the opening debt
    // themselves.
    explicit OpeningWriters(FiguresShop& b) : bed(b), shop(b.shop) {
        auto c = shop.api.pool->acquire();
        for (const auto& [id, opening] : std::vector<std::pair<std::string, double>>{{"c_lines", 500000},
                                                                                     {"c_opening", 500000},
                                                                                     {"c_edited", 400000},
                                                                                     {"c_deleted", 400000},
                                                                                     {"c_net", 300000},
                                                                                     {"c_free", 0},
                                                                                     {"c_undone", 0},
                                                                                     {"c_lent", 0},
                                                                                     {"c_lent_free", 0},
                                                                                     {"c_lent_gone", 0},
                                                                                     {"c_deposit", 0},
                                                                                     {"c_reset", 0},
                                                                                     {"c_import", 0}})
            test::add_customer(c, {.id = id, .opening_balance = opening, .opening_remaining = opening});
        // The suppliers are all named with "s_", which the update below relies on to leave ncc1
        // and its 500,000 alone. That update escapes the underscore because LIKE takes a bare one
        // for any character.
        for (const auto& [id, opening] : std::vector<std::pair<std::string, double>>{{"s_rest", 500000},
                                                                                     {"s_opening", 400000},
                                                                                     {"s_edited", 400000},
                                                                                     {"s_deleted", 400000},
                                                                                     {"s_net", 300000},
                                                                                     {"s_reset", 0}})
            test::add_supplier(c, id, opening);
        // A new supplier owes its whole opening debt, as the supplier save writes it.
        c.exec("UPDATE suppliers SET opening_remaining = opening_balance WHERE id LIKE 's\\_%'");
    }
    // Returns the id of the document just made. A refused request is recorded as a failure and
    // gives "", so the test goes on and does not throw on an answer without "data"; steps that use
    // the id then run with an empty one.
    static std::string ok(const http::Response& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? std::string(boost::json::parse(r.body).at("data").at("id").as_string()) : "";
    }
    std::string post(const std::string& path, const std::string& body) { return ok(shop.owner("POST", path, body)); }
    void expect_ok(const http::Response& r) { EXPECT_EQ(r.status, 200) << r.body; }
    // The time the row was last saved, falling back to its creation when it was never edited. The
    // table name is joined into the text because SQL takes no parameter for one, while the id is
    // bound.
    std::string stamp(const std::string& table, const std::string& id) {
        return shop.api.pool->acquire()
            .query_one("SELECT COALESCE(updated_at, created_at)::text FROM " + table + " WHERE id = $1", id)
            .get<std::string>(0);
    }
    // extra is a piece of JSON that goes in just before the closing brace, so it must begin with a
    // comma, as in ,"amount":100000.
    std::string receipt(const std::string& customer, const std::string& extra) {
        return post("/api/receipts",
                    fmt::format(R"({{"receipt_date":{},"receipt_type":"customer","entity_id":"{}","account_id":"tacc")"
                                R"({}}})",
                                kSaleDay, customer, extra));
    }
    std::string payment(const std::string& supplier, const std::string& extra) {
        return post("/api/payments",
                    fmt::format(R"({{"payment_date":{},"payment_type":"supplier","entity_id":"{}","account_id":"tacc")"
                                R"({}}})",
                                kSaleDay, supplier, extra));
    }
    // A voucher edited to a new amount, as the clerk saw it.
    void reprice(const std::string& kind, const std::string& party, const std::string& id, double amount) {
        // The path, the field names and the party's type all follow from kind. Anything but
        // "receipt" is handled as a payment. The stamp is read just before the request and goes in
        // unquoted, as a number.
        const std::string table = kind == "receipt" ? "receipts" : "payments";
        expect_ok(shop.owner("PUT", "/api/" + table + "/" + id,
                             fmt::format(R"({{"{}_date":{},"{}_type":"{}","entity_id":"{}","account_id":"tacc",)"
                                         R"("amount":{},"expected_updated_at":{}}})",
                                         kind, kSaleDay, kind, kind == "receipt" ? "customer" : "supplier", party,
                                         amount, stamp(table, id))));
    }
    std::string sell(const std::string& customer, double quantity, double paid = 0) {
        return shop.sell(sale_body(customer.c_str(), quantity, paid));
    }
    // The return is dated an hour after the sale, so it never comes before the order it cuts. It
    // uses the sale's price, so 4 pieces take back 20,000.
    void give_back(const std::string& order, double quantity) {
        post("/api/sale-returns",
             fmt::format(R"({{"return_date":{},"sale_order_id":"{}","warehouse_id":"twh",)"
                         R"("items":[{{"product_id":"p1","unit":"cai","quantity":{},"unit_price":5000}}]}})",
                         kSaleDay + 3600, order, quantity));
    }
    // The price here is 10,000 and nothing is paid, so 10 pieces leave a debt of 100,000.
    std::string buy(const std::string& supplier, double quantity) {
        return post("/api/purchases",
                    fmt::format(R"({{"order_date":{},"supplier_id":"{}","warehouse_id":"twh","items":[{{)"
                                R"("product_id":"p1","unit":"cai","quantity":{},"unit_price":10000}}]}})",
                                kSaleDay, supplier, quantity));
    }
    // The same amount is taken from what the customer owes and from what the supplier is owed.
    std::string net(const std::string& customer, const std::string& supplier, double amount) {
        return post("/api/debt-nettings",
                    fmt::format(R"({{"netting_date":{},"customer_id":"{}","supplier_id":"{}","receivable_amount":{},)"
                                R"("payable_amount":{}}})",
                                kSaleDay, customer, supplier, amount, amount));
    }
    void import(const std::string& path, const std::string& body) {
        const auto r = shop.owner("POST", path, body);
        EXPECT_EQ(r.status, 200) << r.body;
        // An import can answer 200 and still list rows it did not take, so the body is searched
        // for an errors list that begins with a text. An empty list passes.
        EXPECT_EQ(r.body.find("\"errors\":[\""), std::string::npos) << r.body;
    }
    void remove(const std::string& path) { expect_ok(shop.owner("DELETE", path)); }
    // A partner by its id, or by its code when an import made it.
    double remaining(const std::string& partner) {
        // Both kinds of partner are searched at once, so an id or code must be unique across
        // customers and suppliers. The prefixes c_ and s_ see to that for the partners made here.
        return shop.api.pool->acquire()
            .query_one("SELECT opening_remaining FROM (SELECT id, code, opening_remaining FROM customers UNION ALL"
                       " SELECT id, code, opening_remaining FROM suppliers) p WHERE id = $1 OR code = $1",
                       partner)
            .get<double>(0);
    }
    // References only: the FiguresShop must outlive this object, and shop is that same shop's
    // member.
    FiguresShop& bed;
    SaleShop& shop;
};

// One way of changing an opening remaining and the figure it must leave. A negative remaining is
// money the partner has paid beyond its debts.
struct OpeningWriter {
    const char* what;
    std::function<void(OpeningWriters&)> write;
    std::string partner;
    double remaining;  // as the saves leave it
};

// Vouchers and nettings that pay off an opening debt, with their edits and deletions. The rows run
// in this order on one shop, and one of them relies on the row before it.
std::vector<OpeningWriter> voucher_writers() {
    return {
        {"receipt lines: one on its order, one spread with a rest",
         [](OpeningWriters& w) {
             const auto sale = w.sell("c_lines", 20);  // 100,000
             // The first line puts 30,000 on the order, leaving 70,000 of it. The second names no
             // order: 70,000 of its 200,000 settles the sale and the remaining 130,000 comes off
             // the opening debt, 500,000 to 370,000.
             w.receipt("c_lines", fmt::format(R"(,"amount":230000,"lines":[{{"amount":30000,"sale_order_id":"{}"}},)"
                                              R"({{"amount":200000}}])",
                                              sale));
         },
         "c_lines", 370000},
        {"an opening-balance receipt",
         [](OpeningWriters& w) { w.receipt("c_opening", R"(,"amount":200000,"is_opening_balance":true)"); },
         "c_opening", 300000},
        {"a receipt edited",
         [](OpeningWriters& w) {
             // The edit replaces the old amount and does not add to it: 400,000 less 250,000 is
             // 150,000, where taking both amounts off would leave 50,000.
             w.reprice("receipt", "c_edited", w.receipt("c_edited", R"(,"amount":100000)"), 250000);
         },
         "c_edited", 150000},
        {"a receipt deleted",
         [](OpeningWriters& w) { w.remove("/api/receipts/" + w.receipt("c_deleted", R"(,"amount":150000)")); },
         "c_deleted", 400000},
        {"nettings of both opening debts, one deleted",
         [](OpeningWriters& w) {
             // Only the first netting stays, so both sides end at 300,000 less 100,000. The next
             // row writes nothing and just reads the supplier's side of these two, so it must stay
             // after this one.
             w.net("c_net", "s_net", 100000);
             w.remove("/api/debt-nettings/" + w.net("c_net", "s_net", 50000));
         },
         "c_net", 200000},
        {"the supplier side of the nettings", [](OpeningWriters&) {}, "s_net", 200000},
        {"a payment spread with a rest",
         [](OpeningWriters& w) {
             w.buy("s_rest", 10);  // 100,000
             // The purchase takes 100,000 of the payment first and the other 200,000 comes off the
             // opening debt, 500,000 to 300,000.
             w.payment("s_rest", R"(,"amount":300000)");
         },
         "s_rest", 300000},
        {"an opening-balance payment",
         [](OpeningWriters& w) { w.payment("s_opening", R"(,"amount":150000,"is_opening_balance":true)"); },
         "s_opening", 250000},
        {"a payment edited",
         [](OpeningWriters& w) {
             w.reprice("payment", "s_edited", w.payment("s_edited", R"(,"amount":100000)"), 250000);
         },
         "s_edited", 150000},
        {"a payment deleted",
         [](OpeningWriters& w) { w.remove("/api/payments/" + w.payment("s_deleted", R"(,"amount":150000)")); },
         "s_deleted", 400000},
    };
}

// Partners here have an opening balance of 0, so whatever stands in their opening remaining was
// put there by credit: below zero for money not yet used, above zero for an excess lent to another
// order.
std::vector<OpeningWriter> credit_writers() {
    return {
        {"free money the credit moves onto a new sale",
         [](OpeningWriters& w) {
             // With no debt to settle, the receipt leaves -300,000. The sale of 100,000 then draws
             // on it, which leaves -200,000.
             w.receipt("c_free", R"(,"amount":300000)");
             w.sell("c_free", 20);
         },
         "c_free", -200000},
        {"credit moved, then taken back with its sale",
         [](OpeningWriters& w) {
             w.receipt("c_undone", R"(,"amount":300000)");
             // Deleting the sale must put its 100,000 back as credit, from -200,000 to -300,000
             // again.
             w.remove("/api/sales/" + w.sell("c_undone", 20));
         },
         "c_undone", -300000},
        {"an overpaid order's excess lent to the next sale",
         [](OpeningWriters& w) {
             // The order of 100,000 is paid in full and then cut by 20,000, so it is overpaid by
             // that much. The next sale, of 50,000, borrows the excess and the opening remaining
             // rises by the same 20,000. The customer owes 80,000 and 50,000 less 100,000 paid,
             // which is 30,000 in all.
             w.give_back(w.sell("c_lent", 20, 100000), 4);
             w.sell("c_lent", 10);
         },
         "c_lent", 20000},
        {"the excess of money a receipt spread, lent to the next sale",
         [](OpeningWriters& w) {
             // The same excess of 20,000, but the money arrives before the sale as free credit and
             // not as a payment on the order. The sale uses up the -100,000 first, so the loan
             // starts again from 0.
             w.receipt("c_lent_free", R"(,"amount":100000)");
             w.give_back(w.sell("c_lent_free", 20), 4);
             w.sell("c_lent_free", 10);
         },
         "c_lent_free", 20000},
        {"a receipt whose money was lent off its order, deleted",
         [](OpeningWriters& w) {
             const auto paid = w.sell("c_lent_gone", 20, 100000);
             w.give_back(paid, 4);
             w.sell("c_lent_gone", 10);
             // The row ends at 0, which is also where this customer began. Checking the 20,000
             // halfway shows that the loan was made and that deleting the receipt is what took it
             // back.
             EXPECT_EQ(w.remaining("c_lent_gone"), 20000);
             // The receipt came from the paid amount of the sale and its id was never returned, so
             // it is found by its order.
             w.remove("/api/receipts/" + w.shop.api.pool->acquire()
                                             .query_one("SELECT id FROM receipts WHERE sale_order_id = $1", paid)
                                             .get<std::string>(0));
         },
         "c_lent_gone", 0},
        {"a deposit spent on a sale",
         [](OpeningWriters& w) {
             w.post("/api/deposits",
                    fmt::format(
                        R"({{"deposit_date":{},"entity_id":"c_deposit","account_id":"tacc",)"
                        R"("paid_amount":100000,"items":[{{"product_id":"p1","quantity":20,"unit_price":5000}}]}})",
                        kSaleDay));
             // The sale of 50,000 is covered by the deposit of 100,000. Deposit money does not
             // pass through the opening remaining, which stays at 0.
             w.sell("c_deposit", 10);
         },
         "c_deposit", 0},
    };
}

// Partner saves and imports that set the opening debt itself. None of these partners has a
// document, so the remaining must equal the new balance.
std::vector<OpeningWriter> master_writers() {
    return {
        {"a customer's opening debt set before any document",
         [](OpeningWriters& w) {
             // The opening debt is dated 86,400 seconds, one day, before the day of the sales.
             w.expect_ok(w.shop.owner(
                 "PUT", "/api/customers/c_reset",
                 fmt::format(R"({{"opening_balance":700000,"opening_balance_date":{}}})", kSaleDay - 86400)));
         },
         "c_reset", 700000},
        {"a supplier's opening debt set before any document",
         [](OpeningWriters& w) {
             w.expect_ok(w.shop.owner(
                 "PUT", "/api/suppliers/s_reset",
                 fmt::format(R"({{"opening_balance":600000,"opening_balance_date":{}}})", kSaleDay - 86400)));
         },
         "s_reset", 600000},
        {"a customer imported with an opening debt",
         [](OpeningWriters& w) {
             // The test never learns the id the import gives this customer, so the row names the
             // partner by its code.
             w.import("/api/customers/import",
                      R"({"rows":[{"code":"KHNHAP","name":"Khách nhập","opening_balance":250000,)"
                      R"("opening_balance_date":"01/03/2025"}]})");
         },
         "KHNHAP", 250000},
        {"an import updating the opening debt of a customer without documents",
         [](OpeningWriters& w) {
             // The code is that of a customer the constructor already made, so with on_duplicate
             // set to update its opening debt goes from 0 to 800,000.
             w.import("/api/customers/import",
                      R"({"on_duplicate":"update","rows":[{"code":"c_import","name":"Khách cũ",)"
                      R"("opening_balance":800000,"opening_balance_date":"01/03/2025"}]})");
         },
         "c_import", 800000},
        {"a supplier imported with an opening debt",
         [](OpeningWriters& w) {
             w.import("/api/suppliers/import",
                      R"({"rows":[{"code":"NCCNHAP","name":"Nhà cung cấp nhập","opening_balance":350000,)"
                      R"("opening_balance_date":"01/03/2025"}]})");
         },
         "NCCNHAP", 350000},
    };
}

// One partner's figure edited in the file: the documents' comes back, and
// the partner's page and debt report say what they said.
void expect_edited_opening_given_way(FiguresShop& bed, const std::string& clean,
                                     const std::map<std::string, std::string>& documents, const std::string& partner,
                                     const std::string& value) {
    // The kind is read from the id, so this works for the partners OpeningWriters names and would
    // take ncc1 for a customer.
    const bool supplier = partner.starts_with("s_");
    const std::string page = std::string(supplier ? "/api/suppliers/" : "/api/customers/") + partner;
    const std::string report =
        std::string(supplier ? "/api/reports/supplier-debt" : "/api/reports/customer-debt") + "?entity_id=" + partner;
    // Both answers are read before the edit, while the books are still clean, and compared as
    // whole texts at the end.
    const auto page_before = bed.shop.owner("GET", page).body, report_before = bed.shop.owner("GET", report).body;
    bed.pool().acquire().exec(std::string("UPDATE ") + (supplier ? "suppliers" : "customers") +
                                  " SET opening_remaining = $1::float8 WHERE id = $2",
                              value, partner);
    const std::string edited = dump_database(bed.pool());
    restore_backup_file(bed.pool(), clean, {}, owner_hooks());
    const auto back = restore_backup_file(bed.pool(), edited, {}, owner_hooks());
    const auto& rebuilt = answer_data(back).at("rebuilt").as_array();
    // This leaves only the helper when it fails; the caller goes on with its next case.
    ASSERT_EQ(rebuilt.size(), 1u) << back;
    EXPECT_EQ(rebuilt[0].as_string(), kOpeningRebuilt);
    // The books equal the clean ones again here, which is what lets the next case start without a
    // restore of its own.
    EXPECT_EQ(bed.figures(), documents);
    EXPECT_EQ(bed.shop.owner("GET", page).body, page_before);
    EXPECT_EQ(bed.shop.owner("GET", report).body, report_before);
}

// Every writer of a partner's opening remaining, through the routes, each on
// a partner of its own: the export comes back with every partner's figure as
// the saves left it and nothing rebuilt. The same file with one figure
// edited comes back with the documents' figure, and the customer page and
// the debt report as before.
TEST(RestoredFigures, EveryWriterOfAnOpeningRemainingComesBackAsTheSavesLeftIt) {
    FiguresShop bed;
    OpeningWriters writers(bed);
    for (const auto& table : {voucher_writers(), credit_writers(), master_writers()})
        for (const auto& w : table) {
            SCOPED_TRACE(w.what);
            w.write(writers);
            // Checked right after each writer, so a wrong save is told apart from a wrong restore
            // further down.
            EXPECT_EQ(writers.remaining(w.partner), w.remaining);
        }
    const auto documents = bed.figures();
    const std::string clean = dump_database(bed.pool());
    // Figures outside the range from 0 to the opening balance must come through untouched as well
    // when documents give them, such as -200,000 for c_free or 20,000 for c_lent.
    const auto got = restore_backup_file(bed.pool(), clean, {}, owner_hooks());
    EXPECT_TRUE(answer_data(got).at("rebuilt").as_array().empty()) << got;
    EXPECT_EQ(bed.figures(), documents);

    struct Edit {
        const char* what;
        std::string partner, value;
    };
    // The true figures are 370,000, 300,000, 200,000, -300,000, 20,000 and 300,000, in this order.
    // The edits go both up and down, across zero, and to values that look quite ordinary, such as
    // c_opening back at its whole balance of 500,000.
    const Edit cases[] = {
        {"a rest raised", "c_lines", "5000000"},
        {"an opening receipt undone", "c_opening", "500000"},
        {"a netting undone", "c_net", "300000"},
        {"credit taken back that was not", "c_undone", "-200000"},
        {"a loan's raise taken below the documents", "c_lent", "-50000"},
        {"a supplier's rest cleared", "s_rest", "0"},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.what);
        expect_edited_opening_given_way(bed, clean, documents, e.partner, e.value);
    }
}

// The demo shop's own export: every figure agrees with its documents, so
// nothing is rebuilt and the figures come back as they were. Its seed writes
// the orders its returns cut as the return save would, so none is named.
TEST(RestoredFigures, TheDemoShopsExportComesThroughWithNothingRebuilt) {
    test::TempDir data;
    test::ScopedEnv env("MERVANE_DATA_DIR", data.path().string());
    test::write_superuser_password(data.path());
    auto pool = test::fresh_database("restored_figures_demo");
    {
        // These two settings last only for this block, where the migrations fill the database. The
        // export and the restore run without them.
        test::ScopedEnv demo("MERVANE_SEED_DEMO", "");
        test::ScopedEnv password("MERVANE_DEMO_ADMIN_PASSWORD", "demo-test-password");
        migrations::run_migrations(*pool);
    }
    const auto before = figures_of(*pool);
    // An empty table gives "", and an empty shop would pass every check below without proving a
    // thing.
    ASSERT_NE(before.at("deposits"), "");
    const auto got = restore_backup_file(*pool, dump_database(*pool), {}, owner_hooks());
    EXPECT_TRUE(answer_data(got).at("rebuilt").as_array().empty()) << got;
    EXPECT_TRUE(answer_data(got).at("drifted_orders").as_array().empty()) << got;
    EXPECT_EQ(figures_of(*pool), before);
}

// An order whose stored total is not its lines' (an older release's drift)
// is kept as the file holds it and named, in the answer and its warnings.
TEST(RestoredFigures, AnOrderWhoseTotalDriftedFromItsLinesIsKeptAndNamed) {
    FiguresShop bed;
    // The order has 190 pieces at 5000, so its lines give 950,000. Nothing was paid on it, so the
    // remaining is set along with the total: the two still agree and the drift is the only thing
    // out of step, which is why nothing is rebuilt.
    bed.pool().acquire().exec("UPDATE sale_orders SET total = 150000, remaining = 150000 WHERE total = 950000");
    const auto number = bed.shop.api.pool->acquire()
                            .query_one("SELECT order_no FROM sale_orders WHERE total = 150000")
                            .get<std::string>(0);
    const std::string edited = dump_database(bed.pool());
    std::vector<DriftedOrder> offered;
    RestoreHooks hooks;
    hooks.by_owner = true;
    // The hook gets the list before the restore is done and may stop it by throwing; this one just
    // keeps a copy. It holds offered by reference, so offered must live as long as the hook is
    // used.
    hooks.accept_drifted_orders = [&](const std::vector<DriftedOrder>& o) { offered = o; };
    const auto got = restore_backup_file(bed.pool(), edited, {}, hooks);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].doc_no, number);
    EXPECT_EQ(offered[0].total_stored, 150000);
    EXPECT_EQ(offered[0].total_from_lines, 950000);
    const auto& data = answer_data(got);
    ASSERT_EQ(data.at("drifted_orders").as_array().size(), 1u) << got;
    EXPECT_EQ(data.at("drifted_orders").as_array()[0].at("doc_no").as_string(), number);
    EXPECT_TRUE(data.at("rebuilt").as_array().empty()) << got;
    const auto& warnings = data.at("warnings").as_array();
    ASSERT_EQ(warnings.size(), 1u) << got;
    EXPECT_EQ(warnings[0].as_string(),
              "Khôi phục: 1 đơn có tổng tiền khác tổng các dòng; công cụ sửa VAT tính lại được: " + number);
    // The stored total stays at 150,000: the restore reports the difference and does not correct
    // it.
    EXPECT_EQ(bed.shop.number("SELECT total FROM sale_orders WHERE order_no = '" + number + "'"), 150000);
    // The audit row of the restore names them too.
    record_restore_audit(bed.pool(), "own", "POST", "/api/tools/restore", "tệp tải lên \"b.zip\"", {}, &got, nullptr);
    const auto summary =
        bed.pool().acquire().query_one("SELECT summary FROM audit_logs ORDER BY at DESC, id DESC LIMIT 1");
    EXPECT_TRUE(summary.get<std::string>(0).ends_with(
        ". 1 đơn có tổng tiền khác tổng các dòng; công cụ sửa VAT tính lại được: " + number))
        << summary.get<std::string>(0);
    // A hook that refuses such a file leaves the current data as it was.
    bed.pool().acquire().exec("UPDATE sale_orders SET note = 'live' WHERE order_no = '" + number + "'");
    hooks.accept_drifted_orders = [](const std::vector<DriftedOrder>&) { throw core::AppError::forbidden("refused"); };
    // The note was written after the export, so the file does not carry it. If the refused restore
    // had replaced the data, the count would be 0.
    EXPECT_THROW(restore_backup_file(bed.pool(), edited, {}, hooks), core::AppError);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM sale_orders WHERE note = 'live'"), 1);
}

// A series whose counter cannot take another number refuses the save by
// name, through the route, and writes nothing.
TEST(RestoredFigures, ASaleInAFullSeriesIsRefusedByName) {
    SaleShop shop("restored_figures_full_series");
    // Ten pieces are in stock for a sale of one, so a shortage cannot be the reason for the
    // refusal.
    shop.opening_stock("p1", "twh", 10, 3000);
    const auto m = numbering::numbering_month(kSaleDay, 0);
    const std::string scope = fmt::format("BH-{:04}{:02}", m.year, m.month);
    // 999999999 is the last number a series can give. A restored counter is held at 999,000,000 at
    // most, which leaves 999,999 numbers before this point.
    shop.exec("INSERT INTO doc_counters (scope, n) VALUES ('" + scope + "', 999999999)");
    // Taken after the counter is planted, so the comparison at the end shows only what the refused
    // sale did.
    const auto before = shop.snapshot();
    const auto r = shop.owner("POST", "/api/sales", sale_body("kh1", 1));
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(boost::json::parse(r.body).at("error").as_string(),
              fmt::format("Không cấp được số chứng từ mới cho {0} — dãy số {0} đã dùng hết đến số 999999999. Lập chứng"
                          " từ ở tháng khác hoặc đổi số các phiếu {0}-… rồi thử lại.",
                          scope));
    EXPECT_EQ(shop.snapshot(), before);
}

// Thousands of drifted orders are named by their first twenty and a count.
TEST(RestoredFigures, ManyDriftedOrdersAreNamedByTheFirstTwentyAndACount) {
    std::vector<std::string> numbers;
    // Two more than kDriftedNumbersNamed, so twenty are named and the tail counts 2.
    for (int i = 1; i <= 22; ++i) numbers.push_back(fmt::format("BH-202501-{:04}", i));
    const auto text = drifted_numbers_text(numbers);
    EXPECT_TRUE(text.starts_with("BH-202501-0001, BH-202501-0002, ")) << text;
    EXPECT_TRUE(text.ends_with(", BH-202501-0020 và 2 đơn khác")) << text;
    // With exactly twenty numbers there is no rest, so the text must end on the last number and
    // not on a count of 0.
    numbers.resize(20);
    EXPECT_TRUE(drifted_numbers_text(numbers).ends_with(", BH-202501-0019, BH-202501-0020"));
}

}  // namespace
}  // namespace mervane::restore
