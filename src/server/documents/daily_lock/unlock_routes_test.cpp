// The unlock requests through the whole router: a clerk asks, a holder of
// "Khoá sổ" decides, and the daily edit lock honours the decision.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "platform/core/app_error.hpp"
#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::daily_lock_api {
namespace {

using namespace mervane::test;
namespace a = mervane::auth;

constexpr std::int64_t kMar10 = 1'741'539'600;  // 10 March 2025 00:00 at UTC+7
constexpr std::int64_t kHour = 3600;
// One text covers a missing id and a decided request, since the guarded update changes 0 rows in
// both cases.
constexpr const char* kNotPending = "Yêu cầu mở khoá không tồn tại hoặc đã được xử lý";

// All cases share one database and its settings. SetUp resets just the requests and the grace
// time, so a case that changes another setting or a permission has to put it back itself.
class UnlockRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        api_ = std::make_unique<ApiFixture>("unlock_routes");
        api_->add_user("u-owner", "chu", std::nullopt, "matkhau1", "owner");
        api_->add_user("u-clerk", "thu", std::nullopt, "matkhau1", "sales");
        api_->add_user("u-clerk2", "lan", std::nullopt, "matkhau1", "sales");
        auto c = api_->pool->acquire();
        // Takes the right away from every role that has it stored, so the clerks start without it;
        // the owner can still decide in the cases below with no such row.
        c.exec("DELETE FROM role_permissions WHERE feature = 'admin.period_lock'");
        c.exec("UPDATE app_config SET value = 'true' WHERE key = 'ap_dung_khoa_theo_ngay'");
        c.exec("UPDATE app_config SET value = '17:00' WHERE key = 'gio_khoa_so_theo_ngay'");
        // N1 is dated 09:00 on 10 March, so with the 17:00 cut-off it is locked at 18:00 that day,
        // the hour most cases run at.
        c.exec("INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, receivable_amount, payable_amount,"
               " netted_amount, created_at) VALUES ('N1', 'BT-202503-0001', $1, 'c', 0, 0, 0, 0)",
               kMar10 + 9 * kHour);
    }
    static void TearDownTestSuite() { api_.reset(); }
    // Requests left by an earlier case would change the lists and the pending count, and an
    // approved one could still open N1.
    void SetUp() override {
        api_->pool->acquire().exec("DELETE FROM daily_unlock_requests");
        grace_setting("60");
    }
    // The fixed clock outlives the fixture object, so it is cleared here before another test runs
    // on it.
    void TearDown() override { a::set_fixed_now(std::nullopt); }

    // Tokens are made at the fixed clock, so make one per request.
    static http::Response call(const std::string& method, const std::string& path, const std::string& user,
                               const std::string& body = {}) {
        // Any id other than the first two gets the name of the second clerk, so a new user needs a
        // branch here.
        const std::string name = user == "u-owner" ? "chu" : user == "u-clerk" ? "thu" : "lan";
        return api_->with_bearer(method, path, api_->token_for(user, name, "x"), body);
    }
    // Files a request and returns its id. EXPECT is used because gtest's ASSERT macros return
    // without a value and so work only in void functions. The target_date 1741572000 is kMar10 + 9
    // * 3600, the stored date of N1.
    static std::string ask(const std::string& user, const std::string& voucher_id) {
        auto r = call("POST", "/api/daily-lock/requests", user,
                      R"({"voucher_type":"netting","voucher_id":")" + voucher_id +
                          R"(","target_date":1741572000,"reason":"Sửa số tiền"})");
        EXPECT_EQ(r.status, 200) << r.body;
        return str(parse(r).at("data"), "id");
    }
    static void grace_setting(const std::string& v) {
        api_->pool->acquire().exec("UPDATE app_config SET value = $1 WHERE key = 'thoi_gian_chinh_sua_khi_mo'", v);
    }
    // Asks the lock directly, not through a route: an empty string means the edit may go on,
    // otherwise it is the refusal's text. A check that passes on a grant is not a plain read, as
    // it also marks the request used.
    static std::string lock_outcome(const std::string& user) {
        try {
            daily_lock::check_daily_lock(*api_->pool, user, "netting", "N1", kMar10 + 9 * kHour);
            return "";
        } catch (const core::AppError& e) {
            return e.message();
        }
    }
    static inline std::unique_ptr<ApiFixture> api_;
};

