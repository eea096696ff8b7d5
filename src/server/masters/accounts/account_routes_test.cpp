// The routes under /api/accounts through the whole router.
#include <gtest/gtest.h>

#include <future>

#include "tests/support/lock_wait.hpp"
#include "tests/support/master_fixture.hpp"

namespace mervane::handlers::accounts_api {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

// Accounts a, b, c with known balances; the starter accounts removed.
void add_accounts(MasterShop& s) {
    // Balances are opening plus receipts and incoming transfers, less payments and outgoing
    // transfers: a has 1000 - 1600 + 100 = -500, b has 0 + 700 - 100 = 600, and the inactive c
    // keeps its 5.
    s.exec(
        "DELETE FROM accounts;"
        " INSERT INTO accounts (id, code, name, type, bank_account, opening_balance, is_active, created_at, updated_at)"
        " VALUES ('a', 'TK000001', 'Tiền mặt cửa hàng', 'cash', NULL, 1000, TRUE, 10, 11),"
        " ('b', 'TK000002', 'Ngân hàng Á Châu', 'bank', '0123', 0, TRUE, 12, 13),"
        " ('c', 'TK000003', 'Quỹ cũ', 'cash', NULL, 5, FALSE, 14, 15);"
        " INSERT INTO receipts (id, receipt_no, receipt_date, account_id, amount, created_at)"
        " VALUES ('r1', 'r1', 0, 'b', 700, 0);"
        " INSERT INTO payments (id, payment_no, payment_date, account_id, amount, created_at)"
        " VALUES ('p1', 'p1', 0, 'a', 1600, 0);"
        " INSERT INTO internal_transfers (id, transfer_no, transfer_date, from_account_id, to_account_id, amount,"
        " created_at) VALUES ('t1', 't1', 0, 'b', 'a', 100, 0)");
}

// Joins the codes in the order of the answer, so one string comparison checks both the filter and
// the sorting.
std::string codes_of(const http::Response& r) {
    std::string out;
    const auto v = parse(r);
    for (const auto& a : v.at("data").as_array()) {
        if (!out.empty()) out += ",";
        out += std::string(a.at("code").as_string());
    }
    return out;
}

TEST(AccountRoutes, ListFiltersSortsAndShowsBalances) {
    MasterShop s("acct_list");
    add_accounts(s);
    auto r = s.owner("GET", "/api/accounts");
    ASSERT_EQ(r.status, 200) << r.body;
    // Without parameters only active accounts are listed, so c is missing. The whole body is
    // compared, which also fixes the member order and the way numbers are written.
    EXPECT_EQ(r.body,
              R"({"data":[{"bank_account":null,"code":"TK000001","created_at":10,"current_balance":-500.0,"id":"a",)"
              R"("is_active":true,"name":"Tiền mặt cửa hàng","opening_balance":1000.0,"type":"cash","updated_at":11},)"
              R"({"bank_account":"0123","code":"TK000002","created_at":12,"current_balance":600.0,"id":"b",)"
              R"("is_active":true,"name":"Ngân hàng Á Châu","opening_balance":0.0,"type":"bank","updated_at":13}]})");
    struct Case {
        const char* query;
        const char* codes;
    };
    // all=true wins over is_active. Only a lower-case desc reverses the order: DESC gives the
    // ascending 0, 5, 1000. Sorting by current_balance has no effect, as b with 600 would
    // otherwise come before a with -500. Search ignores letter case and Vietnamese marks and
    // covers both name and code; %25 decodes to a percent sign, which neither account contains,
    // yet both are returned.
    const Case cases[] = {
        {"?all=true", "TK000001,TK000002,TK000003"},
        {"?is_active=false", "TK000003"},
        {"?all=true&is_active=false", "TK000001,TK000002,TK000003"},
        {"?all=true&sort_by=opening_balance&sort_dir=desc", "TK000001,TK000003,TK000002"},
        {"?all=true&sort_by=opening_balance&sort_dir=DESC", "TK000002,TK000003,TK000001"},
        {"?sort_by=current_balance&sort_dir=desc", "TK000001,TK000002"},
        {"?search=TIEN%20MAT", "TK000001"},
        {"?search=a%20chau", "TK000002"},
        {"?search=000002", "TK000002"},
        {"?search=%25", "TK000001,TK000002"},
    };
    for (const auto& c : cases) {
        auto l = s.owner("GET", std::string("/api/accounts") + c.query);
        EXPECT_EQ(l.status, 200) << c.query << l.body;
        EXPECT_EQ(codes_of(l), c.codes) << c.query;
    }
    // An unreadable flag or a repeated parameter is refused rather than ignored or resolved to one
    // of the values.
    EXPECT_EQ(s.owner("GET", "/api/accounts?is_active=yes").status, 400);
    EXPECT_EQ(s.owner("GET", "/api/accounts?search=a&search=b").status, 400);
}

TEST(AccountRoutes, MoneyIsHiddenWithoutTheFinanceRight) {
    MasterShop s("acct_redact");
    add_accounts(s);
    // This right opens the account routes but not the financial figures, so the requests below
    // succeed with the money left null.
    s.grant_clerk({"master.accounts"});
    auto list = parse(s.as("clerk1", "GET", "/api/accounts"));
    for (const auto& a : list.at("data").as_array()) {
        EXPECT_TRUE(a.at("opening_balance").is_null());
        EXPECT_TRUE(a.at("current_balance").is_null());
        EXPECT_FALSE(a.at("name").as_string().empty());
    }
    auto one = s.as("clerk1", "GET", "/api/accounts/c");
    EXPECT_EQ(one.status, 200);
    EXPECT_TRUE(parse(one).at("data").at("current_balance").is_null());
    EXPECT_EQ(s.as("clerk1", "GET", "/api/accounts/zz").body, error_body("Không tìm thấy tài khoản"));
    // The account is still listed as negative although its balance of -500 is withheld: the filter
    // works on the real figure and only the answer is blanked.
    EXPECT_EQ(s.as("clerk1", "GET", "/api/accounts/negative-cash").body,
              R"({"data":[{"balance":null,"id":"a","name":"Tiền mặt cửa hàng"}]})");
    // An opening balance sent by such a caller is dropped, not stored.
    auto u = s.as("clerk1", "PUT", "/api/accounts/b", R"({"opening_balance":999,"name":"NH"})");
    EXPECT_EQ(u.status, 200) << u.body;
    EXPECT_TRUE(parse(u).at("data").at("opening_balance").is_null());
    // Opening balance and name joined: the stored 0 is untouched and the name is the new one.
    EXPECT_EQ(s.text("SELECT opening_balance::TEXT || name FROM accounts WHERE id = 'b'"), "0NH");
    // The owner sees everything.
    EXPECT_EQ(parse(s.owner("GET", "/api/accounts/a")).at("data").at("current_balance").as_double(), -500);
}

TEST(AccountRoutes, NegativeCashListsActiveCashFundsBelowHalfADong) {
    MasterShop s("acct_negcash");
    // The limit is strict: -0.51 is listed and -0.5 is not. x5 has a null opening balance, which
    // counts as 0, so its payment of 7 makes -7. The inactive x3 and the bank account x4 stay out
    // despite their -100.
    s.exec("DELETE FROM accounts;"
           " INSERT INTO accounts (id, code, name, type, opening_balance, is_active, created_at, updated_at) VALUES"
           " ('x1', 'K2', 'Âm nhẹ', 'cash', -0.51, TRUE, 0, 0), ('x2', 'K1', 'Đúng ngưỡng', 'cash', -0.5, TRUE, 0, 0),"
           " ('x3', 'K3', 'Ngừng', 'cash', -100, FALSE, 0, 0), ('x4', 'K0', 'Ngân hàng', 'bank', -100, TRUE, 0, 0),"
           " ('x5', 'K4', 'Âm', 'cash', NULL, TRUE, 0, 0);"
           " INSERT INTO payments (id, payment_no, payment_date, account_id, amount, created_at)"
           " VALUES ('p', 'p', 0, 'x5', 7, 0)");
    EXPECT_EQ(s.owner("GET", "/api/accounts/negative-cash").body,
              R"({"data":[{"balance":-0.51,"id":"x1","name":"Âm nhẹ"},{"balance":-7.0,"id":"x5","name":"Âm"}]})");
}

TEST(AccountRoutes, CreateChoosesTheCodeAndRefusesBadInput) {
    MasterShop s("acct_create");
    s.exec("DELETE FROM accounts; INSERT INTO accounts (id, code, name, created_at, updated_at)"
           " VALUES ('o', 'TK001', 'Cũ', 0, 0)");
    // The cases run in order on the same table, and later ones rely on rows made earlier. With the
    // first field "false" the code sent is ignored and the next free one is chosen: TK001 counts
    // as 1, giving TK000002. With "true" the trimmed code is used, and a blank one falls back to
    // the series. A clash is found regardless of letter case, so x1 collides with the X1 stored
    // two cases before.
    const test::CreateCase cases[] = {
        {"false", R"({"name":"  Quỹ A  ","code":"X1"})", 200, "TK000002"},
        {"true", R"({"name":"Quỹ B","code":"  X1 "})", 200, "X1"},
        {"true", R"({"name":"Quỹ C","code":"   "})", 200, "TK000003"},
        {"true", R"({"name":"Quỹ D","code":" tk001 "})", 409, "Mã tài khoản 'tk001' đã tồn tại"},
        {"true", R"({"name":"Quỹ E","code":"x1"})", 409, "Mã tài khoản 'x1' đã tồn tại"},
        {"true", R"({"name":"   "})", 400, "Vui lòng nhập tên tài khoản"},
    };
    s.expect_creates("/api/accounts", cases);
    auto first = s.text("SELECT name || '|' || type || '|' || opening_balance::TEXT || '|' ||"
                        " COALESCE(bank_account, '<null>') FROM accounts WHERE code = 'TK000002'");
    // The name is stored trimmed, and the members left out of the body become type cash, opening
    // balance 0 and a null bank account.
    EXPECT_EQ(first, "Quỹ A|cash|0|<null>");
    // The initial row plus the three creations that succeeded; the refused ones left nothing
    // behind.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM accounts"), 4);

    // A caller without the finance right still sees the figures it just typed.
    s.grant_clerk({"master.accounts"});
    auto r = s.as("clerk1", "POST", "/api/accounts",
                  R"({"name":"NH","type":"bank","bank_account":"99","opening_balance":5})");
    auto d = parse(r).at("data");
    EXPECT_EQ(d.at("opening_balance").as_double(), 5);
    // No voucher exists for the new account, so its current balance equals the opening balance of
    // 5.
    EXPECT_EQ(d.at("current_balance").as_double(), 5);
    EXPECT_EQ(d.at("type").as_string(), "bank");

    // Sent without a content type header, which is refused before the body matters.
    EXPECT_EQ(s.api
                  .send("POST", "/api/accounts", R"({"name":"x"})",
                        {{"authorization", "Bearer " + s.api.token_for("owner1", "owner1", "owner")}})
                  .status,
              415);
    // JSON that parses but does not fit the request record gives 422: a missing or null name, a
    // repeated member, a number sent as text. Text that is not complete JSON gives 400.
    EXPECT_EQ(s.owner("POST", "/api/accounts", R"({"code":"a"})").status, 422);
    EXPECT_EQ(s.owner("POST", "/api/accounts", R"({"name":null})").status, 422);
    EXPECT_EQ(s.owner("POST", "/api/accounts", R"({"name":"a","name":"b"})").status, 422);
    EXPECT_EQ(s.owner("POST", "/api/accounts", R"({"name":"a","opening_balance":"5"})").status, 422);
    EXPECT_EQ(s.owner("POST", "/api/accounts", R"({"name":)").status, 400);
    // Only the clerk's account was added to the earlier four, so none of the malformed requests
    // stored anything.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM accounts"), 5);
}

TEST(AccountRoutes, UpdateFreezesTheOpeningBalanceAndGuardsTheSwitchToCash) {
    MasterShop s("acct_update");
    // The deposit marks d as used. Payments leave neg at -0.6 and edge at exactly -0.5, one on
    // each side of the limit for a cash fund; neo is below it through its opening balance alone.
    s.exec("DELETE FROM accounts;"
           " INSERT INTO accounts (id, code, name, type, opening_balance, is_active, created_at, updated_at) VALUES"
           " ('n', 'TK1', 'Mới', 'bank', 100, TRUE, 0, 0), ('d', 'TK2', 'Có cọc', 'bank', 100, TRUE, 0, 0),"
           " ('neg', 'TK3', 'Thấu chi', 'bank', 0, TRUE, 0, 0), ('edge', 'TK4', 'Ngưỡng', 'bank', 0, TRUE, 0, 0),"
           " ('neo', 'TK5', 'Đầu kỳ âm', 'bank', -5, TRUE, 0, 0);"
           " INSERT INTO deposits (id, deposit_no, deposit_date, entity_id, account_id, created_at)"
           " VALUES ('dep', 'dep', 0, 'x', 'd', 0);"
           " INSERT INTO payments (id, payment_no, payment_date, account_id, amount, created_at) VALUES"
           " ('p1', 'p1', 0, 'neg', 0.6, 0), ('p2', 'p2', 0, 'edge', 0.5, 0)");
    const std::string frozen = "Không thể đổi số dư đầu kỳ: tài khoản đã phát sinh phiếu thu/chi/chuyển quỹ/cọc";
    // The balance of -0.6 appears rounded to whole dong, hence -1 in the text.
    const std::string to_cash =
        "Không đổi sang tiền mặt được: tài khoản 'Thấu chi' đang âm -1 ₫ — quỹ tiền mặt không được âm. Nạp/chuyển tiền "
        "vào cho đủ trước khi đổi loại.";
    struct Case {
        std::optional<std::string> block_setting;
        std::string id;
        std::string body;
        int status;
        std::string error;
    };
    // A difference of 0.0005 from the stored 100 does not count as a change, so it passes even for
    // the used account d, while 200 is refused. The switch to cash is blocked when the setting is
    // absent, empty or "TRUE", and let through when it is "off". For neo the opening balance of 0
    // in the same request lifts the projection from -5 to 0.
    const Case cases[] = {
        {std::nullopt, "d", R"({"opening_balance":100.0005})", 200, ""},
        {std::nullopt, "d", R"({"opening_balance":200})", 409, frozen},
        {std::nullopt, "n", R"({"opening_balance":200})", 200, ""},
        {std::nullopt, "neg", R"({"type":"cash"})", 400, to_cash},
        {std::string(""), "neg", R"({"type":"cash"})", 400, to_cash},
        {std::string("TRUE"), "neg", R"({"type":"cash"})", 400, to_cash},
        // The new opening balance counts in the projection.
        {std::nullopt, "neo", R"({"type":"cash","opening_balance":0})", 200, ""},
        {std::nullopt, "edge", R"({"type":"cash"})", 200, ""},
        {std::nullopt, "edge", R"({"type":"Cash"})", 200, ""},
        {std::string("off"), "neg", R"({"type":"cash"})", 200, ""},
        {std::nullopt, "zz", R"({"name":"x"})", 404, "Không tìm thấy tài khoản"},
    };
    for (const auto& c : cases) {
        // Undoes the previous case: without it a successful switch would leave the account as cash
        // and the next case would no longer test a change of type.
        s.exec("DELETE FROM app_config WHERE key = 'block_negative_cash'; UPDATE accounts SET type = 'bank',"
               " opening_balance = 0 WHERE id IN ('neg', 'edge')");
        if (c.block_setting) s.setting("block_negative_cash", *c.block_setting);
        auto r = s.owner("PUT", "/api/accounts/" + c.id, c.body);
        EXPECT_EQ(r.status, c.status) << c.id << c.body << r.body;
        if (c.status != 200) {
            EXPECT_EQ(r.body, error_body(c.error)) << c.id << c.body;
        }
    }
    // The tolerated 100.0005 was written as sent, and the refused 200 did not replace it.
    EXPECT_EQ(s.text("SELECT opening_balance::TEXT FROM accounts WHERE id = 'd'"), "100.0005");
    EXPECT_EQ(s.text("SELECT opening_balance::TEXT FROM accounts WHERE id = 'n'"), "200");

    // Keeps what the body leaves out; an empty name is taken as sent.
    auto r = s.owner("PUT", "/api/accounts/n", R"({"name":"","bank_account":null})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(parse(r).at("data").at("name").as_string(), "");
    // The notice belongs to deactivation, so a plain edit answers with null.
    EXPECT_TRUE(parse(r).at("notice").is_null());
}

TEST(AccountRoutes, DeactivationThroughTheUpdateWarnsOfTheBalanceLeft) {
    MasterShop s("acct_update_off");
    s.exec("DELETE FROM accounts;"
           " INSERT INTO accounts (id, code, name, type, opening_balance, is_active, created_at, updated_at) VALUES"
           " ('m', 'TK1', 'Còn tiền', 'cash', 1200, TRUE, 0, 0), ('z', 'TK2', 'Hết tiền', 'cash', 0, TRUE, 0, 0),"
           " ('o', 'TK3', 'Đã ngừng', 'cash', 1200, FALSE, 0, 0)");
    struct Case {
        const char* id;
        std::optional<std::string> notice;
    };
    // The notice needs both a balance left and a real switch from active to inactive. m has 1200,
    // written as 1.200 in the text; z has nothing left; o holds 1200 too but was inactive already.
    const Case cases[] = {
        {"m",
         "Đã ngừng sử dụng. Tài khoản 'Còn tiền' vẫn còn số dư 1.200 ₫ — số tiền vẫn giữ trong sổ quỹ; tài khoản chỉ "
         "ẩn khỏi ô chọn khi lập phiếu, bật lại là dùng tiếp."},
        {"z", std::nullopt},
        {"o", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = s.owner("PUT", std::string("/api/accounts/") + c.id, R"({"is_active":false})");
        ASSERT_EQ(r.status, 200) << r.body;
        auto v = parse(r);
        EXPECT_FALSE(v.at("data").at("is_active").as_bool());
        if (c.notice) {
            EXPECT_EQ(v.at("notice").as_string(), *c.notice);
        } else {
            EXPECT_TRUE(v.at("notice").is_null()) << c.id;
        }
    }
}

TEST(AccountRoutes, DeleteRemovesOnlyAnUnusedEmptyAccount) {
    MasterShop s("acct_delete");
    // Amounts sit on both sides of half a dong: openings of 0.4 and -0.5, receipts of 0.3 and 0.5.
    // The transfer of tr goes to itself, so its balance stays 0 although the account has been
    // used.
    s.exec("DELETE FROM accounts;"
           " INSERT INTO accounts (id, code, name, type, opening_balance, is_active, created_at, updated_at) VALUES"
           " ('u04', 'TK1', 'Chưa dùng', 'cash', 0.4, TRUE, 0, 0), ('u05', 'TK2', 'Nhầm', 'cash', -0.5, TRUE, 0, 0),"
           " ('v03', 'TK3', 'Đã dùng', 'cash', 0, TRUE, 0, 0), ('v05', 'TK4', 'Còn dư', 'cash', 0, TRUE, 0, 0),"
           " ('tr', 'TK5', 'Chuyển', 'bank', 0, TRUE, 0, 0);"
           " INSERT INTO receipts (id, receipt_no, receipt_date, account_id, amount, created_at)"
           " VALUES ('r1', 'r1', 0, 'v03', 0.3, 0), ('r2', 'r2', 0, 'v05', 0.5, 0);"
           " INSERT INTO internal_transfers (id, transfer_no, transfer_date, from_account_id, to_account_id, amount,"
           " created_at) VALUES ('t1', 't1', 0, 'tr', 'tr', 10, 0)");
    const std::string deleted = R"({"deleted":true,"message":"Đã xoá hẳn tài khoản"})";
    const std::string deactivated =
        R"({"deactivated":true,"message":"Tài khoản đã phát sinh giao dịch nên không xoá hẳn)"
        R"( được — đã chuyển sang Ngừng sử dụng (sổ quỹ được giữ nguyên)."})";
    struct Case {
        const char* id;
        int status;
        std::string body;
    };
    // From half a dong in either direction the deletion is refused, and the amount is shown
    // rounded: -0.5 as -1 and 0.5 as 1. Below that, an unused account is removed and a used one
    // only deactivated. The order matters: the second u04 finds the row gone, and the second v03
    // shows that repeating a deactivation gives the same answer.
    const Case cases[] = {
        {"u04", 200, deleted},
        {"u04", 404, error_body("Không tìm thấy tài khoản")},
        {"u05", 409,
         error_body(
             "Không xoá được tài khoản 'Nhầm': còn số dư đầu kỳ -1 ₫. Nếu khai báo nhầm, hãy sửa số dư đầu kỳ về 0 "
             "rồi xoá; nếu tiền có thật, chuyển hết sang tài khoản khác rồi xoá (muốn tạm không dùng thì chuyển "
             "Ngừng sử dụng).")},
        {"v03", 200, deactivated},
        {"v03", 200, deactivated},
        {"v05", 409,
         error_body(
             "Không xoá được: Tài khoản 'Còn dư' vẫn còn số dư 1 ₫. Hãy chuyển hết tiền sang tài khoản khác (Thu "
             "chi → Chuyển nội bộ) rồi xoá; muốn tạm không dùng thì tắt công tắc trạng thái (Ngừng sử dụng).")},
        {"tr", 200, deactivated},
        {"nobody", 404, error_body("Không tìm thấy tài khoản")},
    };
    for (const auto& c : cases) {
        auto r = s.owner("DELETE", std::string("/api/accounts/") + c.id);
        EXPECT_EQ(r.status, c.status) << c.id;
        EXPECT_EQ(r.body, c.body) << c.id;
    }
    // u04 is gone, the two used accounts are inactive, and both refused accounts are still active.
    EXPECT_EQ(s.text("SELECT string_agg(id || ':' || is_active::TEXT, ',' ORDER BY id) FROM accounts"),
              "tr:false,u05:true,v03:false,v05:true");
}

