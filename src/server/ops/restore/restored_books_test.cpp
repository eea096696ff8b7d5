// A restored file's documents against the figures it carries beside them:
// a real export of a shop, one derived row edited, restored. The stock,
// its costs, the next sale's cost of goods and the stock check come out as a
// replay of the file's documents gives them, never as the edited row says.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <boost/json.hpp>

#include <filesystem>
#include <map>
#include <fstream>
#include <thread>

#include "auth/password_hash.hpp"
#include "ops/restore/pg_tools.hpp"
#include "ops/restore/restore_engine.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/business_time.hpp"
#include "platform/logging/log.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/sale_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::restore {
namespace {

namespace fs = std::filesystem;
using handlers::sales_api::test::kSaleDay;
using handlers::sales_api::test::SaleShop;

std::string restored_sale_body(double quantity) {
    return fmt::format(R"({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","items":[{{"product_id":"p1",)"
                       R"("unit":"cai","quantity":{},"unit_price":5000}}]}})",
                       kSaleDay, quantity);
}

// A shop that bought 10 pieces at 3,000 and sold one through the route (its
// cost step leaves the key's cost mark), with its month sets made as the
// reports make them.
struct RestoredRowsShop {
    explicit RestoredRowsShop(const std::string& name) : shop(name), env("MERVANE_DATA_DIR", data.path().string()) {
        test::write_superuser_password(data.path());
        shop.opening_stock("p1", "twh", 10, 3000);
        EXPECT_FALSE(shop.sell(restored_sale_body(1)).empty());
        const std::int64_t now = std::time(nullptr);
        checkpoints::load_on_hand_balances(pool(), "twh", now, now);
        checkpoints::load_report_ledger(pool(), {}, kSaleDay, now, false, now);
    }
    db::Pool& pool() { return *shop.api.pool; }
    // Every figure the program derives from the movements, as text by table.
    std::map<std::string, std::string> derived() {
        std::map<std::string, std::string> out;
        auto c = pool().acquire();
        for (const char* t : {"inventory", "stock_cost_marks", "stock_checkpoints", "stock_checkpoint_months"})
            out[t] = c.query_one(std::string("SELECT COALESCE(string_agg(x::text, '|' ORDER BY x::text), '') FROM ") +
                                 t + " x")
                         .get<std::string>(0);
        return out;
    }
    test::TempDir data;
    SaleShop shop;
    test::ScopedEnv env;
};

TEST(RestoredBooks, DerivedStockRowsOfAFileGiveWayToTheReplayOfItsDocuments) {
    RestoredRowsShop bed("restored_rows_stock");
    const std::string clean = dump_database(bed.pool());
    restore_backup_file(bed.pool(), clean, {}, owner_hooks());
    // The program's own figures come through a restore row for row.
    const auto replayed = bed.derived();
    ASSERT_FALSE(replayed.at("stock_cost_marks").empty());
    ASSERT_NE(replayed.at("stock_checkpoint_months").find("on_hand:twh"), std::string::npos);
    ASSERT_NE(replayed.at("stock_checkpoint_months").find("(warehouse,"), std::string::npos);

    struct Case {
        const char* what;
        const char* edit;
    };
    const Case cases[] = {
        {"stock row quantity", "UPDATE inventory SET quantity = 1000"},
        {"stock row average", "UPDATE inventory SET avg_cost = 1"},
        {"cost mark average and quantity", "UPDATE stock_cost_marks SET avg_cost = 1, quantity = 1000"},
        {"cost mark walk", "UPDATE stock_cost_marks SET walk_qty = 1000, walk_low = 0"},
        {"cost mark of no movement", "UPDATE stock_cost_marks SET movement_id = 'zz'"},
        {"month sets", "UPDATE stock_checkpoints SET quantity = 1000, avg_cost = 1, ledger_qty = 1000, ledger_low = 0"},
        {"every derived row at once",
         "UPDATE inventory SET quantity = 1000, avg_cost = 1; UPDATE stock_cost_marks SET avg_cost = 1, quantity = "
         "1000, walk_qty = 1000; UPDATE stock_checkpoints SET quantity = 1000, avg_cost = 1, ledger_qty = 1000"},
    };
    const std::string refusal =
        "Tồn kho không đủ: 'P1 - Hàng p1' tại kho 'Kho thử'. Hiện có 9.00, cần 500.00 cai. (Bật \"Cho phép xuất "
        "âm\" trong Cài đặt nếu muốn cho phép.)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restore_backup_file(bed.pool(), clean, {}, owner_hooks());
        bed.pool().acquire().exec_script(c.edit);
        const std::string edited = dump_database(bed.pool());
        ASSERT_NE(bed.derived(), replayed);
        restore_backup_file(bed.pool(), edited, {}, owner_hooks());

        // The stock rows are the replay's; a mark or a set the replay does
        // not give is gone (the next write or report makes it again from the
        // movements); every other figure is the clean file's.
        const auto after = bed.derived();
        EXPECT_EQ(after.at("inventory"), replayed.at("inventory"));
        for (const auto& [table, rows] : after) {
            if (table == "inventory") continue;
            const bool edited = std::string_view(c.edit).find(table.substr(0, 16)) != std::string_view::npos;
            if (!edited)
                EXPECT_EQ(rows, replayed.at(table)) << table;
            else
                EXPECT_TRUE(rows.empty()) << table << ": " << rows;
        }
        const std::int64_t now = std::time(nullptr);
        const auto on_hand = checkpoints::load_on_hand_balances(bed.pool(), "twh", now, now);
        ASSERT_EQ(on_hand.size(), 1u);
        EXPECT_EQ(on_hand[0].quantity, 9);
        EXPECT_EQ(on_hand[0].avg_cost, 3000);

        // The shop forbids negative stock: 500 of 9 is refused, nothing written.
        const std::string before = bed.shop.snapshot();
        const auto refused = bed.shop.owner("POST", "/api/sales", restored_sale_body(500));
        EXPECT_EQ(refused.status, 400) << refused.body;
        EXPECT_EQ(boost::json::parse(refused.body).at("error").as_string(), refusal);
        EXPECT_EQ(bed.shop.snapshot(), before);
        // The next sale's cost of goods is the purchase's, and the stock row
        // after it the replay of the ledger.
        const std::string sale = bed.shop.sell(restored_sale_body(1));
        EXPECT_EQ(bed.shop.number("SELECT cost_price FROM sale_order_items WHERE sale_order_id = '" + sale + "'"),
                  3000);
        EXPECT_EQ(bed.shop.number("SELECT quantity FROM inventory WHERE product_id = 'p1'"), 8);
        EXPECT_EQ(bed.shop.number("SELECT avg_cost FROM inventory WHERE product_id = 'p1'"), 3000);
        auto conn = bed.pool().acquire();
        EXPECT_EQ(cost_replay::rebuild_inventory_from_movements(conn, std::nullopt).rows_changed, 0);
    }
}

// A file whose account asks for four billion passes, or sixteen times the
// work of the program's own hash with each cost within its bound: the restore
// names it, its sign-ins are wrong passwords at once with no hash run, and the
// owner signs in beside them.
TEST(RestoredBooks, AStoredPasswordAskingMoreThanThePcPaysLocksOnlyItsOwnAccount) {
    RestoredRowsShop bed("restored_rows_costly_hash");
    const std::string real = auth::hash_password("matkhau1");
    for (const char* params : {"m=19456,t=4294967295,p=1", "m=77824,t=8,p=4"}) {
        SCOPED_TRACE(params);
        const std::string costly = std::string("$argon2id$v=19$") + params +
                                   real.substr(real.find('$', std::string("$argon2id$v=19$").size()));
        bed.pool().acquire().exec("UPDATE local_users SET password_hash = $1 WHERE id = 'clerk'", costly);
        const auto answer = restore_backup_file(bed.pool(), dump_database(bed.pool()));
        EXPECT_EQ(boost::json::serialize(answer.at("data").at("costly_password_users")),
                  R"([{"full_name":"Người clerk","id":"clerk","is_active":true,"username":"clerk"}])");
        const auto& warnings = answer.at("data").at("warnings").as_array();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].as_string(), std::string(kCostlyPasswordWarning) + "Người clerk (tài khoản clerk)");

        test::LogCapture log(logging::logger("mervane_desktop::server::auth_service"));
        const auto runs = auth::argon2_runs();
        std::vector<http::Response> costly_answers(3);
        std::vector<std::thread> attempts;
        for (std::size_t i = 0; i < costly_answers.size(); ++i)
            attempts.emplace_back([&, i] {
                costly_answers[i] =
                    bed.shop.api.post("/api/auth/login", R"({"username":"clerk","password":"matkhau1"})",
                                      "10.61.0." + std::to_string(i + 1));
            });
        const auto owner =
            bed.shop.api.post("/api/auth/login", R"({"username":"own","password":"matkhau1"})", "127.0.0.1");
        for (auto& t : attempts) t.join();
        EXPECT_EQ(owner.status, 200) << owner.body;
        for (const auto& r : costly_answers) EXPECT_EQ(r.body, test::error_body("Sai tên đăng nhập hoặc mật khẩu"));
        // The owner's check alone hashed anything.
        EXPECT_EQ(auth::argon2_runs() - runs, 1u);
        std::size_t lines = 0;
        for (const auto& e : log.entries()) {
            EXPECT_EQ(e.text.find(costly.substr(costly.rfind('$'))), std::string::npos) << e.text;
            if (e.text.find("chi phí băm quá sức máy") != std::string::npos) ++lines;
        }
        EXPECT_EQ(lines, 1u);
    }
}

