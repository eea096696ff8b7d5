// Commission rules and group rates through the whole router.
#include <gtest/gtest.h>

#include <future>

#include "orders/commissions/commission_rules.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::commissions_api {
namespace {

using test::error_body;
using test::parse;
using test::StockShop;

// Builds a 2.5 percent rule around the given members. The comma before them is fixed, so extra
// must hold at least one member and must not start with a comma.
std::string rule(const std::string& extra) { return R"({"commission_type":"pct","value":2.5,)" + extra + "}"; }

// Bodies with more than one fault pin down which check answers first; a change in the order of the
// handler's checks shows up here as a different message.
TEST(CommissionRuleRoutes, CreateRefusalsInOrder) {
    StockShop s("cr_refuse");
    struct Case {
        std::string body;
        int status;
        std::string message;
    };
    // The first body has both a wrong type and a negative value, and the type is what gets
    // reported. "PCT", " pct" and "Group" show that these words are matched exactly, without
    // trimming or case folding. A blank target_id is refused even with a product_id beside it, so
    // the older name does not stand in for it.
    const Case cases[] = {
        {R"({"commission_type":"PCT","value":-1,"valid_from":1,"product_id":"p1"})", 400,
         "commission_type phải là 'pct' hoặc 'fixed'"},
        {R"({"commission_type":" pct","value":1,"valid_from":1,"product_id":"p1"})", 400,
         "commission_type phải là 'pct' hoặc 'fixed'"},
        {R"({"commission_type":"fixed","value":-0.5,"valid_from":1,"product_id":"p1"})", 400,
         "Giá trị hoa hồng không được âm"},
        {R"({"commission_type":"pct","value":1,"valid_from":10,"valid_to":9,"product_id":"p1"})", 400,
         "Ngày kết thúc phải sau hoặc bằng ngày bắt đầu"},
        {R"({"commission_type":"pct","value":1,"valid_from":1,"target_type":"Group","target_id":"g"})", 400,
         "target_type phải là 'product' hoặc 'group'"},
        {R"({"commission_type":"pct","value":1,"valid_from":1,"target_id":"  ","product_id":"p1"})", 400,
         "Phải chọn sản phẩm hoặc nhóm sản phẩm"},
        {R"({"commission_type":"pct","value":1,"valid_from":1})", 400, "Phải chọn sản phẩm hoặc nhóm sản phẩm"},
    };
    for (const auto& c : cases) {
        auto r = s.owner("POST", "/api/product-commissions", c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, error_body(c.message)) << c.body;
    }
    // A missing commission_type fails while the body is being read, hence 422 and not 400. The
    // body names no target either, yet that check is not reached.
    EXPECT_EQ(s.owner("POST", "/api/product-commissions", R"({"value":1,"valid_from":1})").status, 422);
    // valid_from is a whole number of seconds, so 1.5 does not fit the field and is refused, not
    // rounded.
    EXPECT_EQ(
        s.owner("POST", "/api/product-commissions", R"({"commission_type":"pct","value":1,"valid_from":1.5})").status,
        422);
    // A product rule for a product that does not exist is the user's typo,
    // refused by name, and stores nothing.
    const auto unknown = s.owner("POST", "/api/product-commissions", rule(R"("valid_from":1,"product_id":"nope")"));
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.body, error_body("Sản phẩm 'nope' không tồn tại"));
    // Covers the whole test: none of the refused bodies above left a row.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM product_commissions"), 0);
}