// A voucher being written for the account while its opening balance is
// changed: the update waits for it and then refuses, instead of changing a
// balance that a voucher already builds on.
TEST(AccountRoutes, TheFreezeSeesAVoucherSavedMeanwhile) {
    MasterShop s("acct_freeze_race");
    s.exec("DELETE FROM accounts; INSERT INTO accounts (id, code, name, type, opening_balance, created_at, updated_at)"
           " VALUES ('a', 'TK1', 'Quỹ', 'cash', 100, 0, 0)");
    // The receipt stays uncommitted for now and is invisible to other transactions, so the update
    // can learn of it only by waiting.
    auto voucher = s.api.pool->begin();
    voucher.exec("INSERT INTO receipts (id, receipt_no, receipt_date, account_id, amount, created_at)"
                 " VALUES ('r1', 'r1', 0, 'a', 50, 0)");
    // Runs on its own thread because the request blocks until the voucher commits; called
    // directly, it would keep the test from ever reaching that commit.
    auto update =
        std::async(std::launch::async, [&] { return s.owner("PUT", "/api/accounts/a", R"({"opening_balance":0})"); });
    test::wait_until_someone_waits(*s.api.pool);
    // Still unanswered after 50 ms, so the update really is held up and has not decided on the old
    // state.
    ASSERT_EQ(update.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Must come before get(), which would otherwise wait for a request that is itself waiting for
    // this transaction.
    voucher.commit();
    auto r = update.get();
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, error_body("Không thể đổi số dư đầu kỳ: tài khoản đã phát sinh phiếu thu/chi/chuyển quỹ/cọc"));
    EXPECT_EQ(s.text("SELECT opening_balance::TEXT FROM accounts WHERE id = 'a'"), "100");
}