// Owner accounts a file brings: named in the answer, the audit row and the
// employee page; someone without the owner's role cannot restore a file
// whose owners differ from the live ones.
TEST(RestoredBooks, AFileWithOtherOwnersIsAnOwnersToRestoreAndItsOwnersAreNamed) {
    RestoredRowsShop bed("restored_rows_owners");
    bed.pool().acquire().exec(
        "INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
        " VALUES ('sales', 'admin.backup', TRUE, TRUE, TRUE, TRUE, 0)"
        " ON CONFLICT (role, feature) DO UPDATE SET allowed = TRUE");
    const fs::path backups = bed.data.path() / "backups";
    fs::create_directories(backups);
    const auto file_of = [&](const std::string& name, const std::string& edit) {
        const std::string clean = dump_database(bed.pool());
        bed.pool().acquire().exec_script(edit);
        std::ofstream(backups / name, std::ios::binary) << dump_database(bed.pool());
        restore_backup_file(bed.pool(), clean, {}, owner_hooks());
        return "{\"name\":\"" + name + "\"}";
    };
    const std::string hash = auth::hash_password("matkhau9");
    const std::string added_owner =
        file_of("added_owner.sql", "INSERT INTO local_users (id, username, password_hash, full_name, role, is_active,"
                                   " created_at) VALUES ('zz', 'zz', '" +
                                       hash + "', 'Người zz', 'owner', TRUE, 200)");
    struct Case {
        const char* what;
        std::string file;
        std::string owners;
    };
    const Case refused[] = {
        {"an owner added", added_owner, "Người own (tài khoản own), Người zz (tài khoản zz)"},
        {"the owner's password changed",
         file_of("owner_password.sql", "UPDATE local_users SET password_hash = '" + hash + "' WHERE id = 'own'"),
         "Người own (tài khoản own)"},
        {"a clerk raised to owner",
         file_of("clerk_raised.sql", "UPDATE local_users SET role = 'owner' WHERE id = 'clerk2'"),
         "Người clerk2 (tài khoản clerk2), Người own (tài khoản own)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const std::string before = bed.shop.snapshot();
        const auto r = bed.shop.as("clerk", "POST", "/api/tools/backups/restore", c.file);
        EXPECT_EQ(r.status, 403) << r.body;
        const std::string text = std::string(kOnlyOwnerRestoresMessage) + c.owners + ")" + std::string(kDataKeptTail);
        EXPECT_EQ(r.body, test::error_body(text));
        EXPECT_EQ(bed.shop.snapshot(), before);
        EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM local_users WHERE role = 'owner'"), 1);
        EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM audit_logs WHERE entity_type = 'Khôi phục dữ liệu' AND status"
                                 " = 400 AND strpos(summary, '" +
                                 text + "') > 0"),
                  1);
    }
    // The same owners, sign-ins and all: anyone with the backup right.
    const std::string same = file_of("same_owners.sql", "UPDATE products SET name = 'Đổi tên' WHERE id = 'p2'");
    const auto by_clerk = bed.shop.as("clerk", "POST", "/api/tools/backups/restore", same);
    ASSERT_EQ(by_clerk.status, 200) << by_clerk.body;
    EXPECT_EQ(boost::json::serialize(boost::json::parse(by_clerk.body).at("data").at("owners")),
              R"([{"full_name":"Người own","id":"own","is_active":true,"username":"own"}])");

    // The owner restores the file that adds one.
    const auto by_owner = bed.shop.owner("POST", "/api/tools/backups/restore", added_owner);
    ASSERT_EQ(by_owner.status, 200) << by_owner.body;
    EXPECT_EQ(boost::json::serialize(boost::json::parse(by_owner.body).at("data").at("owners")),
              R"([{"full_name":"Người own","id":"own","is_active":true,"username":"own"},)"
              R"({"full_name":"Người zz","id":"zz","is_active":true,"username":"zz"}])");
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM audit_logs WHERE entity_type = 'Khôi phục dữ liệu' AND status ="
                             " 200 AND summary LIKE '%. Tài khoản chủ doanh nghiệp của dữ liệu khôi phục: Người own"
                             " (tài khoản own), Người zz (tài khoản zz)'"),
              1);
    const auto page = bed.shop.owner("GET", "/api/employees/owners");
    EXPECT_EQ(page.body, R"({"data":[{"email":null,"full_name":"Người own","id":"own","is_active":true,)"
                         R"("username":"own"},{"email":null,"full_name":"Người zz","id":"zz","is_active":true,)"
                         R"("username":"zz"}]})");
    // The list itself still leaves them out; a caller without the employee
    // right is not told who they are.
    const auto list = boost::json::parse(bed.shop.owner("GET", "/api/employees").body);
    for (const auto& e : list.at("data").as_array()) EXPECT_NE(e.at("role").as_string(), "owner");
    EXPECT_EQ(bed.shop.as("clerk", "GET", "/api/employees/owners").status, 403);
}

}  // namespace
}  // namespace mervane::restore
