/*
 * Exercises the preview and apply routes of the VAT repair over HTTP against a PostgreSQL
 * database, checking both the answers and the rows left behind. The fixture commits orders whose
 * stored totals are wrong, returns against them and one closed month; a request runs on another
 * session and could not see uncommitted rows. Tests then call the routes as different users and
 * read the tables through the same pool. The last test keeps a transaction open beside the request
 * to show that apply waits for a lock.
 */
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <future>

#include "documents/partner_locks/partner_locks.hpp"
#include "platform/db/session.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/partner_documents.hpp"

namespace mervane::handlers::vat_repair_api {
namespace {

using mervane::test::parse;

// Both instants lie well inside their month, so the seven hours between UTC and the UTC+7 business
// day cannot move an order into another month and change whether it is locked.
constexpr std::int64_t kJan10 = 1736467200;  // 2025-01-10 00:00 UTC
constexpr std::int64_t kFeb10 = 1739145600;  // 2025-02-10 00:00 UTC

class VatRepairRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        api_ = std::make_unique<test::ApiFixture>("vat_repair_routes");
        auto tx = api_->pool->begin();
        // The three users give three access results: own is let in, adm has the right role but is
        // inactive, and big differs from 'admin' in letter case alone.
        tx.exec_script(
            "INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at) VALUES"
            " ('own', 'own', 'x', 'Chủ', 'owner', TRUE, 1), ('adm', 'adm', 'x', 'Quản trị', 'admin', FALSE, 1),"
            " ('big', 'big', 'x', 'Quản trị hoa', 'Admin', TRUE, 1)");
        test::add_document_masters(tx);
        tx.exec("INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('pv', 'PV', 'Hàng', 1, 1)");
        test::add_customer(tx, {"kh"});
        test::add_supplier(tx, "ncc");
        // Five sale orders whose stored revenue misses its lines, each with a
        // return; S5 lies in a closed month; S6 has no return.
        for (int i = 1; i <= 6; ++i) {
            // S1 to S4 and S6 fall seconds apart in January. S5 is dated in February while its
            // return stays in January, so its lock can come from the order's own date alone.
            const std::string id = "S" + std::to_string(i);
            test::add_sale_order(tx, {id, "kh", i == 5 ? kFeb10 : kJan10 + i, 1000, 0});
            // One line of 1 × 1000 makes 1000 the correct revenue, which apply has to restore in
            // place of the 900 stored below.
            tx.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price,"
                    " line_total) VALUES ($1, $2, 'pv', 'cai', 1, 1000, 1000)",
                    id + "-1", id);
            if (i != 6) test::add_sale_return(tx, {"TR" + id, id, "kh", kJan10 + 100, 0});
        }
        // All six orders are put 100 short, S6 included. When S6 is later left alone, the reason
        // is its lack of a return and not that its figures were already right.
        tx.exec("UPDATE sale_orders SET total = 900, remaining = 900");
        test::add_purchase_order(tx, {"P1", "ncc", kJan10, 1000, 0});
        tx.exec("UPDATE purchase_orders SET subtotal = 1000");
        // Goods of 1000 less 400 returned make 600 the right total for P1, so its debt has to fall
        // by 400.
        test::add_purchase_return(tx, {"TP1", "P1", "ncc", kJan10 + 100, 400});
        // Closes February 2025, the month of S5, and leaves January open for the other orders.
        tx.exec("INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl', 2025, 2, 1)");
        tx.commit();
    }
    void TearDown() override { api_.reset(); }
    http::Response apply(const std::string& body, const std::string& caller = "own") {
        return api_->as_caller(caller, "POST", "/api/tools/vat-repair/apply", body);
    }
    std::unique_ptr<test::ApiFixture> api_;
};

TEST_F(VatRepairRoutes, OnlyAnActiveOwnerOrAdminAndSomethingChosen) {
    // An admin written 'Admin' is an ordinary role.
    auto r = apply("{}", "big");
    EXPECT_EQ(r.status, 403) << "the role comes before the empty body";
    EXPECT_EQ(parse(r).at("error").as_string(), "Chỉ admin/chủ cửa hàng có quyền dùng công cụ này");
    EXPECT_EQ(api_->as_caller("big", "GET", "/api/tools/vat-repair/preview").status, 403);
    EXPECT_EQ(apply("{}", "adm").status, 401) << "a deactivated admin is refused at sign-in";
    auto empty = apply("{}");
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(parse(empty).at("error").as_string(), "Chưa chọn đơn nào để sửa");
}

TEST_F(VatRepairRoutes, PreviewListsPurchasesFirstAndMarksClosedMonths) {
    auto r = api_->as_caller("own", "GET", "/api/tools/vat-repair/preview");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto body = parse(r);
    std::vector<std::string> order;
    for (const auto& row : body.at("data").as_array())
        order.push_back(std::string(row.at("doc_no").as_string()) + (row.at("locked").as_bool() ? "*" : ""));
    // The star stands for the locked flag, so S5 is still listed in its closed month. S6 is
    // absent: its total is off too, but it has no return.
    EXPECT_EQ(order, (std::vector<std::string>{"P1", "S1", "S2", "S3", "S4", "S5*"}));
    const auto& p1 = body.at("data").as_array()[0].as_object();
    EXPECT_EQ(p1.at("total_correct").to_number<double>(), 600);
    EXPECT_EQ(p1.at("debt_delta").to_number<double>(), -400);
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM sale_orders WHERE total = 900"), 6) << "the preview writes nothing";
}