TEST_F(UnlockRoutes, ClerkAsksOwnerApprovesClerkEditsUntilTheWindowEnds) {
    const std::int64_t now = kMar10 + 18 * kHour;
    a::set_fixed_now(now);
    const std::string locked =
        "Ngày 10/03/2025 đã khoá sổ lúc 17:00 — phiếu này không sửa/xoá được. Vào Hệ thống › Khoá ca / ngày → Yêu cầu "
        "mở khoá cho phiếu này, đợi admin duyệt.";
    // Checked before any request exists, so the later success can be put down to the approval
    // alone.
    EXPECT_EQ(lock_outcome("u-clerk"), locked);

    const std::string id = ask("u-clerk", "N1");
    EXPECT_EQ(id.size(), 26u);

    // The clerk cannot decide, not even on their own request.
    auto self = call("POST", "/api/daily-lock/requests/" + id + "/approve", "u-clerk");
    EXPECT_EQ(self.status, 403);
    // The backslashes are part of the expected text: inside the JSON body the quotes around the
    // permission's name appear escaped.
    EXPECT_EQ(self.body, error_body("Bạn chưa được cấp quyền \\\"Khoá sổ\\\" nên không duyệt yêu cầu mở khoá được."));
    auto self_deny = call("POST", "/api/daily-lock/requests/" + id + "/deny", "u-clerk");
    EXPECT_EQ(self_deny.status, 403);
    EXPECT_EQ(self_deny.body,
              error_body("Bạn chưa được cấp quyền \\\"Khoá sổ\\\" nên không từ chối yêu cầu mở khoá được."));

    // The 30 minutes in the body win over the setting of 60, so the window ends at now + 1800 and
    // not now + 3600.
    auto ok = call("POST", "/api/daily-lock/requests/" + id + "/approve", "u-owner", R"({"grace_minutes":30})");
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.body, R"({"data":{"approved":true,"unlock_until":)" + std::to_string(now + 1800) + "}}");
    // An approved request can be neither approved again nor denied: its status is no longer
    // 'pending', so both updates match no row.
    for (const char* second : {"/approve", "/deny"}) {
        auto again = call("POST", "/api/daily-lock/requests/" + id + second, "u-owner");
        EXPECT_EQ(again.status, 400);
        EXPECT_EQ(again.body, error_body(kNotPending));
    }

    // The window is the clerk's, for this document only.
    EXPECT_EQ(lock_outcome("u-clerk2"), locked);
    a::set_fixed_now(now + 100);
    EXPECT_EQ(lock_outcome("u-clerk"), "");
    // The last second inside the window. The end itself is outside: now + 1799 passes here, while
    // now + 1800 is refused at the end of this test.
    a::set_fixed_now(now + 1799);
    EXPECT_EQ(lock_outcome("u-clerk"), "");

    // The list shows the decision; the clerk sees no approver name.
    auto mine = parse(call("GET", "/api/daily-lock/requests", "u-clerk"));
    // The whole text is compared, so the order of members counts too: they come sorted by name,
    // not in the order list_requests sets them. used_at is now + 100, the first edit let through;
    // the later one at now + 1799 did not move it.
    EXPECT_EQ(
        boost::json::serialize(mine),
        R"({"data":[{"approved_at":)" + std::to_string(now) + R"(,"approver_name":null,"created_at":)" +
            std::to_string(now) + R"(,"id":")" + id +
            R"(","reason":"Sửa số tiền","requested_by":"u-clerk","requester_name":"Người u-clerk","status":"approved","target_date":1741572000,"unlock_until":)" +
            std::to_string(now + 1800) + R"(,"used_at":)" + std::to_string(now + 100) +
            R"(,"voucher_id":"N1","voucher_type":"netting"}],"is_admin":false})");

    a::set_fixed_now(now + 1800);
    EXPECT_EQ(lock_outcome("u-clerk"), locked);
}

