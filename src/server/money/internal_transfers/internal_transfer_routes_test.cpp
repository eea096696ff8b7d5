// Internal transfers through the whole router: the refusals with their
// texts, which account the negative-cash guard looks at for each kind of
// edit, the paging of the list, and an edit committed while a delete queued.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "documents/accounts/account_rules.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::internal_transfers_api::test {
namespace {

using mervane::test::kStockDay;
using mervane::test::parse;
using mervane::test::StockShop;
using mervane::test::str;

// Bank accounts A and B (a shortfall asks for confirmation), cash fund C,
// inactive D; the negative-cash guard on.
struct TransferShop : StockShop {
    explicit TransferShop(const std::string& db) : StockShop(db) {
        exec("INSERT INTO accounts (id, code, name, type, opening_balance, is_active, created_at, updated_at) VALUES"
             " ('A', 'A', 'Ngân hàng Á', 'bank', 1000, TRUE, 0, 0), ('B', 'B', 'Ngân hàng Bắc', 'bank', 0, TRUE, 0, 0),"
             " ('C', 'C', 'Quỹ tiền mặt', 'cash', 100, TRUE, 0, 0), ('D', 'D', 'Đã đóng', 'bank', 0, FALSE, 0, 0)");
        setting("block_negative_cash", "true");
    }
    std::string body(const std::string& from, const std::string& to, double amount, const std::string& extra = "") {
        return fmt::format(R"({{"transfer_date":{},"from_account_id":"{}","to_account_id":"{}","amount":{}{}}})",
                           kStockDay, from, to, amount, extra);
    }
    std::string create(const std::string& from, const std::string& to, double amount) {
        auto r = owner("POST", "/api/internal-transfers", body(from, to, amount));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? str(parse(r).at("data"), "id") : "";
    }
    std::string written() {
        return text("SELECT (SELECT COUNT(*) FROM internal_transfers)::text || '/' || (SELECT COUNT(*) FROM"
                    " doc_counters)::text");
    }
};

TEST(InternalTransferRoutes, CreateRefusalsAnswerTheirTextAndUseNoNumber) {
    TransferShop shop("itransfer_refusals");
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string error;
        std::string code;
    };
    const Case cases[] = {
        {"amount as text", R"({"from_account_id":"A","to_account_id":"B","amount":"100"})", 400,
         "Dữ liệu phiếu chuyển tiền không hợp lệ: invalid type: string \"100\", expected f64", ""},
        {"fractional date", R"({"transfer_date":1.5,"from_account_id":"A","to_account_id":"B","amount":1})", 400,
         "Dữ liệu phiếu chuyển tiền không hợp lệ: invalid type: floating point `1.5`, expected i64", ""},
        {"zero", shop.body("A", "B", 0), 400, "Số tiền chuyển phải lớn hơn 0", ""},
        {"negative", shop.body("A", "B", -5), 400, "Số tiền chuyển phải lớn hơn 0", ""},
        {"same account", shop.body("A", "A", 5), 400, "Tài khoản chuyển đi và tài khoản nhận phải khác nhau", ""},
        {"unknown source", shop.body("X", "B", 5), 404, "Tài khoản chuyển đi không tồn tại hoặc đã ngừng sử dụng", ""},
        {"inactive target", shop.body("A", "D", 5), 404, "Tài khoản nhận không tồn tại hoặc đã ngừng sử dụng", ""},
        {"bank short", shop.body("B", "A", 5), 409, "", "negative_balance"},
        {"cash short even confirmed", shop.body("C", "A", 150, R"(,"confirm_negative_balance":true)"), 400, "", ""},
    };
    const std::string before = shop.written();
    for (const auto& c : cases) {
        auto r = shop.owner("POST", "/api/internal-transfers", c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (!c.error.empty()) {
            EXPECT_EQ(str(parse(r), "error"), c.error) << c.name;
        }
        if (!c.code.empty()) {
            EXPECT_EQ(str(parse(r), "code"), c.code) << c.name;
        }
    }
    EXPECT_EQ(shop.written(), before);
    // A confirmation counts only as the JSON value true.
    EXPECT_EQ(
        shop.owner("POST", "/api/internal-transfers", shop.body("B", "A", 5, R"(,"confirm_negative_balance":"true")"))
            .status,
        409);
    auto ok =
        shop.owner("POST", "/api/internal-transfers", shop.body("B", "A", 5, R"(,"confirm_negative_balance":true)"));
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(str(parse(ok).at("data"), "transfer_no"), "CKN-202503-0001");
}

// A stored transfer A → B of 100, the accounts then set to hold just too
// little or just enough, edited: the
// guard looks only at the accounts whose net change goes down, by that net.
TEST(InternalTransferRoutes, AnEditGuardsOnlyTheNetDecreaseOfEachAccount) {
    struct Case {
        const char* name;
        std::string from, to;
        double amount;
        std::string shrink;  // account whose opening balance is set to leave it short, "" for none
        double opening;
        int status;
    };
    const Case cases[] = {
        // Raising the amount takes 50 more out of A.
        {"raise", "A", "B", 150, "A", 120, 409},
        {"raise, A can pay", "A", "B", 150, "A", 150, 200},
        // Lowering it takes 50 back out of B.
        {"lower", "A", "B", 50, "B", -60, 409},
        {"lower, B can pay", "A", "B", 50, "B", -50, 200},
        // Swapping the accounts takes 200 out of B.
        {"swap", "B", "A", 100, "B", 50, 409},
        {"swap, B can pay", "B", "A", 100, "B", 100, 200},
        // Same values: nothing goes down, nothing is checked.
        {"same", "A", "B", 100, "B", -10000, 200},
    };
    for (const auto& c : cases) {
        TransferShop shop(fmt::format("itransfer_guard_{}", &c - cases));
        const std::string id = shop.create("A", "B", 100);
        shop.exec(fmt::format("UPDATE accounts SET opening_balance = {} WHERE id = '{}'", c.opening, c.shrink));
        auto r = shop.owner("PUT", "/api/internal-transfers/" + id, shop.body(c.from, c.to, c.amount));
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (c.status == 409) {
            EXPECT_EQ(str(parse(r), "code"), "negative_balance") << c.name;
        }
        EXPECT_EQ(shop.number("SELECT amount FROM internal_transfers"), c.status == 200 ? c.amount : 100) << c.name;
    }
}

TEST(InternalTransferRoutes, DetailVersionAndListPagingNeverFail) {
    TransferShop shop("itransfer_list");
    const std::string id = shop.create("A", "B", 100);
    shop.create("B", "C", 40);
    auto detail = parse(shop.owner("GET", "/api/internal-transfers/" + id)).at("data");
    EXPECT_EQ(detail.at("updated_at"), detail.at("created_at"));
    EXPECT_EQ(str(detail, "from_account_name"), "Ngân hàng Á");
    auto upd = shop.owner(
        "PUT", "/api/internal-transfers/" + id,
        shop.body("A", "B", 90, fmt::format(R"(,"expected_updated_at":{})", detail.at("updated_at").as_int64())));
    ASSERT_EQ(upd.status, 200) << upd.body;
    auto stale = shop.owner(
        "PUT", "/api/internal-transfers/" + id,
        shop.body("A", "B", 80, fmt::format(R"(,"expected_updated_at":{})", detail.at("updated_at").as_int64())));
    EXPECT_EQ(stale.status, 409) << stale.body;
    EXPECT_GT(parse(shop.owner("GET", "/api/internal-transfers/" + id)).at("data").at("updated_at").as_int64(),
              detail.at("updated_at").as_int64());
    struct Paging {
        const char* query;
        std::size_t rows;
        std::int64_t total, limit;
    };
    for (const auto& p : {Paging{"", 2, 2, 20}, Paging{"?limit=-1", 0, 2, 0}, Paging{"?limit=250", 2, 2, 100},
                          Paging{"?account_id=C", 1, 1, 20}, Paging{"?account_id=", 0, 0, 20},
                          Paging{"?search=ngan%20hang%20a", 1, 1, 20}, Paging{"?search=%27", 0, 0, 20},
                          Paging{"?page=9223372036854775807", 0, 2, 20}}) {
        auto r = shop.owner("GET", std::string("/api/internal-transfers") + p.query);
        ASSERT_EQ(r.status, 200) << p.query << ": " << r.body;
        const auto v = parse(r);
        EXPECT_EQ(v.at("data").as_array().size(), p.rows) << p.query;
        EXPECT_EQ(v.at("total").as_int64(), p.total) << p.query;
        EXPECT_EQ(v.at("limit").as_int64(), p.limit) << p.query;
    }
    // B received 90 and passed 40 on: taking the 90 back needs the confirmation.
    auto unconfirmed = shop.owner("DELETE", "/api/internal-transfers/" + id);
    EXPECT_EQ(unconfirmed.status, 409);
    EXPECT_EQ(str(parse(unconfirmed), "code"), "negative_balance");
    auto d = shop.owner("DELETE", "/api/internal-transfers/" + id + "?confirm_negative_balance=true");
    EXPECT_EQ(d.body, R"({"message":"Đã xoá phiếu chuyển tiền nội bộ"})");
    auto again = shop.owner("DELETE", "/api/internal-transfers/" + id + "?confirm_negative_balance=true");
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(str(parse(again), "error"), "Không tìm thấy phiếu chuyển tiền nội bộ");
}

// An edit that lowers the amount commits while a delete waits for the
// accounts: the delete must not guard the receiving account with the old
// amount; it is refused and the transfer stays.
TEST(InternalTransferConcurrency, ADeleteQueuedBehindAnEditIsRefused) {
    TransferShop shop("itransfer_race");
    const std::string id = shop.create("A", "B", 100);
    auto held = shop.api.pool->begin();
    accounts::lock_accounts(held, {"A", "B"});
    held.exec("UPDATE internal_transfers SET amount = 60, updated_at = created_at + 1 WHERE id = $1", id);
    auto del =
        std::async(std::launch::async, [&shop, &id] { return shop.owner("DELETE", "/api/internal-transfers/" + id); });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    held.commit();
    auto r = del.get();
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(str(parse(r), "error"),
              "Phiếu chuyển tiền nội bộ vừa được người khác sửa — tải lại phiếu rồi thao tác lại.");
    EXPECT_EQ(shop.number("SELECT amount FROM internal_transfers"), 60);
}

}  // namespace
}  // namespace mervane::handlers::internal_transfers_api::test