// Saves one window of 100 to 200 and probes its edges, then repeats the clash on a group rule
// without an end, and finally lists and deletes what was stored.
TEST(CommissionRuleRoutes, OverlapEdgesAndList) {
    StockShop s("cr_overlap");
    s.exec("INSERT INTO product_groups (id, name, created_at) VALUES ('g1', 'Nhóm một', 0)");
    // Stored through product_id, while the probes below use target_id. They can clash only because
    // both names lead to the same target.
    ASSERT_EQ(s.owner("POST", "/api/product-commissions", rule(R"("valid_from":100,"valid_to":200,"product_id":"p1")"))
                  .status,
              200);
    // The message describes the rule already stored, not the one being sent, so one text fits all
    // four probes. Seconds 100 and 200 both fall on 01/01/1970.
    const std::string hit =
        "Thời gian hiệu lực bị CHỒNG với quy tắc hoa hồng đang có của hàng này (2.5% từ 01/01/1970 đến 01/01/1970)."
        " Hãy sửa ngày kết thúc của quy tắc cũ hoặc chọn khoảng thời gian khác.";
    struct Case {
        std::string window;
        int status;
    };
    // Both ends of a window belong to it, so sharing the single second 200 or 100 is already an
    // overlap. A window from 0 without an end covers the stored one, and 150 to 150 lies inside
    // it.
    const Case cases[] = {
        {R"("valid_from":200,"valid_to":300)", 409},
        {R"("valid_from":0,"valid_to":100)", 409},
        {R"("valid_from":0)", 409},
        {R"("valid_from":150,"valid_to":150)", 409},
    };
    for (const auto& c : cases) {
        auto r = s.owner("POST", "/api/product-commissions", rule(c.window + R"(,"target_id":"p1")"));
        EXPECT_EQ(r.status, c.status) << c.window;
        EXPECT_EQ(r.body, error_body(hit)) << c.window;
    }
    // 201 is the first second after the stored window and 99 the last one before it, so both
    // neighbours fit without a gap.
    EXPECT_EQ(
        s.owner("POST", "/api/product-commissions", rule(R"("valid_from":201,"valid_to":300,"target_id":"p1")")).status,
        200);
    EXPECT_EQ(
        s.owner("POST", "/api/product-commissions", rule(R"("valid_from":0,"valid_to":99,"target_id":"p1")")).status,
        200);
    // The same id text as a group target never meets the product's rules.
    ASSERT_EQ(
        s.owner(
             "POST", "/api/product-commissions",
             R"({"commission_type":"fixed","value":5000,"valid_from":1704128400,"target_type":"group","target_id":"g1"})")
            .status,
        200);
    // The group rule from 1704128400 has no end, so a start as late as 1800000000 still meets it.
    auto r = s.owner(
        "POST", "/api/product-commissions",
        R"({"commission_type":"pct","value":1,"valid_from":1800000000,"target_type":"group","target_id":"g1"})");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, error_body("Thời gian hiệu lực bị CHỒNG với quy tắc hoa hồng đang có của nhóm hàng này "
                                 "(5000đ/đơn vị cơ sở từ 02/01/2024 đến không thời hạn). Hãy sửa ngày kết thúc của "
                                 "quy tắc cũ hoặc chọn khoảng thời gian khác."));
    // A group rule leaves product_id null, while a product rule fills both product_id and
    // target_id, whichever name the request used.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM product_commissions WHERE target_type = 'group' AND product_id IS NULL"),
              1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM product_commissions WHERE target_type = 'product' AND product_id = 'p1'"
                      " AND target_id = 'p1'"),
              3);

    // The rules come newest start first: 1704128400, 201, 100, 0. The list is taken into a
    // variable of its own because the parsed answer is gone after this statement.
    auto list = parse(s.owner("GET", "/api/product-commissions")).at("data").as_array();
    ASSERT_EQ(list.size(), 4u);
    auto first = list[0].as_object();
    EXPECT_EQ(first.at("target_type"), "group");
    // The group has no code to show, so the field is null, whereas the product rows below carry
    // "P1".
    EXPECT_TRUE(first.at("target_code").is_null());
    EXPECT_EQ(first.at("target_name"), "Nhóm một");
    EXPECT_TRUE(first.at("valid_to").is_null());
    EXPECT_EQ(list[1].at("valid_from"), 201);
    EXPECT_EQ(list[1].at("target_code"), "P1");
    EXPECT_EQ(list[1].at("target_name"), "Hàng p1");
    EXPECT_EQ(list[1].at("value"), 2.5);
    EXPECT_EQ(list[3].at("valid_from"), 0);

    const std::string id = std::string(list[0].at("id").as_string());
    EXPECT_EQ(s.owner("DELETE", "/api/product-commissions/" + id).body, R"({"data":{"deleted":true}})");
    // Deleting the same id again answers 404, so a repeated click is not reported as a second
    // success.
    auto again = s.owner("DELETE", "/api/product-commissions/" + id);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body, error_body("Không tìm thấy quy tắc hoa hồng"));
}