TEST_F(UnlockRoutes, DeniedRequestLeavesTheDocumentLocked) {
    a::set_fixed_now(kMar10 + 18 * kHour);
    const std::string id = ask("u-clerk", "N1");
    auto r = call("POST", "/api/daily-lock/requests/" + id + "/deny", "u-owner");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"data":{"denied":true}})");
    EXPECT_NE(lock_outcome("u-clerk"), "");
    // A denial is as final as an approval: the owner cannot turn it round, and the clerk has to
    // file a new request.
    auto approve = call("POST", "/api/daily-lock/requests/" + id + "/approve", "u-owner");
    EXPECT_EQ(approve.status, 400);
    EXPECT_EQ(approve.body, error_body(kNotPending));
    auto missing = call("POST", "/api/daily-lock/requests/NOPE/deny", "u-owner");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, error_body(kNotPending));
}

TEST_F(UnlockRoutes, ListScopeFollowsThePeriodLockRight) {
    a::set_fixed_now(kMar10 + 18 * kHour);
    const std::string first = ask("u-clerk", "N1");
    // Five seconds apart, because the list sorts on created_at alone and two equal times would
    // leave the order of the requests open.
    a::set_fixed_now(kMar10 + 18 * kHour + 5);
    const std::string second = ask("u-clerk2", "N2");
    ASSERT_EQ(call("POST", "/api/daily-lock/requests/" + first + "/approve", "u-owner").status, 200);

    auto ids_of = [](const boost::json::value& v) {
        std::vector<std::string> ids;
        for (const auto& row : v.at("data").as_array()) ids.push_back(str(row, "id"));
        return ids;
    };
    auto all = parse(call("GET", "/api/daily-lock/requests", "u-owner"));
    EXPECT_TRUE(all.at("is_admin").as_bool());
    EXPECT_EQ(ids_of(all), (std::vector<std::string>{second, first}));  // newest first
    // Row 1 is the older request, the one the owner approved; row 0 is still undecided and has no
    // approver to name.
    EXPECT_EQ(str(all.at("data").as_array()[1], "approver_name"), "Người u-owner");

    EXPECT_EQ(ids_of(parse(call("GET", "/api/daily-lock/requests", "u-clerk2"))), std::vector<std::string>{second});

    // A granted clerk sees everybody's and may decide.
    api_->pool->acquire().exec("INSERT INTO role_permissions (role, feature, allowed, updated_at) VALUES ('sales', "
                               "'admin.period_lock', TRUE, 0)");
    auto granted = parse(call("GET", "/api/daily-lock/requests", "u-clerk2"));
    EXPECT_TRUE(granted.at("is_admin").as_bool());
    EXPECT_EQ(ids_of(granted).size(), 2u);
    // The second clerk approves a request of their own: what counts is holding the right, not who
    // asked.
    EXPECT_EQ(call("POST", "/api/daily-lock/requests/" + second + "/approve", "u-clerk2").status, 200);
    // The grant covers the whole sales role in the shared database; left in place, it would turn
    // the 403 answers expected for the first clerk into approvals.
    api_->pool->acquire().exec("DELETE FROM role_permissions WHERE feature = 'admin.period_lock'");
}

