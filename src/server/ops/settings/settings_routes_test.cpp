// The company and system settings routes, the settings backup file, the cost
// scope switch and its replay after a restore.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <boost/json.hpp>

#include "documents/stock_locks/stock_locks.hpp"
#include "migrations/settings_carry_over/settings_carry_over.hpp"
#include "platform/shop_settings/settings_backup_file.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::settings_api {
namespace {

namespace fs = std::filesystem;
using test::error_body;

// Reads in binary mode so the checks see the bytes as stored, line ends included. A file that
// cannot be opened reads as empty text.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Member order matters: `data` is made before `env`, which takes its path, although the
// initialiser list does not name it. Destruction runs backwards, so the variable is released
// before the directory object goes.
struct SettingsShop {
    explicit SettingsShop(const std::string& name) : shop(name), env("MERVANE_DATA_DIR", data.path().string()) {}
    // The database name is part of the file name, so the tests look for the file of their own
    // database.
    fs::path backup_file() const {
        return data.path() / ("settings-backup-" + shop.api.pool->settings().dbname + ".json");
    }
    std::string value(const std::string& key) {
        return shop.text("SELECT COALESCE((SELECT value FROM app_config WHERE key = '" + key + "'), '<none>')");
    }
    test::StockShop shop;
    test::TempDir data;
    test::ScopedEnv env;
};

TEST(SettingsRoutes, CompanySettingsReadAndSave) {
    SettingsShop s("settings_company");
    auto got = s.shop.as("clerk", "GET", "/api/settings");
    ASSERT_EQ(got.status, 200);
    const auto data = test::parse(got).at("data").as_object();
    EXPECT_EQ(data.size(), 39u);
    EXPECT_EQ(data.at("company_name").as_string(), "");
    // This key has no row yet it is still listed, with an empty string; the backup check below
    // shows the other side, where a key without a row is left out.
    EXPECT_EQ(data.at("block_negative_cash").as_string(), "");
    EXPECT_EQ(data.at("allow_negative_stock").as_string(), "false");
    EXPECT_EQ(data.at("cost_scope").as_string(), "warehouse");
    EXPECT_FALSE(data.contains("gia_von_gom_vat"));

    // An empty object, a name this route does not save and members that are all null each count as
    // no change, and are answered with 200 rather than an error.
    const char* nothing[] = {"{}", R"({"bh_extra_fee_labels":"x"})", R"({"company_name":null,"company_phone":null})"};
    for (const char* body : nothing) {
        SCOPED_TRACE(body);
        auto r = s.shop.owner("PUT", "/api/settings", body);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, R"({"message":"Không có thay đổi nào để lưu"})");
    }
    // Must stay ahead of the first real save: it shows that a request with nothing to save does
    // not write the backup file either.
    EXPECT_FALSE(fs::exists(s.backup_file()));
    // This route refuses a JSON boolean, while the system route accepts the same body and stores
    // "true".
    EXPECT_EQ(s.shop.owner("PUT", "/api/settings", R"({"allow_negative_stock":true})").status, 422);

    // An empty string is a value to store, unlike null. The address carries a line break and
    // quotes to exercise the escaping in the backup file.
    auto saved = s.shop.owner("PUT", "/api/settings",
                              R"({"company_name":"","company_address":"Số 1\n\"Phố\" Huế","company_tax_id":"0101"})");
    EXPECT_EQ(saved.body, R"({"message":"Đã lưu cài đặt"})");
    EXPECT_EQ(s.value("company_name"), "");
    // One distinct time over the three rows means that the whole request is stamped once, not row
    // by row.
    EXPECT_EQ(s.shop.count("SELECT COUNT(DISTINCT updated_at) FROM app_config WHERE key IN "
                           "('company_name', 'company_address', 'company_tax_id')"),
              1);
    // Every catalogue key with a row, sorted, compact, strings escaped as JSON wants.
    const auto file = read_file(s.backup_file());
    // `rfind` from position 0 is a prefix test. Neither key was sent in this test, so the file
    // covers rows that were already there and not just the ones saved now.
    EXPECT_EQ(file.rfind(R"({"allow_manual_master_codes":"true","allow_negative_stock":"false",)", 0), 0u) << file;
    EXPECT_NE(file.find(R"("company_address":"Số 1\n\"Phố\" Huế","company_name":"",)"), std::string::npos) << file;
    EXPECT_EQ(file.find("jwt_secret"), std::string::npos);
    EXPECT_EQ(file.find("block_negative_cash"), std::string::npos);
    EXPECT_EQ(file.back(), '}');
}