// A second save for the same product waits behind the first one's check and
// insert, and then sees its rule.
TEST(CommissionRuleRoutes, ConcurrentCreatesOfOneTargetQueue) {
    StockShop s("cr_race");
    // The open transaction plays the first save: it takes the same key as the route and inserts
    // its rule, which other sessions cannot see until the commit. Without the key, the second save
    // would find no rule and pass its check.
    auto holder = s.api.pool->begin();
    holder.advisory_lock(commissions::commission_target_lock_key("product", "p1"));
    holder.exec("INSERT INTO product_commissions (id, product_id, target_type, target_id, commission_type, value,"
                " valid_from, created_at) VALUES ('first', 'p1', 'product', 'p1', 'pct', 1, 0, 0)");
    auto second = std::async(std::launch::async, [&] {
        // A start at 50 falls within the first rule, which runs from 0 without an end, so the
        // answer has to be 409 once that rule is visible.
        return s.owner("POST", "/api/product-commissions", rule(R"("valid_from":50,"product_id":"p1")"));
    });
    // Committing before the request is blocked would let it run after the first save and prove
    // nothing about queueing.
    test::wait_until_someone_waits(*s.api.pool);
    holder.commit();
    auto r = second.get();
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM product_commissions"), 1);
}

// Takes group rates through refusals, a first save, a change, a no-op and a clearing. The steps
// build on each other's rows, so their order matters.
TEST(GroupRateRoutes, SaveAllOrNothingAndList) {
    StockShop s("gr_save");
    s.exec("INSERT INTO product_groups (id, name, created_at) VALUES ('g1', 'B nhóm', 0), ('g2', 'A nhóm', 0);"
           "UPDATE products SET product_group_id = 'g1';");
    auto put = [&](const std::string& body) { return s.owner("PUT", "/api/product-commissions/group-rates", body); };
    EXPECT_EQ(put(R"({"rates":[]})").body, R"({"data":{"updated":0}})");
    // The second entry has both an unknown group and a rate above 100. The answer is 400, so rates
    // are checked before groups are looked up.
    auto bad = put(R"({"rates":[{"group_id":"g1","pct":5},{"group_id":"nope","pct":100.5}]})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, error_body("Phần trăm hoa hồng phải từ 0 đến 100"));
    // Two good entries stand before the unknown group, and the count of 0 below shows that they
    // are not kept when a later one fails.
    auto missing =
        put(R"({"rates":[{"group_id":"g1","pct":5},{"group_id":"g2","pct":3},{"group_id":"nope","pct":1}]})");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, error_body("Không tìm thấy nhóm sản phẩm"));
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM group_commission_rates"), 0);

    // The same group twice: a first period from 0, then closed at the end of
    // yesterday with today's from midnight.
    EXPECT_EQ(put(R"({"rates":[{"group_id":"g1","pct":5},{"group_id":"g1","pct":6},{"group_id":"g2","pct":0}]})").body,
              R"({"data":{"updated":2}})");
    // The period from 0 stays as history with its 5 percent; it is closed and not overwritten,
    // although it was made moments ago. The 0 sent for g2 means no rate, so g2 adds no row and the
    // count of updates is 2.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM group_commission_rates WHERE product_group_id = 'g1' AND valid_from = 0"
                      " AND valid_to IS NOT NULL AND pct = 5"),
              1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM group_commission_rates WHERE product_group_id = 'g1' AND valid_from > 0"
                      " AND valid_to IS NULL AND pct = 6"),
              1);
    // 6.0000000001 is within the tolerance of the stored 6, and a missing pct for g2 asks to clear
    // a rate it does not have. Neither counts as an update.
    EXPECT_EQ(put(R"({"rates":[{"group_id":"g1","pct":6.0000000001},{"group_id":"g2"}]})").body,
              R"({"data":{"updated":0}})");
    auto list = parse(s.owner("GET", "/api/product-commissions/group-rates")).at("data").as_array();
    // Returns a reference into list, so list has to outlive its use. A group that is missing
    // throws and does not pass for an empty one.
    auto group = [&](std::string_view id) -> const boost::json::value& {
        for (const auto& g : list)
            if (g.at("group_id").as_string() == id) return g;
        throw std::runtime_error("no group " + std::string(id));
    };
    // Listed in name order: "A nhóm" before "B nhóm".
    std::size_t a = 0, b = 0;
    // The names run opposite to the ids, so g2 before g1 cannot come from sorting by id.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].at("group_id") == "g2") a = i;
        if (list[i].at("group_id") == "g1") b = i;
    }
    EXPECT_LT(a, b);
    EXPECT_TRUE(group("g2").at("pct").is_null());
    EXPECT_TRUE(group("g2").at("valid_from").is_null());
    EXPECT_EQ(group("g2").at("product_count"), 0);
    EXPECT_EQ(group("g1").at("pct"), 6.0);
    // The UPDATE at the start put all products into g1, so its count equals the whole table and
    // that of g2 is 0.
    EXPECT_EQ(group("g1").at("product_count"), s.count("SELECT COUNT(*) FROM products"));
    // Cleared on the day it started: today's period goes.
    EXPECT_EQ(put(R"({"rates":[{"group_id":"g1","pct":null}]})").body, R"({"data":{"updated":1}})");
    // What remains is the closed period from 0. The one from today's midnight is deleted, as
    // closing it at the end of yesterday would end it before it began.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM group_commission_rates"), 1);

    // The handler's own check answers for callers the route lets through.
    s.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
           " VALUES ('sales', 'admin.system_config', false, true, true, true, 0)");
    // The owner got 200-style data for this same empty list, so the 403 depends on the caller and
    // not on the body. The row has allowed false while can_edit is true, and that is not enough.
    EXPECT_EQ(s.as("clerk", "PUT", "/api/product-commissions/group-rates", R"({"rates":[]})").status, 403);
}

