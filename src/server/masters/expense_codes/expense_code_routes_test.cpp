// The routes under /api/expense-codes through the whole router.
#include <gtest/gtest.h>

#include <future>

#include "tests/support/lock_wait.hpp"
#include "tests/support/master_fixture.hpp"

namespace mervane::handlers::expense_codes_api {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

// Joins the codes in the order of the answer, so one string comparison checks both which rows were
// found and how they were sorted.
std::string expense_codes_listed(const http::Response& r) {
    const auto v = parse(r);
    std::string out;
    for (const auto& e : v.at("data").as_array())
        out += (out.empty() ? "" : ",") + std::string(e.at("code").as_string());
    return out;
}

TEST(ExpenseCodeRoutes, ListCreateUpdateDelete) {
    MasterShop s("expense_codes");
    // Rows already in the table would alter the lists and the next allocated number, so they are
    // cleared first. Code, name and created_at each order the three rows differently, which lets
    // the sort cases tell them apart.
    s.exec("DELETE FROM expense_codes; INSERT INTO expense_codes (id, code, name, is_active, created_at) VALUES"
           " ('e1', 'DIEN', 'Tiền điện', TRUE, 1), ('e2', 'CP001', 'Lương', FALSE, 2), ('e3', 'CP010', 'An trưa', "
           "TRUE, 3)");
    struct ListCase {
        const char* query;
        const char* codes;
    };
    // CP001 is inactive and still listed, even with is_active=true in the query. Search ignores
    // case and accents. Only a lower-case "desc" reverses the order: "DESC" sorts upwards. Sorting
    // by created_at falls back to code order, as a true descending sort would put CP010 first.
    const ListCase lists[] = {
        {"", "CP001,CP010,DIEN"},
        {"?is_active=true&all=false&page=2&limit=1", "CP001,CP010,DIEN"},
        {"?search=TIEN%20DIEN", "DIEN"},
        {"?search=cp0", "CP001,CP010"},
        {"?search=%25", "CP001,CP010,DIEN"},
        {"?sort_by=name&sort_dir=desc", "DIEN,CP001,CP010"},
        {"?sort_by=name&sort_dir=DESC", "CP010,CP001,DIEN"},
        {"?sort_by=created_at&sort_dir=desc", "CP001,CP010,DIEN"},
    };
    for (const auto& c : lists)
        EXPECT_EQ(expense_codes_listed(s.owner("GET", std::string("/api/expense-codes") + c.query)), c.codes)
            << c.query;
    // The same parameter given twice is refused.
    EXPECT_EQ(s.owner("GET", "/api/expense-codes?search=a&search=b").status, 400);

    // In the first case the typed X is ignored and the number after CP010 is allocated. In the
    // second the code is trimmed but keeps its case, and CP005 then clashes with cp005. A null
    // code is allocated as well, giving CP012.
    const test::CreateCase creates[] = {
        {"false", R"({"name":" Tiền nước ","code":"X"})", 200, "CP011"},
        {"true", R"({"name":"Phí","code":" cp005 "})", 200, "cp005"},
        {"true", R"({"name":"Phí 2","code":"CP005"})", 409, "Mã chi phí 'CP005' đã tồn tại"},
        {"true", R"({"name":"Phí 3","code":null})", 200, "CP012"},
        {"true", R"({"name":" "})", 400, "Vui lòng nhập tên mã chi phí"},
    };
    s.expect_creates("/api/expense-codes", creates);
    EXPECT_EQ(s.text("SELECT name FROM expense_codes WHERE code = 'CP011'"), "Tiền nước");
    // A missing name fails while the body is read, with 422; a blank one gets as far as the
    // handler's own check, with 400.
    EXPECT_EQ(s.owner("POST", "/api/expense-codes", R"({"code":"x"})").status, 422);

    // Update: only what the body gives; the name as sent.
    auto u = s.owner("PUT", "/api/expense-codes/e1", R"({"name":" điện ","code":"dien"})");
    // Changing DIEN to dien is no clash, because the row's own id is left out of the comparison.
    // The code changes only while typed codes are allowed, as the last create cases leave them.
    EXPECT_EQ(u.body, R"({"data":{"code":"dien","created_at":1,"id":"e1","is_active":true,"name":" điện "}})");
    EXPECT_EQ(s.owner("PUT", "/api/expense-codes/e1", "{}").body, u.body);
    // The clash with CP010 is found regardless of case, and the message quotes the code as typed.
    EXPECT_EQ(s.owner("PUT", "/api/expense-codes/e1", R"({"code":"cp010"})").body,
              error_body("Mã chi phí 'cp010' đã tồn tại"));
    EXPECT_EQ(s.owner("PUT", "/api/expense-codes/zz", "{}").body, error_body("Không tìm thấy mã chi phí"));

    // Delete: for good when unused, else switched off.
    s.exec("DELETE FROM accounts WHERE id = 'a'; INSERT INTO accounts (id, code, name, created_at, updated_at)"
           " VALUES ('a', 'A', 'A', 0, 0);"
           " INSERT INTO payments (id, payment_no, payment_date, account_id, amount, created_at)"
           " VALUES ('p', 'p', 0, 'a', 5, 0);"
           " DELETE FROM payment_lines WHERE voucher_id = 'p';"
           " INSERT INTO payment_lines (id, voucher_id, line_no, line_kind, amount, expense_code_id, affects_debt)"
           " VALUES ('pl', 'p', 1, 'expense', 5, 'e3', FALSE)");
    const std::string off =
        R"({"deactivated":true,"message":"Mã chi phí đã được dùng ở phiếu thu/chi nên không xoá hẳn)"
        R"( được — đã chuyển sang Ngừng sử dụng."})";
    struct DeleteCase {
        const char* id;
        int status;
        std::string body;
    };
    // The order matters: e1 is unused, so it is removed and the second request finds nothing. A
    // payment line names e3, so it is switched off, and asking again gives the same answer.
    const DeleteCase deletes[] = {
        {"e1", 200, R"({"deleted":true,"message":"Đã xoá hẳn mã chi phí"})"},
        {"e1", 404, error_body("Không tìm thấy mã chi phí")},
        {"e3", 200, off},
        {"e3", 200, off},
    };
    for (const auto& c : deletes) {
        auto r = s.owner("DELETE", std::string("/api/expense-codes/") + c.id);
        EXPECT_EQ(r.status, c.status) << c.id;
        EXPECT_EQ(r.body, c.body) << c.id;
    }
    EXPECT_EQ(s.text("SELECT is_active::TEXT FROM expense_codes WHERE id = 'e3'"), "false");
}

// A rename that reads the code while it is being switched off waits for the
// switch and leaves the code off.
TEST(ExpenseCodeRoutes, AnUpdateKeepsAConcurrentDeactivation) {
    MasterShop s("expense_code_race");
    s.exec("INSERT INTO expense_codes (id, code, name, created_at) VALUES ('e', 'CP900', 'Điện', 0)");
    // This transaction stays open and holds the row lock until the commit below.
    auto other = s.api.pool->begin();
    other.exec("UPDATE expense_codes SET is_active = FALSE WHERE id = 'e'");
    // The request blocks on that lock, so it needs a thread of its own; on this one the commit
    // would never be reached.
    auto update = std::async(std::launch::async,
                             [&] { return s.owner("PUT", "/api/expense-codes/e", R"({"name":"Tiền điện"})"); });
    // Without this wait the commit could come before the request reads the row, and the test would
    // pass without any overlap.
    test::wait_until_someone_waits(*s.api.pool);
    other.commit();
    EXPECT_EQ(update.get().body,
              R"({"data":{"code":"CP900","created_at":0,"id":"e","is_active":false,"name":"Tiền điện"}})");
}

}  // namespace
}  // namespace mervane::handlers::expense_codes_api
