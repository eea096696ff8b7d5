// The supplier routes through the whole router: where suppliers differ from
// customers.
#include <gtest/gtest.h>

#include <future>

#include "auth/tokens.hpp"
#include "documents/partner_locks/partner_locks.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/master_fixture.hpp"
#include "tests/support/partner_documents.hpp"

namespace mervane::handlers::suppliers_api {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

// Pins the full JSON of one supplier, then the list as a clerk sees it. s1 has no credit_days and
// s2 no credit_limit, to show how an unset number is answered.
TEST(SupplierRoutes, RecordListAndDetail) {
    MasterShop s("supp_read");
    s.exec("INSERT INTO supplier_groups (id, code, name, created_at) VALUES ('g', 'NNCC1', 'Trong nước', 0);"
           " INSERT INTO suppliers (id, code, name, phone, supplier_group_id, credit_limit, credit_days, created_at,"
           " updated_at) VALUES ('s1', 'NCC000001', 'Công ty Hoà Bình', '0281', 'g', 300, NULL, 1, 2),"
           " ('s2', 'NCC000002', 'Cơ sở An', NULL, NULL, NULL, 15, 3, 4)");
    // Compared as whole text, so the key order and the number format count too: credit_limit is
    // 300.0, and the NULL credit_days comes out as 0. The group's name is answered beside its id.
    EXPECT_EQ(s.owner("GET", "/api/suppliers/s1").body,
              R"({"data":{"address":null,"code":"NCC000001","created_at":1,"credit_days":0,"credit_limit":300.0,)"
              R"("current_debt":0.0,"email":null,"id":"s1","is_active":true,"name":"Công ty Hoà Bình","note":null,)"
              R"("opening_balance":0.0,"opening_balance_date":null,"opening_remaining":0.0,"phone":"0281",)"
              R"("supplier_group_id":"g","supplier_group_name":"Trong nước","tax_code":null,"updated_at":2}})");
    EXPECT_EQ(s.owner("GET", "/api/suppliers/zz").body, error_body("Không tìm thấy nhà cung cấp"));
    // No salesperson scope for suppliers.
    s.grant_clerk({"master.suppliers"});
    // "CONG TY" has to find "Công ty Hoà Bình", so the search ignores both accents and letter
    // case. "Cơ sở An" does not match, which leaves a total of 1.
    auto l = parse(s.as("clerk1", "GET", "/api/suppliers?search=CONG%20TY&sort_by=supplier_group_name"));
    EXPECT_EQ(l.at("total").as_int64(), 1);
    auto all = parse(s.as("clerk1", "GET", "/api/suppliers?sort_by=credit_limit"));
    // The clerk gets both rows, although neither is tied to that clerk in any way.
    EXPECT_EQ(all.at("total").as_int64(), 2);
    // s1 with its limit of 300 comes before s2, which has none stored. The missing limit is
    // answered as the floating-point number 0, not as null.
    EXPECT_EQ(all.at("data").at(0).at("id").as_string(), "s1");
    EXPECT_EQ(all.at("data").at(1).at("credit_limit").as_double(), 0);
}

// Creates suppliers from a table of bodies, then edits one through the states that allow or block
// a change of its opening balance. The later steps depend on the earlier ones, as all of them act
// on the supplier 'old'.
TEST(SupplierRoutes, CreateAndUpdateUseTheSupplierWords) {
    MasterShop s("supp_write");
    s.setting("allow_manual_master_codes", "true");
    // Its number 99 sets where generated codes go on: the first supplier created without a code
    // becomes NCC000100.
    s.exec("INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('old', 'NCC000099', 'Cũ', 0, 0)");
    struct Case {
        std::string body;
        int status;
        std::string code_or_error;
    };
    // The first body also carries two keys that the supplier request does not have, and it is
    // accepted all the same. 'ncc000099' clashes with the stored NCC000099, so a create compares
    // codes without regard to letter case. The last credit_days is one below the smallest 32-bit
    // number and is refused while the body is read.
    const Case cases[] = {
        {R"({"name":" Nhà máy ","sales_employee_id":"nobody","no_credit":true})", 200, "NCC000100"},
        {R"({"name":"B","code":"ncc000099"})", 409, "Mã nhà cung cấp 'ncc000099' đã tồn tại"},
        {R"({"name":"B","supplier_group_id":"nope"})", 400, "Nhóm nhà cung cấp không tồn tại"},
        {R"({"name":" "})", 400, "Vui lòng nhập tên"},
        {R"({"name":"B","credit_days":-2147483649})", 422, ""},
    };
    for (const auto& c : cases) {
        auto r = s.owner("POST", "/api/suppliers", c.body);
        EXPECT_EQ(r.status, c.status) << c.body << r.body;
        if (c.status == 200) {
            // For a created supplier the last column holds the generated code; for a refusal it
            // holds the message. The 422 case checks the status alone.
            EXPECT_EQ(std::string(parse(r).at("data").at("code").as_string()), c.code_or_error);
        } else if (c.status != 422) {
            EXPECT_EQ(r.body, error_body(c.code_or_error));
        }
    }
    // The seeded supplier and the one successful create; the four refused bodies left no row
    // behind.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM suppliers"), 2);

    // An unknown group on update is the user's mistake, refused as on create; nothing changes.
    auto bad = s.owner("PUT", "/api/suppliers/old", R"({"supplier_group_id":"nope","name":"Mới"})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, error_body("Nhóm nhà cung cấp không tồn tại"));
    // The request also held a valid new name. That the old one is still there shows the patch is
    // refused as a whole, not applied up to the faulty field.
    EXPECT_EQ(s.text("SELECT name FROM suppliers WHERE id = 'old'"), "Cũ");
    // Even an empty patch, which would change nothing, answers not found for an unknown id.
    EXPECT_EQ(s.owner("PUT", "/api/suppliers/zz", "{}").body, error_body("Không tìm thấy nhà cung cấp"));

    // Deposits do not freeze a supplier's opening balance; payments do.
    auto c = s.api.pool->acquire();
    test::add_document_masters(c);
    c.exec("INSERT INTO deposits (id, deposit_no, deposit_date, direction, entity_id, created_at)"
           " VALUES ('d', 'd', 0, 'paid', 'old', 0)");
    EXPECT_EQ(s.owner("PUT", "/api/suppliers/old", R"({"opening_balance":750000})").status, 200);
    // Nothing has been paid on the opening debt yet, so what remains of it follows the new balance
    // to the same 750000.
    EXPECT_EQ(s.text("SELECT opening_balance || '|' || opening_remaining FROM suppliers WHERE id = 'old'"),
              "750000|750000");
    // From here the supplier has a payment of 1000, which is what blocks the next change of the
    // opening balance.
    test::add_payment(c, {"PC1", "supplier", "old", 10, {{1000}}});
    EXPECT_EQ(s.owner("PUT", "/api/suppliers/old", R"({"opening_balance":1})").body,
              error_body("Không thể đổi công nợ đầu kỳ: nhà cung cấp đã phát sinh giao dịch (đơn/phiếu)"));
    // The debt is the opening 750000 less the 1000 paid, written with a dot between the thousands:
    // 749.000. A partner that still has debt cannot be made inactive.
    EXPECT_EQ(
        s.owner("PUT", "/api/suppliers/old", R"({"is_active":false})").body,
        error_body("Không thể chuyển sang Ngừng giao dịch: nhà cung cấp còn nợ 749.000 ₫. Thu/chi hoặc điều chỉnh "
                   "công nợ về 0 trước khi ngừng giao dịch."));
}

// A netting names its supplier on its supplier side only (its partner is the
// customer), and its piece on the supplier's opening debt stays in that
// figure: the netting freezes the opening debt against the edit and the
// import, and keeps the supplier from a hard delete (its debt then keeps it
// active), as any document does.
TEST(SupplierRoutes, ANettingFreezesItsSuppliersOpeningDebt) {
    MasterShop s("supp_netting_frozen");
    {
        // The inner block hands the connection back before the requests below begin.
        auto c = s.api.pool->acquire();
        test::add_document_masters(c);
        test::add_customer(c, {.id = "kh", .opening_balance = 500000, .opening_remaining = 500000});
        test::add_supplier(c, "ncc", 500000);
        // Makes the whole opening debt of 500000 outstanding, so that the netting has something to
        // reduce.
        c.exec("UPDATE suppliers SET opening_remaining = opening_balance");
    }
    const auto netting = s.owner("POST", "/api/debt-nettings",
                                 R"({"netting_date":1741582800,"customer_id":"kh","supplier_id":"ncc",)"
                                 R"("receivable_amount":100000,"payable_amount":100000})");
    ASSERT_EQ(netting.status, 200) << netting.body;
    // 500000 less the netted 100000 leaves 400000 outstanding, while the opening balance itself
    // stays. ASSERT stops the test here, because every case below compares against exactly this
    // pair.
    ASSERT_EQ(s.text("SELECT opening_balance || '|' || opening_remaining FROM suppliers"), "500000|400000");
    struct Case {
        const char* what;
        std::string method, target, body;
        int status;
        std::string answer;  // a part of it
    };
    // The refusals take different forms. The edit is a 409, while the import answers 200 and
    // reports the problem in its body. The delete is also a 409: the netting rules out removing
    // the row, and the 400000 still owed rules out the fallback of making the supplier inactive.
    const Case cases[] = {
        {"the opening debt edited", "PUT", "/api/suppliers/ncc", R"({"opening_balance":900000})", 409,
         "Không thể đổi công nợ đầu kỳ: nhà cung cấp đã phát sinh giao dịch (đơn/phiếu)"},
        {"the opening debt imported", "POST", "/api/suppliers/import",
         R"({"on_duplicate":"update","rows":[{"code":"ncc","name":"ncc","opening_balance":900000,)"
         R"("opening_balance_date":"01/03/2025"}]})",
         200, "Không đổi được nợ đầu kỳ: đã phát sinh giao dịch"},
        {"the supplier deleted", "DELETE", "/api/suppliers/ncc", "", 409,
         "Nhà cung cấp đã phát sinh giao dịch nên không xoá hẳn được. Không thể chuyển sang Ngừng giao dịch: nhà cung"
         " cấp còn nợ 400.000 ₫."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = s.owner(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_NE(r.body.find(c.answer), std::string::npos) << r.body;
        // Checked after every case, so no refused request changes the figures and each case starts
        // from the same state.
        EXPECT_EQ(s.text("SELECT opening_balance || '|' || opening_remaining FROM suppliers"), "500000|400000");
    }
}

// Covers the outcomes of a delete for suppliers without debt: 'free' has no documents and is
// removed, 'refund' and 'busy' have some and are only made inactive. 'busy' also shows which
// documents the answer names.
TEST(SupplierRoutes, DeleteOrDeactivate) {
    MasterShop s("supp_delete");
    auto c = s.api.pool->acquire();
    test::add_document_masters(c);
    for (const char* id : {"free", "refund", "busy"}) test::add_supplier(c, id);
    // A refund the supplier paid back is its only trace.
    test::add_receipt(c, {"PT1", "supplier", "refund", 10, {{0, false}}});
    // Four documents of each of four kinds, with dates that rise with i, so number 4 is the newest
    // of its kind. The amounts are 0 because remaining debt would refuse the deactivation and hide
    // the list of references.
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        test::add_purchase_order(c, {"MH" + n, "busy", 100 + i, 0, 0});
        test::add_payment(c, {"PC" + n, "supplier", "busy", 200 + i, {{0}}});
        test::add_purchase_return(c, {"TH" + n, std::nullopt, "busy", 300 + i, 0});
        test::add_netting(c, "BT" + n, std::nullopt, std::string("busy"), 400 + i, 0);
    }
    const std::string off =
        "Nhà cung cấp đã phát sinh giao dịch nên không xoá hẳn được — đã chuyển sang Ngừng giao dịch "
        "(lịch sử chứng từ được giữ nguyên).";
    auto r = s.owner("DELETE", "/api/suppliers/free");
    EXPECT_EQ(r.body, R"({"deleted":true,"message":"Đã xoá hẳn nhà cung cấp"})");
    // The row is really gone, so a second delete answers not found.
    EXPECT_EQ(s.owner("DELETE", "/api/suppliers/free").body, error_body("Không tìm thấy nhà cung cấp"));
    // The receipt is enough to keep the supplier from being removed, yet it does not appear among
    // the references, and refs_more does not count it either.
    EXPECT_EQ(s.owner("DELETE", "/api/suppliers/refund").body,
              R"({"deactivated":true,"message":")" + off + R"(","refs":[],"refs_more":0})");
    auto busy = parse(s.owner("DELETE", "/api/suppliers/busy"));
    std::string kinds;
    for (const auto& ref : busy.at("refs").as_array()) kinds += std::string(ref.at("no").as_string()) + ",";
    // Newest first within a kind, with the kinds one after another and not mixed by date: three
    // orders, three payments, three returns and one netting make ten. Of the 16 documents that
    // leaves 16 - 10 = 6 for refs_more.
    EXPECT_EQ(kinds, "MH4,MH3,MH2,PC4,PC3,PC2,TH4,TH3,TH2,BT4,");
    EXPECT_EQ(busy.at("refs_more").as_int64(), 6);
    // 'free' is missing from the list, while the other two are still stored and inactive.
    EXPECT_EQ(s.text("SELECT string_agg(id || ':' || is_active::TEXT, ',' ORDER BY id) FROM suppliers"),
              "busy:false,refund:false");
}

// A voucher is being written in an open transaction while a delete of the same supplier arrives.
// The delete has to wait for it and then see the new receipt; deciding earlier, it would take the
// supplier for one without documents and remove it.
TEST(SupplierRoutes, ADeleteRacingAVoucherDeactivates) {
    MasterShop s("supp_delete_race");
    auto c = s.api.pool->acquire();
    test::add_document_masters(c);
    test::add_supplier(c, "n");
    auto voucher = s.api.pool->begin();
    // The lock is taken before the receipt is written and held until the commit, which is what
    // makes the delete wait.
    partner_locks::lock_supplier_money(voucher, "n");
    test::add_receipt(voucher, {"PT1", "supplier", "n", 10, {{0, false}}});
    // The async policy starts the request on a thread at once. A deferred one would run only at
    // get(), and the wait below would have nobody to wait for.
    auto del = std::async(std::launch::async, [&] { return s.owner("DELETE", "/api/suppliers/n"); });
    // Makes sure that the delete is really blocked before the commit; otherwise the voucher could
    // be finished first and the race would not be tested.
    test::wait_until_someone_waits(*s.api.pool);
    // Must come before del.get(): the delete waits for this transaction, so asking for its result
    // first would block for ever.
    voucher.commit();
    EXPECT_TRUE(parse(del.get()).at("deactivated").as_bool());
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM suppliers WHERE id = 'n' AND NOT is_active"), 1);
}

// A voucher of the other side tagged to a partner's debt moves its opening
// debt: a payment tagged to a customer's (an older release's way to raise
// it) or a receipt tagged to a supplier's. A new opening balance would
// overwrite what it moved: such a voucher freezes the opening debt, for the
// edit and the import alike. An untagged one (a refund) leaves it free.
TEST(SupplierRoutes, AVoucherTaggedToAPartnersDebtFreezesItsOpeningDebt) {
    // Seeds three partners, two with a tagged voucher and one with an untagged one, and tries to
    // change the opening balance of each. The two frozen ones are tried by edit and by import.
    MasterShop s("partner_other_side_frozen");
    {
        auto c = s.api.pool->acquire();
        test::add_document_masters(c);
        // The remaining 1300 is the opening 1000 plus the tagged payment of 300 that follows,
        // written in directly as the state such a voucher leaves behind.
        test::add_customer(c, {.id = "kh", .opening_balance = 1000, .opening_remaining = 1300});
        test::add_payment(c, {"PC1", "customer", "kh", 10, {{300}}, "nợ cũ #tangno"});
        test::add_customer(c, {.id = "kh2", .opening_balance = 1000, .opening_remaining = 1000});
        test::add_payment(c, {"PC2", "customer", "kh2", 10, {{50, false}}, "hoàn tiền"});
        test::add_supplier(c, "ncc", 1000);
        // Likewise for the supplier: 1000 less the tagged receipt of 200 leaves 800.
        c.exec("UPDATE suppliers SET opening_remaining = 800 WHERE id = 'ncc'");
        test::add_receipt(c, {"PT1", "supplier", "ncc", 10, {{200}}, "#GIAMNO"});
    }
    struct Case {
        const char* kind;  // customers or suppliers
        const char* id;
        const char* stored;  // opening_balance|opening_remaining, before and after
        const char* frozen;  // whose opening debt; nothing: the edit is free
    };
    // For the two frozen partners the stored pair is the seeded one and must survive. For kh2 it
    // is the result of the edit: both figures move from 1000 to 5000.
    const Case cases[] = {
        {"customers", "kh", "1000|1300", "khách hàng"},
        {"suppliers", "ncc", "1000|800", "nhà cung cấp"},
        {"customers", "kh2", "5000|5000", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string probe = std::string("SELECT opening_balance || '|' || opening_remaining FROM ") + c.kind +
                                  " WHERE id = '" + c.id + "'";
        const auto edit = s.owner("PUT", std::string("/api/") + c.kind + "/" + c.id, R"({"opening_balance":5000})");
        if (!c.frozen) {
            EXPECT_EQ(edit.status, 200) << edit.body;
            EXPECT_EQ(s.text(probe), c.stored);
            // The free partner is done after the edit; the import is tried only where it must be
            // refused.
            continue;
        }
        EXPECT_EQ(edit.status, 409) << edit.body;
        EXPECT_EQ(edit.body, error_body(std::string("Không thể đổi công nợ đầu kỳ: ") + c.frozen +
                                        " đã phát sinh giao dịch (đơn/phiếu)"));
        // The import finds a partner by its code and is sent the id in that place, so the seeded
        // partners need a code equal to their id.
        const auto import = s.owner("POST", std::string("/api/") + c.kind + "/import",
                                    std::string(R"({"on_duplicate":"update","rows":[{"code":")") + c.id +
                                        R"(","name":"x","opening_balance":5000}]})");
        EXPECT_EQ(import.status, 200) << import.body;
        EXPECT_NE(import.body.find("Không đổi được nợ đầu kỳ: đã phát sinh giao dịch"), std::string::npos)
            << import.body;
        // Read after both attempts, so neither the edit nor the import may have moved either
        // figure.
        EXPECT_EQ(s.text(probe), c.stored);
    }
}

}  // namespace
}  // namespace mervane::handlers::suppliers_api