TEST_F(VatRepairRoutes, AFailedRewriteKeepsEveryOrderAndAuditsNothing) {
    // The trigger makes the database itself refuse the update of S3. S1 and S2 come earlier in the
    // request, so rewrites that precede the failure are put to the test as well.
    api_->pool->acquire().exec_script(
        "CREATE FUNCTION vat_fail_third() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF NEW.order_no = 'S3' THEN RAISE EXCEPTION 'refused by test'; END IF; RETURN NEW; END $$;"
        "CREATE TRIGGER vat_fail BEFORE UPDATE ON sale_orders FOR EACH ROW EXECUTE FUNCTION vat_fail_third()");
    auto r = apply(R"({"sale_order_ids":["S1","S2","S3","S4","S6"]})");
    EXPECT_EQ(r.status, 500) << r.body;
    // Six orders at 900 mean that no rewrite outlived the error: the batch succeeds or fails as a
    // whole, and so do its audit entries.
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM sale_orders WHERE total = 900"), 6);
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM audit_logs"), 0);
}

TEST_F(VatRepairRoutes, ApplyRewritesOnceAndReportsTheRest) {
    // The ids cover the possible outcomes: S1 is fixable and given twice, S5 is locked, S6 has no
    // return, "nope" does not exist, and S2 is a sale order asked for as a purchase. S1 and P1
    // make the fixed count 2.
    const std::string body = R"({"sale_order_ids":["S1","S5","S6","S1","nope"],"purchase_order_ids":["P1","S2"]})";
    auto r = apply(body);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto answer = parse(r);
    const auto& d = answer.at("data");
    EXPECT_EQ(d.at("fixed_count").as_int64(), 2);
    EXPECT_EQ(boost::json::serialize(d.at("skipped_locked")), R"(["S5"])");
    EXPECT_EQ(boost::json::serialize(d.at("unchanged")), R"(["S6"])") << "no return: never rewritten";
    // Purchase ids are not looked up among sale orders, so S2 counts as missing here. The misses
    // from the sale list come before those from the purchase list.
    EXPECT_EQ(boost::json::serialize(d.at("not_found")), R"(["nope","S2"])");
    auto s1 =
        api_->pool->acquire().query_one("SELECT revenue, total, remaining, status FROM sale_orders WHERE id = 'S1'");
    EXPECT_EQ(s1.get<double>(0), 1000);
    EXPECT_EQ(s1.get<double>(1), 1000);
    EXPECT_EQ(s1.get<double>(2), 1000);
    EXPECT_EQ(api_->count("SELECT total::BIGINT FROM purchase_orders WHERE id = 'P1'"), 600);
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM sale_orders WHERE id = 'S5' AND total = 900"), 1);
    auto audit = api_->pool->acquire().query_one(
        "SELECT action, method, path, entity_type, summary, username FROM audit_logs WHERE entity_id = 'P1'"
        " AND summary LIKE 'Sửa VAT%'");
    EXPECT_EQ(audit.get<std::string>(0), "update");
    EXPECT_EQ(audit.get<std::string>(3), "Đơn mua");
    EXPECT_EQ(audit.get<std::string>(4),
              "Sửa VAT đơn có phiếu trả — Đơn mua P1: tổng 1.000đ → 600đ; còn nợ 1.000đ → 600đ");
    EXPECT_EQ(audit.get<std::string>(5), "own");

    // Repeating the request finds S1 and P1 already correct, so they move to the unchanged list,
    // S1 once despite its duplicate. The audit count stays at the two entries of the first run.
    auto again = apply(body);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(parse(again).at("data").at("fixed_count").as_int64(), 0);
    EXPECT_EQ(boost::json::serialize(parse(again).at("data").at("unchanged")), R"(["S1","S6","P1"])");
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM audit_logs WHERE summary LIKE 'Sửa VAT%'"), 2);
}

// The repair rewrites the customer's debt: while a receipt or a sale of that
// customer holds the money key, the repair waits for it and only then
// rewrites, so the other write never decides on a debt that moves under it.
TEST_F(VatRepairRoutes, ApplyWaitsForTheMoneyKeyOfTheOrdersCustomer) {
    auto holder = api_->pool->begin();
    partner_locks::lock_customer_money(holder, "kh");
    // launch::async puts the request on its own thread at once. A deferred call would start at
    // get(), after the commit, and nobody would ever be seen waiting.
    auto r = std::async(std::launch::async, [&] { return apply(R"({"sale_order_ids":["S1"]})"); });
    test::wait_until_someone_waits(*api_->pool);
    // Still 900 while the key is held: the request has not committed a rewrite ahead of the lock.
    EXPECT_EQ(holder.query_one("SELECT total::BIGINT FROM sale_orders WHERE id = 'S1'").get<std::int64_t>(0), 900);
    // Ending the transaction releases the key, which lets the waiting request go on.
    holder.commit();
    const auto answer = r.get();
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(api_->count("SELECT total::BIGINT FROM sale_orders WHERE id = 'S1'"), 1000);
}

}  // namespace
}  // namespace mervane::handlers::vat_repair_api