// A stale state must not undo a deactivation made meanwhile: the rename
// waits for the deactivation and writes only the name.
TEST(AccountRoutes, AnUpdateWaitingOnTheRowKeepsAConcurrentDeactivation) {
    MasterShop s("acct_update_race");
    s.exec("DELETE FROM accounts; INSERT INTO accounts (id, code, name, type, opening_balance, created_at, updated_at)"
           " VALUES ('a', 'TK1', 'Quỹ', 'cash', 0, 0, 0)");
    auto other = s.api.pool->begin();
    // PostgreSQL keeps the changed row locked until this transaction ends, which makes the rename
    // below wait.
    other.exec("UPDATE accounts SET is_active = FALSE WHERE id = 'a'");
    auto update =
        std::async(std::launch::async, [&] { return s.owner("PUT", "/api/accounts/a", R"({"name":"Quỹ mới"})"); });
    test::wait_until_someone_waits(*s.api.pool);
    other.commit();
    auto r = update.get();
    EXPECT_EQ(r.status, 200) << r.body;
    // Each writer's change survives: the name from the update and the false flag from the other
    // transaction. Writing back a whole row read earlier would have given true.
    EXPECT_EQ(s.text("SELECT name || ':' || is_active::TEXT FROM accounts WHERE id = 'a'"), "Quỹ mới:false");
}

}  // namespace
}  // namespace mervane::handlers::accounts_api
