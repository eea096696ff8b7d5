// A restored file's money figures and counters against its documents: a real
// export of a small shop, one stored figure edited, restored. The deposit the
// next sale is offered, the next number, the order debts and the partner's
// opening debt come out as the documents give them, never as the edited row
// says; an order whose total drifted from its lines is kept and named.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <boost/json.hpp>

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

std::string sale_body(const char* customer, double quantity, double paid = 0) {
    return fmt::format(
        R"({{"order_date":{},"customer_id":"{}","warehouse_id":"twh","paid":{},"payment_account_id":"tacc",)"
        R"("items":[{{"product_id":"p1","unit":"cai","quantity":{},"unit_price":5000}}]}})",
        kSaleDay, customer, paid, quantity);
}

// The figures a later save or report decides with, as text by table.
std::map<std::string, std::string> figures_of(db::Pool& pool) {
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
// left); kh2 owes a sale of 950,000 and paid one of 280,000 in full.
struct FiguresShop {
    FiguresShop() : shop("restored_figures"), env("MERVANE_DATA_DIR", data.path().string()) {
        test::write_superuser_password(data.path());
        shop.stock("p1", "twh", 1000, 3000);
        const auto deposit =
            shop.owner("POST", "/api/deposits",
                       fmt::format(R"({{"deposit_date":{},"entity_id":"kh1","account_id":"tacc","paid_amount":1000000,)"
                                   R"("items":[{{"product_id":"p1","quantity":200,"unit_price":5000}}]}})",
                                   kSaleDay));
        EXPECT_EQ(deposit.status, 200) << deposit.body;
        EXPECT_FALSE(shop.sell(sale_body("kh1", 110)).empty());
        EXPECT_FALSE(shop.sell(sale_body("kh2", 190)).empty());
        EXPECT_FALSE(shop.sell(sale_body("kh2", 56, 280000)).empty());
        // ncc1 was paid 100,000 of a purchase of 300,000.
        {
            auto c = shop.api.pool->acquire();
            test::add_supplier(c, "ncc1");
            c.exec("UPDATE accounts SET opening_balance = 10000000 WHERE id = 'tacc'");
        }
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
    std::string month() {
        const auto m = numbering::numbering_month(kSaleDay, 0);
        return fmt::format("{:04}{:02}", m.year, m.month);
    }
    test::TempDir data;
    SaleShop shop;
    test::ScopedEnv env;
};

const boost::json::object& answer_data(const boost::json::value& v) { return v.at("data").as_object(); }

TEST(RestoredFigures, StoredMoneyFiguresAndCountersOfAFileGiveWayToItsDocuments) {
    FiguresShop bed;
    const std::string clean = dump_database(bed.pool());
    const auto documents = bed.figures();
    const std::string bh = "BH-" + bed.month();
    {
        // The program's own export comes through as it was: nothing rebuilt,
        // no order named.
        const auto got = restore_backup_file(bed.pool(), clean, {}, owner_hooks());
        EXPECT_EQ(bed.figures(), documents);
        EXPECT_TRUE(answer_data(got).at("rebuilt").as_array().empty()) << got;
        EXPECT_TRUE(answer_data(got).at("drifted_orders").as_array().empty()) << got;
    }
    struct Case {
        const char* what;
        std::string edit;
        const char* rebuilt;  // the answer's text, "" when nothing is
        std::string next_number;
        std::string counters;  // the counters after, when not the documents'
    };
    const std::string full_counter = "UPDATE doc_counters SET n = 9223372036854775807 WHERE scope = '" + bh + "'";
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
        {"the month's counter taken back", "UPDATE doc_counters SET n = 1 WHERE scope = '" + bh + "'",
         "1 bộ đếm số chứng từ: đưa về số lớn nhất chứng từ đang mang", bh + "-0004", ""},
        {"the month's counter at the largest bigint", full_counter,
         "1 bộ đếm số chứng từ: đưa về số lớn nhất chứng từ đang mang", bh + "-999000001", bh + ",999000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restore_backup_file(bed.pool(), clean, {}, owner_hooks());
        bed.pool().acquire().exec_script(c.edit);
        const std::string edited = dump_database(bed.pool());
        restore_backup_file(bed.pool(), clean, {}, owner_hooks());
        const auto got = restore_backup_file(bed.pool(), edited, {}, owner_hooks());
        const auto& rebuilt = answer_data(got).at("rebuilt").as_array();
        ASSERT_EQ(rebuilt.size(), 1u) << got;
        EXPECT_EQ(rebuilt[0].as_string(), c.rebuilt);
        auto after = bed.figures();
        if (!c.counters.empty()) {
            EXPECT_NE(after.at("counters").find(c.counters), std::string::npos) << after.at("counters");
            after["counters"] = documents.at("counters");
        }
        EXPECT_EQ(after, documents);
        // The next sale of kh1 (990,000) is offered what the deposit still
        // holds, and takes the next number.
        const auto r = bed.shop.owner("POST", "/api/sales", sale_body("kh1", 198, 540000));
        ASSERT_EQ(r.status, 200) << r.body;
        const auto parsed = boost::json::parse(r.body);
        const auto& sale = parsed.at("data");
        EXPECT_EQ(sale.at("order_no").as_string(), c.next_number);
        EXPECT_EQ(bed.shop.number("SELECT COALESCE(SUM(amount), 0) FROM sale_deposit_apps WHERE sale_order_id = '" +
                                  std::string(sale.at("id").as_string()) + "'"),
                  450000);
    }
}

// The demo shop's own export: every figure agrees with its documents, so
// nothing is rebuilt and the figures come back as they were. Its two orders
// with returns keep the totals from before them, as an older release left
// such orders: they are named, not changed.
TEST(RestoredFigures, TheDemoShopsExportComesThroughWithNothingRebuilt) {
    test::TempDir data;
    test::ScopedEnv env("MERVANE_DATA_DIR", data.path().string());
    test::write_superuser_password(data.path());
    auto pool = test::fresh_database("restored_figures_demo");
    {
        test::ScopedEnv demo("MERVANE_SEED_DEMO", "");
        test::ScopedEnv password("MERVANE_DEMO_ADMIN_PASSWORD", "demo-test-password");
        migrations::run_migrations(*pool);
    }
    const auto before = figures_of(*pool);
    ASSERT_NE(before.at("deposits"), "");
    const auto got = restore_backup_file(*pool, dump_database(*pool), {}, owner_hooks());
    EXPECT_TRUE(answer_data(got).at("rebuilt").as_array().empty()) << got;
    std::vector<std::string> named;
    for (const auto& o : answer_data(got).at("drifted_orders").as_array())
        named.emplace_back(o.at("doc_no").as_string());
    EXPECT_EQ(named, (std::vector<std::string>{"BH-DEMO-0003", "MH-DEMO-0003"})) << got;
    EXPECT_EQ(figures_of(*pool), before);
}

// An order whose stored total is not its lines' (an older release's drift)
// is kept as the file holds it and named, in the answer and its warnings.
TEST(RestoredFigures, AnOrderWhoseTotalDriftedFromItsLinesIsKeptAndNamed) {
    FiguresShop bed;
    bed.pool().acquire().exec("UPDATE sale_orders SET total = 150000, remaining = 150000 WHERE total = 950000");
    const auto number = bed.shop.api.pool->acquire()
                            .query_one("SELECT order_no FROM sale_orders WHERE total = 150000")
                            .get<std::string>(0);
    const std::string edited = dump_database(bed.pool());
    std::vector<DriftedOrder> offered;
    RestoreHooks hooks;
    hooks.by_owner = true;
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
    EXPECT_THROW(restore_backup_file(bed.pool(), edited, {}, hooks), core::AppError);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM sale_orders WHERE note = 'live'"), 1);
}

// A series whose counter cannot take another number refuses the save by
// name, through the route, and writes nothing.
TEST(RestoredFigures, ASaleInAFullSeriesIsRefusedByName) {
    SaleShop shop("restored_figures_full_series");
    shop.stock("p1", "twh", 10, 3000);
    const auto m = numbering::numbering_month(kSaleDay, 0);
    const std::string scope = fmt::format("BH-{:04}{:02}", m.year, m.month);
    shop.exec("INSERT INTO doc_counters (scope, n) VALUES ('" + scope + "', 999999999)");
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
    for (int i = 1; i <= 22; ++i) numbers.push_back(fmt::format("BH-202501-{:04}", i));
    const auto text = drifted_numbers_text(numbers);
    EXPECT_TRUE(text.starts_with("BH-202501-0001, BH-202501-0002, ")) << text;
    EXPECT_TRUE(text.ends_with(", BH-202501-0020 và 2 đơn khác")) << text;
    numbers.resize(20);
    EXPECT_TRUE(drifted_numbers_text(numbers).ends_with(", BH-202501-0019, BH-202501-0020"));
}

}  // namespace
}  // namespace mervane::restore