TEST_F(UnlockRoutes, ApprovalWindowFromBodyOrSetting) {
    struct Case {
        const char* setting;
        std::string body;
        std::int64_t seconds;  // unlock_until - approval time
    };
    // A body counts only when grace_minutes is a positive whole number: 0, -5, 2.5, the string
    // "30" and broken JSON all fall back to the setting. A setting that is no whole number, such
    // as abc or 1.5, falls back to 60 minutes, while "+90" is read as 90 and gives 5400 seconds.
    const Case cases[] = {
        {"60", "", 3600},
        {"60", R"({"grace_minutes":30})", 1800},
        {"60", R"({"grace_minutes":0})", 3600},
        {"60", R"({"grace_minutes":-5})", 3600},
        {"60", R"({"grace_minutes":2.5})", 3600},
        {"60", R"({"grace_minutes":"30"})", 3600},
        {"60", "not json", 3600},
        {"90", "", 5400},
        {"+90", "", 5400},
        {"abc", "", 3600},
        {"", "", 3600},
        {"1.5", "", 3600},
        {"-10", "", -600},
    };
    const std::int64_t now = kMar10 + 18 * kHour;
    a::set_fixed_now(now);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.body);
        grace_setting(c.setting);
        // Each case files a new request, since an approved one cannot be approved again.
        auto r = call("POST", "/api/daily-lock/requests/" + ask("u-clerk", "N1") + "/approve", "u-owner", c.body);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(parse(r).at("data").at("unlock_until").as_int64(), now + c.seconds);
    }

    // A window past the calendar is refused and the request stays pending.
    const std::string id = ask("u-clerk", "N1");
    // The largest 64-bit number of minutes would overflow when turned into seconds, so it has to
    // be refused before any end time is worked out.
    auto huge = call("POST", "/api/daily-lock/requests/" + id + "/approve", "u-owner",
                     R"({"grace_minutes":9223372036854775807})");
    EXPECT_EQ(huge.status, 400);
    EXPECT_EQ(huge.body, error_body("Thời gian mở khoá quá dài"));
    // Every request from the loop was approved, so the single pending one is the request just
    // refused.
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM daily_unlock_requests WHERE status = 'pending'"), 1);
}

TEST_F(UnlockRoutes, StatusReportsTheBusinessClock) {
    struct Case {
        const char* on;
        const char* cut_off;
        std::int64_t now;
        std::string body;
    };
    // The cut-off minute itself counts as after the lock: 17:00:00 is true, 16:59:59 is false.
    // Seconds are cut, not rounded, so 07:05:59 shows as 07:05. The switch value "1" reads as off,
    // and a cut-off that is no time is sent back as stored with after_lock_now false. kMar10 - 1
    // is 23:59:59 on 9 March, past a 0:00 cut-off.
    const Case cases[] = {
        {"true", "17:00", kMar10 + 17 * kHour,
         R"({"data":{"after_lock_now":true,"current_time":"17:00","enabled":true,"grace_minutes":60,"lock_time":"17:00"}})"},
        {"true", "17:00", kMar10 + 17 * kHour - 1,
         R"({"data":{"after_lock_now":false,"current_time":"16:59","enabled":true,"grace_minutes":60,"lock_time":"17:00"}})"},
        {"1", "17:00", kMar10 + 20 * kHour,
         R"({"data":{"after_lock_now":false,"current_time":"20:00","enabled":false,"grace_minutes":60,"lock_time":"17:00"}})"},
        {"true", "bad", kMar10 + 7 * kHour + 5 * 60 + 59,
         R"({"data":{"after_lock_now":false,"current_time":"07:05","enabled":true,"grace_minutes":60,"lock_time":"bad"}})"},
        {"true", "0:00", kMar10 - 1,
         R"({"data":{"after_lock_now":true,"current_time":"23:59","enabled":true,"grace_minutes":60,"lock_time":"0:00"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto conn = api_->pool->acquire();
        conn.exec("UPDATE app_config SET value = $1 WHERE key = 'ap_dung_khoa_theo_ngay'", std::string(c.on));
        conn.exec("UPDATE app_config SET value = $1 WHERE key = 'gio_khoa_so_theo_ngay'", std::string(c.cut_off));
        a::set_fixed_now(c.now);
        auto r = call("GET", "/api/daily-lock/status", "u-clerk");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.body);
    }
    // SetUp does not restore these two settings, so the cases that expect a 17:00 lock depend on
    // this.
    auto conn = api_->pool->acquire();
    conn.exec("UPDATE app_config SET value = 'true' WHERE key = 'ap_dung_khoa_theo_ngay'");
    conn.exec("UPDATE app_config SET value = '17:00' WHERE key = 'gio_khoa_so_theo_ngay'");
}

}  // namespace
}  // namespace mervane::handlers::daily_lock_api