// Two saves of one group with no period yet: the second waits on the
// group's row and then changes the period the first inserted.
TEST(GroupRateRoutes, ConcurrentSavesLeaveOneOpenPeriod) {
    StockShop s("gr_race");
    s.exec("INSERT INTO product_groups (id, name, created_at) VALUES ('g1', 'Nhóm', 0)");
    auto holder = s.api.pool->begin();
    // A group without a period has no rate row to lock, so the lock has to sit on the group's own
    // row.
    holder.query("SELECT id FROM product_groups WHERE id = 'g1' FOR UPDATE");
    holder.exec("INSERT INTO group_commission_rates (id, product_group_id, pct, valid_from, valid_to, created_at)"
                " VALUES ('first', 'g1', 4, 0, NULL, 0)");
    // Once released, the request must look up the current period afresh. It then finds 'first'
    // starting at 0, closes it and inserts 9 percent from today; working from an earlier look, it
    // would add a second open period.
    auto second = std::async(std::launch::async, [&] {
        return s.owner("PUT", "/api/product-commissions/group-rates", R"({"rates":[{"group_id":"g1","pct":9}]})");
    });
    test::wait_until_someone_waits(*s.api.pool);
    holder.commit();
    EXPECT_EQ(second.get().body, R"({"data":{"updated":1}})");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM group_commission_rates WHERE valid_to IS NULL"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM group_commission_rates WHERE id = 'first' AND valid_to IS NOT NULL"), 1);
}

}  // namespace
}  // namespace mervane::handlers::commissions_api
