// A restore by someone with the backup right but no owner's role, through
// the real routes: the shop's own export, one row edited to grant or sign
// in otherwise, is refused with the one text and leaves every live row as it
// was; the unedited export restores; the owner restores the edited file.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <boost/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "auth/password_hash.hpp"
#include "migrations/run_migrations.hpp"
#include "ops/restore/derived_figures.hpp"
#include "ops/restore/restore_engine.hpp"
#include "ops/restore/restore_rights.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/backup_fixture.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/sale_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::restore {
namespace {

using handlers::sales_api::test::kSaleDay;
using handlers::sales_api::test::SaleShop;

// database.sql of an export.
std::string dump_of_export(const std::string& zip) {
    std::unique_ptr<::archive, decltype(&archive_read_free)> a(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip(a.get());
    EXPECT_EQ(archive_read_open_memory(a.get(), zip.data(), zip.size()), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        if (std::string(archive_entry_pathname(entry)) != "database.sql") continue;
        std::string out;
        char buf[1 << 16];
        for (la_ssize_t n; (n = archive_read_data(a.get(), buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
    ADD_FAILURE() << "no database.sql in the export";
    return {};
}

// One table's block of a dump: where its rows start and end, its columns.
struct DumpBlock {
    std::size_t rows_at = 0, end_at = 0;
    std::vector<std::string> columns;
};

DumpBlock block_of(const std::string& dump, const std::string& table) {
    DumpBlock b;
    const auto at = dump.find("COPY public." + table + " (");
    EXPECT_NE(at, std::string::npos) << table;
    const auto open = dump.find('(', at), close = dump.find(')', at);
    std::stringstream names(dump.substr(open + 1, close - open - 1));
    for (std::string c; std::getline(names, c, ',');) b.columns.push_back(c.substr(c.find_first_not_of(' ')));
    b.rows_at = dump.find('\n', at) + 1;
    b.end_at = dump.find("\\.\n", b.rows_at);
    return b;
}

// An edit of the dump's rows of one table: a row whose first field is `key`
// with fields changed (`changes`), removed (`remove`), or a row added whose
// fields are `changes` (\N elsewhere) when `key` is empty.
struct RowEdit {
    std::string table, key;
    std::map<std::string, std::string> changes;
    bool remove = false;
};

std::string edited(std::string dump, const RowEdit& e) {
    const auto b = block_of(dump, e.table);
    if (e.key.empty()) {
        std::string row;
        for (std::size_t i = 0; i < b.columns.size(); ++i)
            row += (i ? "\t" : "") + (e.changes.contains(b.columns[i]) ? e.changes.at(b.columns[i]) : "\\N");
        return dump.insert(b.rows_at, row + "\n");
    }
    for (std::size_t at = b.rows_at; at < b.end_at;) {
        const auto end = dump.find('\n', at);
        std::vector<std::string> fields;
        std::stringstream line(dump.substr(at, end - at));
        for (std::string f; std::getline(line, f, '\t');) fields.push_back(f);
        if (fields.at(0) != e.key) {
            at = end + 1;
            continue;
        }
        if (e.remove) return dump.erase(at, end + 1 - at);
        std::string row;
        for (std::size_t i = 0; i < fields.size(); ++i)
            row += (i ? "\t" : "") + (e.changes.contains(b.columns[i]) ? e.changes.at(b.columns[i]) : fields[i]);
        return dump.replace(at, end - at, row);
    }
    ADD_FAILURE() << "no row " << e.key << " in " << e.table;
    return dump;
}

// A shop whose accountant was given the backup right by the owner.
struct RightsShop {
    explicit RightsShop(const std::string& name) : shop(name), env("MERVANE_DATA_DIR", data.path().string()) {
        test::write_superuser_password(data.path());
        shop.api.add_user("acc", "acc", std::nullopt, "matkhau1", "accountant");
        shop.api.add_user("old", "old", std::nullopt, "matkhau1", "sales", false);
        const auto granted = shop.owner("PUT", "/api/permissions",
                                        R"({"entries":[{"role":"accountant","feature":"admin.backup","can_view":true,)"
                                        R"("can_add":true,"can_edit":true,"can_delete":true}]})");
        EXPECT_EQ(granted.status, 200) << granted.body;
        shop.exec("INSERT INTO daily_unlock_requests (id, requested_by, target_date, status, created_at)"
                  " VALUES ('dl1', 'clerk', 1, 'pending', 1)");
    }
    db::Pool& pool() { return *shop.api.pool; }
    // A session of the caller's: made before a snapshot of the rows is taken.
    std::string token(const std::string& caller) const { return shop.api.token_for(caller, caller, "sales"); }
    http::Response restore(const std::string& token, const std::string& sql) const {
        const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.sql\"\r\n"
                                 "Content-Type: application/sql\r\n\r\n" +
                                 sql + "\r\n--XyZ--\r\n";
        return shop.api.send(
            "POST", "/api/tools/restore", form,
            {{"content-type", "multipart/form-data; boundary=XyZ"}, {"authorization", "Bearer " + token}});
    }
    // Every live row but the audit log's, which every restore adds to.
    std::map<std::string, std::string> rows() {
        auto sums = test::table_checksums(pool());
        sums.erase("audit_logs");
        return sums;
    }
    test::TempDir data;
    SaleShop shop;
    test::ScopedEnv env;
};

TEST(RestoreRights, OnlyAnOwnerRestoresAFileThatGrantsOrSignsInOtherwise) {
    RightsShop bed("restore_rights_gate");
    const auto exported = bed.shop.as("acc", "GET", "/api/tools/export");
    ASSERT_EQ(exported.status, 200) << exported.body;
    const std::string dump = dump_of_export(exported.body);
    const std::string acc_hash = bed.shop.api.pool->acquire()
                                     .query_one("SELECT password_hash FROM local_users WHERE id = 'acc'")
                                     .get<std::string>(0);
    const std::int64_t tomorrow = std::time(nullptr) + 86'400;
    struct Case {
        const char* what;
        RowEdit edit;
        std::string difference;
    };
    const Case cases[] = {
        {"her own role raised to admin", {"local_users", "acc", {{"role", "admin"}}}, "tài khoản acc: vai trò"},
        {"an admin account of hers",
         {"local_users",
          "",
          {{"id", "acc9"},
           {"username", "acc9"},
           {"password_hash", acc_hash},
           {"full_name", "Kế toán 9"},
           {"role", "admin"},
           {"is_active", "t"},
           {"created_at", "100"},
           {"must_change_password", "f"},
           {"password_unset", "f"}}},
         "tài khoản acc9 chỉ có trong tệp"},
        {"her role given the system configuration",
         {"role_permissions",
          "",
          {{"role", "accountant"},
           {"feature", "admin.system_config"},
           {"allowed", "t"},
           {"can_add", "t"},
           {"can_edit", "t"},
           {"can_delete", "t"},
           {"updated_at", "0"}}},
         "quyền của vai trò accountant: admin.system_config"},
        {"a clerk's password", {"local_users", "clerk", {{"password_hash", acc_hash}}}, "tài khoản clerk: mật khẩu"},
        {"an account switched off comes back",
         {"local_users", "old", {{"is_active", "t"}}},
         "tài khoản old: trạng thái hoạt động"},
        {"an account gone", {"local_users", "clerk2", {}, true}, "tài khoản clerk2 không có trong tệp"},
        {"a role added",
         {"roles", "", {{"key", "kho_phu"}, {"label", "Kho phụ"}, {"is_system", "f"}, {"created_at", "0"}}},
         "vai trò kho_phu chỉ có trong tệp"},
        {"her pending unlock approved",
         {"daily_unlock_requests",
          "dl1",
          {{"status", "approved"}, {"approved_by", "own"}, {"unlock_until", std::to_string(tomorrow)}}},
         "yêu cầu mở khoá đã duyệt của tài khoản clerk chỉ có trong tệp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto token = bed.token("acc");
        const auto before = bed.rows();
        const auto r = bed.restore(token, edited(dump, c.edit));
        EXPECT_EQ(r.status, 403) << r.body;
        EXPECT_EQ(r.body, test::error_body(std::string(kOnlyOwnerRestoresPrefix) + std::string(kChangedRightsWhat) +
                                           c.difference + ")" + std::string(kDataKeptTail)));
        EXPECT_EQ(bed.rows(), before);
    }
    // The shop's own accounts and rights, anything else changed: hers to restore.
    const auto own = bed.restore(bed.token("acc"), edited(dump, {"customers", "kh1", {{"name", "Khách đổi tên"}}}));
    ASSERT_EQ(own.status, 200) << own.body;
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM customers WHERE name = 'Khách đổi tên'"), 1);
    // The owner restores the file that raises her.
    const auto by_owner = bed.restore(bed.token("own"), edited(dump, cases[0].edit));
    ASSERT_EQ(by_owner.status, 200) << by_owner.body;
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM local_users WHERE id = 'acc' AND role = 'admin'"), 1);
}

// An order whose header totals differ from its lines is kept as it is: only
// the owner takes such books, and the answer names the order.
TEST(RestoreRights, OnlyAnOwnerRestoresAFileWithOrdersWhoseTotalsDriftedFromTheirLines) {
    RightsShop bed("restore_rights_drift");
    bed.shop.opening_stock("p1", "twh", 1000, 3000);
    const std::string order = bed.shop.sell(fmt::format(
        R"({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","paid":0,"payment_account_id":"tacc",)"
        R"("items":[{{"product_id":"p1","unit":"cai","quantity":190,"unit_price":5000}}]}})",
        handlers::sales_api::test::kSaleDay));
    ASSERT_FALSE(order.empty());
    const std::string number =
        bed.pool().acquire().query_one("SELECT order_no FROM sale_orders WHERE id = $1", order).get<std::string>(0);
    const auto exported = bed.shop.as("acc", "GET", "/api/tools/export");
    ASSERT_EQ(exported.status, 200) << exported.body;
    const std::string drifted =
        edited(dump_of_export(exported.body), {"sale_orders", order, {{"total", "150000"}, {"remaining", "150000"}}});
    const auto token = bed.token("acc");
    const auto before = bed.rows();
    const auto refused = bed.restore(token, drifted);
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_EQ(refused.body,
              test::error_body(std::string(kOnlyOwnerRestoresPrefix) + "1" + std::string(kDriftedOrdersText) + ": " +
                               number + std::string(kDataKeptTail)));
    EXPECT_EQ(bed.rows(), before);
    const auto by_owner = bed.restore(bed.token("own"), drifted);
    ASSERT_EQ(by_owner.status, 200) << by_owner.body;
    const auto answer = boost::json::parse(by_owner.body);
    const auto& named = answer.at("data").at("drifted_orders").as_array();
    ASSERT_EQ(named.size(), 1u) << by_owner.body;
    EXPECT_EQ(named[0].at("doc_no").as_string(), number);
    EXPECT_EQ(bed.shop.number("SELECT total FROM sale_orders WHERE id = '" + order + "'"), 150000);
}

// The requests that give a shop orders with returns, through the routes.
struct ReturnsBooks {
    static std::string ok(const http::Response& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? std::string(boost::json::parse(r.body).at("data").at("id").as_string()) : "";
    }
    std::string post(const std::string& path, const std::string& body) {
        return ok(bed.shop.owner("POST", path, body));
    }
    // 33,333 a piece, 7 % off, 10 % VAT.
    std::string sale(const std::string& product, double qty, const std::string& extra) {
        return post("/api/sales",
                    fmt::format(R"({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","payment_account_id":)"
                                R"("tacc","items":[{{"product_id":"{}","unit":"cai","quantity":{},"unit_price":33333,)"
                                R"("discount_pct":7,"vat_pct":10}}]{}}})",
                                kSaleDay, product, qty, extra));
    }
    // 12,345 a piece, 8 % VAT.
    std::string purchase(double qty, const std::string& extra) {
        return post("/api/purchases",
                    fmt::format(R"({{"order_date":{},"supplier_id":"ncc1","warehouse_id":"twh","payment_account_id":)"
                                R"("tacc","items":[{{"product_id":"p2","unit":"cai","quantity":{},"unit_price":12345,)"
                                R"("vat_pct":8}}]{}}})",
                                kSaleDay, qty, extra));
    }
    std::string sale_return_body(const std::string& order, const std::string& product, double qty,
                                 const std::string& head = "") {
        return fmt::format(R"({{{}"return_date":{},"sale_order_id":"{}","warehouse_id":"twh",)"
                           R"("items":[{{"product_id":"{}","unit":"cai","quantity":{},"unit_price":33333}}]}})",
                           head, kSaleDay + 3600, order, product, qty);
    }
    std::string purchase_return_body(const std::string& order, double qty, const std::string& head = "") {
        return fmt::format(R"({{{}"return_date":{},"purchase_order_id":"{}","warehouse_id":"twh",)"
                           R"("items":[{{"product_id":"p2","unit":"cai","quantity":{},"cost_price":12345}}]}})",
                           head, kSaleDay + 3600, order, qty);
    }
    // The stamp an edit of the return names.
    std::string seen(const std::string& table, const std::string& id) {
        return fmt::format(R"("expected_updated_at":{},)",
                           bed.pool()
                               .acquire()
                               .query_one("SELECT updated_at::text FROM " + table + " WHERE id = $1", id)
                               .get<std::string>(0));
    }
    void expect_ok(const http::Response& r) { EXPECT_EQ(r.status, 200) << r.body; }
    RightsShop& bed;
};

// Sales and purchases (discount, VAT, fees, paid or not) whose returns took
// part and the whole, edited and deleted.
void write_orders_with_returns(RightsShop& bed) {
    bed.shop.opening_stock("p1", "twh", 1000, 3000);
    bed.shop.opening_stock("p2", "twh", 1000, 3000);
    {
        auto c = bed.pool().acquire();
        test::add_supplier(c, "ncc1");
        c.exec("UPDATE accounts SET opening_balance = 100000000 WHERE id = 'tacc'");
    }
    ReturnsBooks w{bed};
    // Paid in full with fees; a part returned, then the return edited.
    const auto paid =
        w.sale("p1", 7, R"(,"paid":238000,"fees":[{"label":"Phí ship","amount":20000}],"extra_fee_2":1000)");
    const auto part = w.post("/api/sale-returns", w.sale_return_body(paid, "p1", 3));
    w.expect_ok(bed.shop.owner("PUT", "/api/sale-returns/" + part,
                               w.sale_return_body(paid, "p1", 2, w.seen("sale_returns", part))));
    // Unpaid, returned whole in two returns.
    const auto whole = w.sale("p2", 5, "");
    w.post("/api/sale-returns", w.sale_return_body(whole, "p2", 2));
    w.post("/api/sale-returns", w.sale_return_body(whole, "p2", 3));
    // Partly paid, a return deleted and another kept.
    const auto partly = w.sale("p1", 9, R"(,"paid":100000)");
    w.expect_ok(bed.shop.owner("DELETE", "/api/sale-returns/" +
                                             w.post("/api/sale-returns", w.sale_return_body(partly, "p1", 4))));
    w.post("/api/sale-returns", w.sale_return_body(partly, "p1", 1));
    // Purchases: paid with a fee and partly returned (edited, another
    // deleted), and unpaid and returned whole.
    const auto bought = w.purchase(11, R"(,"paid":146666.4,"extra_fee_1":500)");
    const auto back = w.post("/api/purchase-returns", w.purchase_return_body(bought, 4));
    w.expect_ok(bed.shop.owner("PUT", "/api/purchase-returns/" + back,
                               w.purchase_return_body(bought, 5, w.seen("purchase_returns", back))));
    w.post("/api/purchase-returns", w.purchase_return_body(w.purchase(6, ""), 6));
    w.expect_ok(bed.shop.owner("DELETE", "/api/purchase-returns/" +
                                             w.post("/api/purchase-returns", w.purchase_return_body(bought, 1))));
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM sale_returns") +
                  bed.shop.count("SELECT COUNT(*) FROM purchase_returns"),
              6);
}

// The money and stock figures of the orders, their returns, the stock and
// the customers' opening debts (the restore's own steps may fill flags an
// older seed left empty).
std::string books_of(RightsShop& bed) {
    return bed.pool()
        .acquire()
        .query_one("SELECT concat_ws(E'\\n', (SELECT string_agg(concat_ws('/', order_no, total, paid, remaining,"
                   " status), ' ' ORDER BY order_no) FROM sale_orders), (SELECT string_agg(concat_ws('/', order_no,"
                   " total, paid, remaining, status), ' ' ORDER BY order_no) FROM purchase_orders),"
                   " (SELECT string_agg(concat_ws('/', return_no, total), ' ' ORDER BY return_no) FROM sale_returns),"
                   " (SELECT string_agg(concat_ws('/', return_no, total), ' ' ORDER BY return_no) FROM"
                   " purchase_returns), (SELECT string_agg(concat_ws('/', product_id, warehouse_id, quantity),"
                   " ' ' ORDER BY product_id, warehouse_id) FROM inventory),"
                   " (SELECT string_agg(concat_ws('/', id, opening_remaining), ' ' ORDER BY id) FROM customers))")
        .get<std::string>(0);
}

// The books a shop's own saves leave hold no drift, whatever returns cut its
// orders: someone with only the backup right restores them. A shop whose
// orders had returns of every kind, and the demo shop, whose seed writes its
// orders as those saves would.
TEST(RestoreRights, ABackupRightHolderRestoresShopsWhoseOrdersHadReturns) {
    struct Case {
        const char* what;
        std::function<void(RightsShop&)> books;
    };
    const Case cases[] = {
        {"a shop whose sales and purchases had returns", write_orders_with_returns},
        {"the demo shop",
         [](RightsShop& bed) {
             test::ScopedEnv demo("MERVANE_SEED_DEMO", "");
             test::ScopedEnv password("MERVANE_DEMO_ADMIN_PASSWORD", "demo-test-password");
             migrations::run_migrations(bed.pool());
             EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM sale_returns WHERE id = 'seed_sr_1'"), 1);
             EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM purchase_returns WHERE id = 'seed_pr_1'"), 1);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RightsShop bed("restore_rights_returns_" + std::to_string(n++));
        c.books(bed);
        const auto exported = bed.shop.as("acc", "GET", "/api/tools/export");
        ASSERT_EQ(exported.status, 200) << exported.body;
        const auto before = books_of(bed);
        const auto r = bed.restore(bed.token("acc"), dump_of_export(exported.body));
        ASSERT_EQ(r.status, 200) << r.body;
        const auto answer = boost::json::parse(r.body).at("data");
        EXPECT_TRUE(answer.at("drifted_orders").as_array().empty()) << r.body;
        EXPECT_TRUE(answer.at("rebuilt").as_array().empty()) << r.body;
        EXPECT_EQ(books_of(bed), before);
    }
}

}  // namespace
}  // namespace mervane::restore