TEST(SettingsRoutes, SystemSettingsStoreEachValueKindAsText) {
    SettingsShop s("settings_system");
    // `key` is read back after the request and must hold `stored`, also where `updated` is 0 and
    // the request changed nothing.
    struct Case {
        std::string body;
        std::int64_t updated;
        std::string key;
        std::string stored;
    };
    // The cases share one database and run in order: the null case expects the " 18:30 " left by
    // an earlier one, and "{}" the "specific" before it. Numbers lose a needless fraction (60.0
    // gives "60") and the time keeps its spaces. Choices are trimmed but match by exact case, so
    // "Company" falls back to "warehouse" and still counts as one update.
    const Case cases[] = {
        {R"({"allow_negative_stock":true})", 1, "allow_negative_stock", "true"},
        {R"({"thoi_gian_chinh_sua_khi_mo":30})", 1, "thoi_gian_chinh_sua_khi_mo", "30"},
        {R"({"commission_revenue_pct":2.5})", 1, "commission_revenue_pct", "2.5"},
        {R"({"deposit_price_hold_days":60.0})", 1, "deposit_price_hold_days", "60"},
        {R"({"gio_khoa_so_theo_ngay":" 18:30 "})", 1, "gio_khoa_so_theo_ngay", " 18:30 "},
        {R"({"cost_scope":"Company"})", 1, "cost_scope", "warehouse"},
        {R"({"cost_method":"average"})", 1, "cost_method", "moving"},
        {R"({"cost_method":" specific "})", 1, "cost_method", "specific"},
        {R"({"gio_khoa_so_theo_ngay":null,"bh_fee_collect_labels":[1],"x":{}})", 0, "gio_khoa_so_theo_ngay", " 18:30 "},
        {R"({"company_name":"A"})", 0, "company_name", "<none>"},
        {"{}", 0, "cost_method", "specific"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = s.shop.owner("PUT", "/api/settings/system", c.body);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "{\"data\":{\"updated\":" + std::to_string(c.updated) + "}}");
        EXPECT_EQ(s.value(c.key), c.stored);
    }
    // Each body is valid JSON, so the 400 comes from the shape of the value and not from a parse
    // error.
    for (const char* body : {"[]", "\"text\"", "5"}) {
        auto r = s.shop.owner("PUT", "/api/settings/system", body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, error_body("Dữ liệu gửi lên phải là một đối tượng"));
    }
    auto got = s.shop.owner("GET", "/api/settings/system");
    const auto data = test::parse(got).at("data").as_object();
    // One key more than the 39 of the company route.
    EXPECT_EQ(data.size(), 40u);
    EXPECT_EQ(data.at("commission_revenue_pct").as_string(), "2.5");
    EXPECT_EQ(data.at("block_negative_cash").as_string(), "");
}

// Reads the stored average, so the test sees what a rebuild wrote to the table.
double avg_cost(test::StockShop& shop, const std::string& warehouse) {
    return shop.number("SELECT avg_cost::float8 FROM inventory WHERE product_id = 'p1' AND warehouse_id = '" +
                       warehouse + "'");
}

TEST(SettingsRoutes, ScopeSwitchRebuildsStockAndWaitsForWritersInFlight) {
    SettingsShop s("settings_scope_switch");
    // Equal quantities at 100 and 300 keep the scopes apart: by warehouse the averages stay 100
    // and 300, by company both become (10*100 + 10*300) / 20 = 200.
    s.shop.stock("p1", "wa", 10, 100);
    s.shop.stock("p1", "wb", 10, 300);
    ASSERT_DOUBLE_EQ(avg_cost(s.shop, "wa"), 100);

    // A stock writer between its locks and its commit: the switch waits for it.
    auto writer = s.shop.api.pool->begin();
    // One key of one warehouse is enough to hold up the switch, which touches the stock of both.
    stock_locks::lock_inventory_keys(writer, {core::StockKey{"p1", "wa"}});
    // Needs a thread of its own, since the request blocks until the writer commits. A deferred
    // task would not start before `get()`, and nobody would be seen waiting.
    auto sw = std::async(std::launch::async, [&] {
        return s.shop.owner("PUT", "/api/settings/system", R"({"cost_scope":" company ","cost_method":"monthly"})");
    });
    // Without this the timeout below could pass merely because the request had not yet reached its
    // lock.
    test::wait_until_someone_waits(*s.shop.api.pool);
    EXPECT_EQ(sw.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The old scope is still what other connections read: the new one is not committed ahead of
    // the rebuild.
    EXPECT_EQ(s.value("cost_scope"), "warehouse");
    // Has to come before `sw.get()`, or the test would wait for a request that waits for the test.
    writer.commit();
    auto r = sw.get();
    EXPECT_EQ(r.body, R"({"data":{"updated":2}})");
    EXPECT_EQ(s.value("cost_scope"), "company");
    EXPECT_DOUBLE_EQ(avg_cost(s.shop, "wa"), 200);
    EXPECT_DOUBLE_EQ(avg_cost(s.shop, "wb"), 200);

    // The settings file saved by another copy of the database may name the
    // other scope: the migrations' carry-over rebuilds the stock with it.
    std::ofstream(s.backup_file(), std::ios::binary) << R"({"cost_scope":"warehouse"})";
    // The temporary stream above is closed at the end of its statement, so the file is complete
    // before it is read here.
    settings_carry_over::restore_settings_from_backup(*s.shop.api.pool);
    EXPECT_EQ(s.value("cost_scope"), "warehouse");
    // 100 and 300 cannot be derived from the shared 200, so the rebuild has to go back to the
    // stock's history rather than to the current averages.
    EXPECT_DOUBLE_EQ(avg_cost(s.shop, "wa"), 100);
    EXPECT_DOUBLE_EQ(avg_cost(s.shop, "wb"), 300);
}

TEST(SettingsBackupFile, SavesAtTheSameMomentLeaveOneWholeFile) {
    SettingsShop s("settings_parallel");
    // A long value makes the file big enough for a mixed or cut write to show as broken JSON or a
    // wrong length.
    s.shop.setting("company_name", std::string(20000, 'x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Eight threads with 15 writes each give 120 saves aimed at the same file name.
            for (int i = 0; i < 15; ++i) shop_settings::write_settings_backup(*s.shop.api.pool);
        });
    for (auto& t : threads) t.join();
    boost::system::error_code ec;
    // The error code form turns a damaged file into a failed check instead of an exception.
    auto doc = boost::json::parse(read_file(s.backup_file()), ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(doc.at("company_name").as_string().size(), 20000u);
    // No temporary file may be left beside the finished one, whichever writer came last.
    for (const auto& e : fs::directory_iterator(s.data.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace mervane::handlers::settings_api
