/*
 * Exercises the rename route end to end against PostgreSQL, comparing statuses, bodies and the
 * doc_counters rows with fixed values. One fixture and its seeded rows serve the whole suite, so
 * what one test renames stays renamed for the next. The first test sends an ordered list of
 * requests and then reads the counters they left; the second holds a transaction open to make two
 * writers collide on one number.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "documents/numbering/doc_numbers.hpp"
#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::doc_numbers_api {
namespace {

constexpr std::int64_t kJan2025 = 1'736'899'200;  // 2025-01-15 UTC
constexpr std::int64_t kFeb2025 = 1'739'577'600;  // 2025-02-15 UTC

class RenameRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        api_ = std::make_unique<test::ApiFixture>("rename_routes");
        api_->add_user("u-own", "chu", std::nullopt, "matkhau123", "owner");
        api_->add_user("u-adm", "quantri", std::nullopt, "matkhau123", "admin");
        // The capital A is deliberate test data: the handler compares the role exactly, so this
        // user is refused although "admin" is accepted.
        api_->add_user("u-Adm", "hoa", std::nullopt, "matkhau123", "Admin");
        api_->add_user("u-sal", "banhang", std::nullopt, "matkhau123", "sales");
        auto c = api_->pool->acquire();
        // February 2025 is locked here, so o3, dated 2025-02-15, cannot be renamed while the
        // January documents can.
        c.exec_script(
            "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'A', 0, 0);"
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho', 0, 0);"
            "INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('l1', 2025, 2, 0);");
        for (auto [id, no, date] : {std::tuple{"o1", "BH-202501-0001", kJan2025},
                                    {"o2", "BH-202501-0002", kJan2025},
                                    {"o3", "BH-202502-0001", kFeb2025}})
            c.exec(
                "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
                " VALUES ($1, $2, $3, 'c1', 'w1', 0, 0)",
                id, no, date);
        // The netting starts with a DTR number and is later given a DCN one, which takes
        // counter_of past the first prefix to the second.
        c.exec("INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, receivable_amount, payable_amount,"
               " netted_amount, created_at) VALUES ('n1', 'DTR-202501-0001', $1, 'c1', 0, 0, 0, 0)",
               kJan2025);
    }
    static void TearDownTestSuite() { api_.reset(); }

    static http::Response rename(const char* user, const std::string& body) {
        return api_->with_bearer("POST", "/api/documents/rename", api_->token_for(user, user, "x"), body);
    }
    // Values are pasted in unescaped, so a caller writes any JSON escape itself: " \\t " in the
    // cases is sent as a backslash and a t, which JSON reads as a tab.
    static std::string body(const char* doc_type, const char* id, const char* new_no) {
        return std::string("{\"doc_type\":\"") + doc_type + "\",\"id\":\"" + id + "\",\"new_no\":\"" + new_no + "\"}";
    }
    // Reads the last number recorded for a scope such as "BH-202503"; nullopt means the scope has
    // no row, which differs from a counter of 0.
    static std::optional<std::int64_t> counter(const char* scope) {
        auto r = api_->pool->acquire().query_opt("SELECT n FROM doc_counters WHERE scope = $1", scope);
        if (!r) return std::nullopt;
        return r->get<std::int64_t>(0);
    }
    static inline std::unique_ptr<test::ApiFixture> api_;
};

TEST_F(RenameRoutes, RefusalsInOrderAndRenamesThatMoveCounters) {
    // The quotes carry a backslash because this text is compared with the raw JSON answer, where
    // they are escaped.
    const std::string closed =
        "Kỳ 02/2025 đã khoá sổ — không tạo/sửa/xoá được chứng từ có ngày trong kỳ này. Vào Hệ thống › Khoá sổ để mở "
        "khoá "
        "kỳ (người có quyền \\\"Khoá sổ\\\": Admin/Chủ, Kế toán trưởng, Phó phòng hoặc vai trò được chủ cấp).";
    struct Case {
        const char* user;
        std::string body;
        int status;
        std::string answer;
    };
    // Order matters, as each request works on what the earlier ones left. The refusals follow the
    // handler's checks: role, document type, number, id, existence, period, duplicate. Then o1
    // takes BH-202503-0050 before o2 takes BH-202503-0020, which shows that a lower number does
    // not pull the counter back.
    const Case cases[] = {
        {"u-sal", body("sale", "o1", "X"), 403, test::error_body("Chỉ admin/owner có quyền đổi số chứng từ")},
        {"u-Adm", body("sale", "o1", "X"), 403, test::error_body("Chỉ admin/owner có quyền đổi số chứng từ")},
        {"u-adm", body("Sale", "o1", "X"), 400, test::error_body("Loại chứng từ không hợp lệ")},
        {"u-adm", body("sale", "o1", " \\t "), 400, test::error_body("Số chứng từ mới không được để trống")},
        {"u-adm", body("sale", "  ", "X"), 400, test::error_body("Thiếu mã phiếu cần đổi")},
        {"u-adm", body("sale", "nope", "X"), 404, test::error_body("Không tìm thấy phiếu cần đổi số")},
        {"u-adm", body("sale", "o3", "X"), 400, test::error_body(closed)},
        {"u-adm", body("sale", "o1", "BH-202501-0002"), 409, test::error_body("Mã 'BH-202501-0002' đã tồn tại")},
        {"u-own", body("sale", "o1", "BH-202501-0001"), 200, R"({"data":{"id":"o1","no":"BH-202501-0001"}})"},
        {"u-own", body("sale", "o1", "  BH-202503-0050 "), 200, R"({"data":{"id":"o1","no":"BH-202503-0050"}})"},
        {"u-adm", body("sale", "o2", "BH-202503-0020"), 200, R"({"data":{"id":"o2","no":"BH-202503-0020"}})"},
        {"u-adm", body("debt_netting", "n1", "DCN-202501-0009"), 200, R"({"data":{"id":"n1","no":"DCN-202501-0009"}})"},
        {"u-adm", body("sale", "o2", "BH-202504-2147483648"), 200,
         R"({"data":{"id":"o2","no":"BH-202504-2147483648"}})"},
        {"u-adm", body("sale", "o2", "Sổ giấy 17"), 200, R"({"data":{"id":"o2","no":"Sổ giấy 17"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = rename(c.user, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.answer);
    }
    EXPECT_EQ(counter("BH-202503"), 50);  // the lower rename left it where it was
    EXPECT_EQ(counter("DCN-202501"), 9);
    // 2147483648 is one past the largest signed 32-bit integer: the rename itself succeeds, but it
    // leaves no counter row for its month.
    EXPECT_EQ(counter("BH-202504"), std::nullopt);
    EXPECT_EQ(counter("BH-202501"), 2);  // the unchanged rename raised it to the table's highest

    auto tx = api_->pool->begin();
    // The next number issued follows the highest one set by hand: 50 + 1 gives 0051.
    EXPECT_EQ(numbering::allocate_doc_no(tx, numbering::kSaleOrderNumbers, {2025, 3}), "BH-202503-0051");
}

// The number is taken by another save after the duplicate check: the unique
// constraint decides, and the answer is the duplicate refusal.
TEST_F(RenameRoutes, NumberTakenDuringTheRenameIsADuplicate) {
    // While this insert is uncommitted, number_taken cannot see its row and lets the rename
    // through; the UPDATE then meets the same number in the unique index and has to wait.
    auto other = api_->pool->begin();
    other.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
               " VALUES ('o-race', 'BH-202501-0777', $1, 'c1', 'w1', 0, 0)",
               kJan2025);
    http::Response answer;
    std::atomic<bool> done = false;
    std::thread second([&] {
        answer = rename("u-own", body("sale", "o1", "BH-202501-0777"));
        done = true;
    });
    // Wait until the rename's UPDATE queues behind the uncommitted insert.
    while (!done) {
        // An UPDATE waiting on a lock proves that the rename is already past its duplicate check.
        // If the rename answers without waiting, done ends the loop, so the test goes on to its
        // expectations instead of spinning forever.
        auto waiting = api_->pool->acquire().query_one("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = "
                                                       "'Lock' AND query LIKE 'UPDATE sale_orders%'");
        if (waiting.get<std::int64_t>(0) > 0) break;
        std::this_thread::yield();
    }
    // The commit must come after the wait: it makes the number final, so the blocked UPDATE fails
    // with a unique violation.
    other.commit();
    // The other thread writes answer, so it may be read only after the join.
    second.join();
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(answer.body, test::error_body("Mã 'BH-202501-0777' đã tồn tại"));
}

}  // namespace
}  // namespace mervane::handlers::doc_numbers_api
