// The three spreadsheet imports through the router with its layers.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <fmt/format.h>

#include "ops/imports/partner_import.hpp"
#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::imports_api {
namespace {

using mervane::test::parse;

// Each test posts JSON through one API fixture kept for the whole suite, then checks both the
// answer and the stored rows. The accounts and rights are made once and outlive every test, while
// the business rows are cleared before each.
class ImportRoutes : public ::testing::Test {
protected:
    // The clerk may add and edit products but only add customers, and has no rights row for
    // suppliers. The permission test rests on exactly this, and the partner test finds the clerk
    // by the code NV07. SetUp leaves these tables alone, so a test that changed them would affect
    // the ones after it.
    static void SetUpTestSuite() {
        api_ = std::make_unique<test::ApiFixture>("import_routes");
        auto c = api_->pool->acquire();
        c.exec_script(
            "INSERT INTO local_users (id, username, password_hash, full_name, role, code, created_at) VALUES"
            " ('own', 'own', 'x', 'Chủ', 'owner', NULL, 1),"
            " ('clerk', 'clerk', 'x', 'Nhân viên Hoa', 'import_clerk', 'NV07', 1);"
            "INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at) VALUES"
            " ('import_clerk', 'master.customers', TRUE, TRUE, FALSE, FALSE, 1),"
            " ('import_clerk', 'master.products', TRUE, TRUE, TRUE, FALSE, 1)");
    }
    static void TearDownTestSuite() { api_.reset(); }
    // The triggers go first because the failure test leaves its own behind, and it would still
    // refuse a customer of that name. Tables that refer to others are emptied before the ones they
    // point at, such as products before product_groups. Accounts are not cleared, so a test that
    // inserts one must cope with finding it there.
    void SetUp() override {
        api_->pool->acquire().exec_script(
            "DROP TRIGGER IF EXISTS import_fail ON customers; DROP TRIGGER IF EXISTS import_fail ON products;"
            "DELETE FROM receipts; DELETE FROM product_units; DELETE FROM inventory_movements; DELETE FROM products;"
            "DELETE FROM product_groups; DELETE FROM units; DELETE FROM customers; DELETE FROM customer_groups;"
            "DELETE FROM suppliers; DELETE FROM supplier_groups");
    }
    static http::Response post(const std::string& path, const std::string& body, const std::string& caller = "own") {
        return api_->as_caller(caller, "POST", path, body);
    }
    // The import's answer, asserting it succeeded.
    static boost::json::object run(const std::string& path, const std::string& body,
                                   const std::string& caller = "own") {
        auto r = post(path, body, caller);
        // A function that returns a value can't use ASSERT_EQ, so a refused import is recorded
        // here and an empty object returned. The caller's next at() then throws, which ends the
        // test instead of checking values that never came.
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) return {};
        return parse(r).at("data").as_object();
    }
    static std::vector<std::string> texts(const boost::json::value& v) {
        std::vector<std::string> out;
        for (const auto& s : v.as_array()) out.emplace_back(s.as_string());
        return out;
    }
    // Turns any member into text so that one comparison fits all: a string loses its quotes, null
    // becomes "null", and numbers and arrays become their JSON, such as 7 or ["..."]. The row is
    // the position in the answer, counted from 0, not the sheet row.
    static std::string row_field(const boost::json::object& data, std::size_t row, std::string_view key) {
        const auto& v = data.at("rows").as_array().at(row).at(key);
        return v.is_null() ? "null" : v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
    }
    // Reads the first column as text, which is why queries on numbers cast with ::text or join
    // with ||.
    static std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        for (const auto& r : api_->pool->acquire().query(sql)) out.push_back(r.get<std::string>(0));
        return out;
    }
    static inline std::unique_ptr<test::ApiFixture> api_;
};

// A body that can't be parsed gives 400, while one that parses but doesn't fit the request gives
// 422. These refusals are plain text rather than the JSON error object, so the bodies are compared
// directly.
TEST_F(ImportRoutes, TheBodyDecoderRefusesBadRequestsInPlainText) {
    struct Case {
        std::string body;
        int status;
        std::string beginning;
    };
    // Every bracket is closed, so only the depth can be refused: 200 arrays inside the request
    // object, its rows array and the row object make 203 levels.
    std::string deep = R"({"rows":[{"name":)";
    deep += std::string(200, '[') + std::string(200, ']') + "}]}";
    // Only the beginning of each message is fixed. The flags may be left out but not sent as null,
    // and row_no takes neither 2.0 nor "2". In the array form the request has four members, so a
    // fifth element is refused with 400, like text after the end, and not with 422.
    const std::vector<Case> cases = {
        {R"({"rows":[]} x)", 400, "Failed to parse the request body as JSON: "},
        {R"({"dry_run":true})", 422, "Failed to deserialize the JSON body into the target type: "},
        {R"({"rows":[],"dry_run":null})", 422, "Failed to deserialize the JSON body into the target type: "},
        {R"({"rows":[],"create_missing_groups":null})", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {R"({"rows":[{"row_no":2.0}]})", 422,
         "Failed to deserialize the JSON body into the target type: rows[0].row_no"},
        {R"({"rows":[{"row_no":"2"}]})", 422,
         "Failed to deserialize the JSON body into the target type: rows[0].row_no"},
        {R"({"rows":[{"name":"a","name":"b"}]})", 422,
         "Failed to deserialize the JSON body into the target type: rows[0]: duplicate field `name`"},
        {R"({"rows":null})", 422, "Failed to deserialize the JSON body into the target type: "},
        {R"([[], "skip", false, false, 1])", 400, "Failed to parse the request body as JSON: "},
        {deep, 400, "Failed to parse the request body as JSON: "},
    };
    for (const auto& c : cases) {
        auto r = post("/api/customers/import", c.body);
        EXPECT_EQ(r.status, c.status) << c.body.substr(0, 60) << " → " << r.body;
        EXPECT_EQ(r.body.substr(0, c.beginning.size()), c.beginning) << r.body;
    }
    // The body itself is a valid empty import, so the content type is the only thing left to
    // refuse.
    auto plain = api_->send(
        "POST", "/api/customers/import", R"({"rows":[]})",
        {{"content-type", "text/plain"}, {"authorization", "Bearer " + api_->token_for("own", "own", "owner")}});
    EXPECT_EQ(plain.status, 415);
    EXPECT_EQ(plain.body, "Expected request with `Content-Type: application/json`");
    // One byte over 20 MiB. Spaces alone are not JSON either, so getting 413 and not 400 shows
    // that the size is checked before parsing.
    auto big = post("/api/customers/import", std::string(20 * 1024 * 1024 + 1, ' '));
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.body.rfind("Failed to buffer the request body: length limit exceeded", 0), 0u) << big.body;

    // The array form, and unknown keys skipped at both levels.
    auto data = run("/api/customers/import", R"([[{"name":"An","color":1},[7,"KH9","Bình"]],"update"])");
    // The second row is positional: 7 is row_no, KH9 the code, Bình the name, and the rest is left
    // off. Neither row matches a stored code, so update mode creates both.
    EXPECT_EQ(data.at("created").as_int64(), 2);
    EXPECT_EQ(row_field(data, 0, "row"), "2") << "position + 2 without row_no";
    EXPECT_EQ(row_field(data, 1, "row"), "7");
    EXPECT_EQ(row_field(data, 1, "code"), "KH9");
}

TEST_F(ImportRoutes, GeneratedCodesSkipTheDatabaseAndTheFileAndADryRunGivesTheRealRunsReport) {
    // Stores KH000001 to KH000005, so the series can go on at 6 at the earliest.
    api_->pool->acquire().exec(
        "INSERT INTO customers (id, code, name, created_at, updated_at) SELECT 'c' || i, 'KH00000' || i, 'Khách ' || i,"
        " 1, 1 FROM generate_series(1, 5) i");
    // Two of these codes block numbers the series would otherwise hand out: KH000006, on a row
    // that fails for lack of a name, and kh000008 in lower case. The last row repeats a stored
    // code in another letter case.
    const std::string rows =
        R"("rows":[{"code":"KH000006","name":""},{"code":"kh000008","name":"Tám"},{"name":"Một"},)"
        R"({"name":"Hai","group":"Đại lý"},{"name":"Ba","group":"đại lý "},{"code":"kh000001","name":"Trùng"}])";
    const auto before = column("SELECT code FROM customers ORDER BY code");
    auto dry = run("/api/customers/import", "{" + rows + R"(,"dry_run":true,"create_missing_groups":true})");
    EXPECT_EQ(column("SELECT code FROM customers ORDER BY code"), before) << "a dry run keeps nothing";
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM customer_groups"), 0);
    auto real = run("/api/customers/import", "{" + rows + R"(,"create_missing_groups":true})");
    // The flag is the one member that may differ. It is erased from both objects in the same way,
    // so their member order still agrees and the serialized texts can be compared whole.
    dry.erase("dry_run");
    real.erase("dry_run");
    EXPECT_EQ(boost::json::serialize(dry), boost::json::serialize(real));

    EXPECT_EQ(row_field(real, 0, "action"), "error") << "no name";
    EXPECT_EQ(row_field(real, 0, "errors"), R"(["Thiếu tên"])");
    EXPECT_EQ(row_field(real, 2, "code"), "KH000007") << "KH000006 is held by the failed row";
    EXPECT_EQ(row_field(real, 2, "warnings"), R"(["Mã tự sinh KH000007"])");
    // Number 8 belongs to the row typed as kh000008, so after KH000007 the series steps over it to
    // 9.
    EXPECT_EQ(row_field(real, 3, "code"), "KH000009");
    EXPECT_EQ(row_field(real, 4, "code"), "KH000010");
    EXPECT_EQ(row_field(real, 3, "warnings"), R"(["Tạo nhóm mới 'Đại lý'","Mã tự sinh KH000009"])");
    // The cell "đại lý " matches the group named by the row before once it is trimmed and
    // lower-cased, so this row has no warning about a new group.
    EXPECT_EQ(row_field(real, 4, "warnings"), R"(["Mã tự sinh KH000010"])") << "found by name in any case";
    EXPECT_EQ(row_field(real, 5, "action"), "skip");
    EXPECT_EQ(row_field(real, 5, "warnings"), R"(["Mã đã tồn tại — bỏ qua"])");
    EXPECT_EQ(texts(real.at("groups_created")), std::vector<std::string>{"Đại lý"});
    // Tám, Một, Hai and Ba are created, one row is skipped and one fails: 4 + 1 + 1 accounts for
    // all six rows.
    EXPECT_EQ(real.at("created").as_int64(), 4);
    EXPECT_EQ(real.at("skipped").as_int64(), 1);
    EXPECT_EQ(real.at("failed").as_int64(), 1);
    // The group still gets the first code of its series, since the dry run before it left nothing
    // stored.
    EXPECT_EQ(column("SELECT code || ':' || name FROM customer_groups"), std::vector<std::string>{"NKH001:Đại lý"});
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM customers WHERE customer_group_id IS NOT NULL"), 2);
}

TEST_F(ImportRoutes, PartnerRowsAreReadAsTheClerkTypedThem) {
    // The cells mix JSON numbers and typed text, as a spreadsheet yields them. Dots group
    // thousands, so "1.500.000 ₫" is 1500000, and a comma marks decimals, so "30,5" is not a whole
    // number of days.
    auto data = run("/api/customers/import", R"({"rows":[
        {"row_no":2,"code":"A01","name":"An","phone":912345678,"credit_limit":"1.500.000 ₫","credit_days":30,
         "opening_balance":"-1.500.000","no_credit":"X","sales_employee":"nv07"},
        {"row_no":3,"code":"A02","name":"Bình","phone":"912345678","credit_days":"30,5"},
        {"row_no":4,"code":"A03","name":"Chi","credit_days":-5,"no_credit":"abc","opening_balance_date":"31/02/2024"},
        {"row_no":5,"code":"a01","name":"Trùng"},
        {"row_no":6,"code":"A04","name":"Dũng","phone":12345678,"sales_employee":"Không ai","group":"VIP"}]})");
    EXPECT_EQ(row_field(data, 0, "action"), "create");
    EXPECT_EQ(row_field(data, 0, "warnings"),
              R"(["Có nợ đầu kỳ nhưng chưa có ngày xác nhận — tuổi nợ xếp vào cột \"Chưa có ngày xác nhận\""])");
    EXPECT_EQ(row_field(data, 1, "errors"), R"(["Số ngày nợ phải là số nguyên"])");
    // A row collects all its errors instead of stopping at the first, so the clerk can mend it in
    // one go. 31/02 has the right shape but names no real day, and it gets the same message as a
    // badly written date.
    EXPECT_EQ(row_field(data, 2, "errors"),
              R"(["Số ngày nợ không được âm","Ngày xác nhận nợ đầu kỳ: '31/02/2024' — ghi dạng dd/mm/yyyy",)"
              R"("Cấm nợ: 'abc' — ghi 'có' hoặc 'không'"])");
    // Codes are compared in lower case within the file too. The first row keeps the code and the
    // later one fails, naming the sheet row it clashes with.
    EXPECT_EQ(row_field(data, 3, "errors"), R"(["Mã 'a01' trùng với dòng 2 trong file"])");
    // An unknown group or employee leaves the field empty with a warning and does not stop the
    // row. The group is not created because the request doesn't ask for missing groups.
    EXPECT_EQ(row_field(data, 4, "warnings"),
              R"(["Không có nhóm 'VIP' — để trống","Không có nhân viên 'Không ai' — để trống"])");
    // The values are read back from the table, since the answer doesn't carry them. On a new
    // customer the remaining opening debt starts equal to the opening balance.
    auto a01 = api_->pool->acquire().query_one(
        "SELECT phone, credit_limit, credit_days, opening_balance, opening_remaining, no_credit, sales_employee_id"
        " FROM customers WHERE code = 'A01'");
    EXPECT_EQ(a01.get<std::string>(0), "0912345678") << "a nine-digit number lost its leading zero";
    EXPECT_EQ(a01.get<double>(1), 1500000);
    EXPECT_EQ(a01.get<std::int32_t>(2), 30);
    EXPECT_EQ(a01.get<double>(3), -1500000);
    EXPECT_EQ(a01.get<double>(4), -1500000);
    EXPECT_TRUE(a01.get<bool>(5));
    EXPECT_EQ(a01.get<std::string>(6), "clerk");
    // Eight digits are stored as sent: the leading zero is put back on the nine-digit number
    // above, not on every numeric phone.
    EXPECT_EQ(column("SELECT phone FROM customers WHERE code = 'A04'"), std::vector<std::string>{"12345678"});

    // Suppliers never read the customer-only cells.
    auto sup = run("/api/suppliers/import",
                   R"({"rows":[{"code":"N1","name":"Nhà cung cấp","no_credit":"abc","sales_employee":"ai đó"}]})");
    // For a customer, "abc" in no_credit is an error and an unknown employee a warning; here
    // neither shows up.
    EXPECT_EQ(row_field(sup, 0, "action"), "create");
    EXPECT_EQ(row_field(sup, 0, "warnings"), "[]");
}

TEST_F(ImportRoutes, UpdateModeKeepsEmptyCellsAndFreezesAnOpeningDebtWithDocuments) {
    // k1 owes 100 and has a receipt against it, while k2 has no documents. That difference decides
    // below whose opening balance may change.
    api_->pool->acquire().exec_script(
        "INSERT INTO customers (id, code, name, phone, credit_limit, opening_balance, opening_remaining, created_at,"
        " updated_at) VALUES ('k1', 'KH1', 'Cũ', '0901', 500, 100, 100, 1, 1), ('k2', 'KH2', 'Hai', NULL, 0, 0, 0,"
        " 1, 1);"
        "INSERT INTO accounts (id, code, name, type, created_at, updated_at) VALUES ('a1', 'TK1', 'Quỹ', 'cash', 1, 1)"
        " ON CONFLICT DO NOTHING;"
        "INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, created_at)"
        " VALUES ('r1', 'PT1', 1, 'customer', 'k1', 'a1', 10, 1)");
    auto data = run("/api/customers/import", R"({"on_duplicate":"update","rows":[
        {"code":"kh1","name":"Mới"},{"code":"KH1","name":"Lại","opening_balance":200},
        {"code":"KH2","name":"Hai mới","opening_balance":300}]})");
    EXPECT_EQ(row_field(data, 0, "action"), "update");
    // Without row_no the first row counts as sheet row 2. This later row fails as a whole, so its
    // opening balance of 200 never reaches the customer.
    EXPECT_EQ(row_field(data, 1, "errors"), R"(["Mã 'KH1' trùng với dòng 2 trong file"])");
    EXPECT_EQ(row_field(data, 2, "action"), "update");
    EXPECT_EQ(row_field(data, 2, "warnings"), "[]") << "no missing-date warning on an update";
    // Only the name was sent for k1, so the phone, the limit and the opening balance keep their
    // stored values.
    EXPECT_EQ(column("SELECT name || '|' || phone || '|' || credit_limit || '|' || opening_balance FROM customers"
                     " WHERE id = 'k1'"),
              std::vector<std::string>{"Mới|0901|500|100"});
    // With no documents on k2, the remaining debt moves along with the opening balance, from 0 to
    // 300.
    EXPECT_EQ(column("SELECT opening_balance || '|' || opening_remaining FROM customers WHERE id = 'k2'"),
              std::vector<std::string>{"300|300"});

    // For k1, 200 differs from the stored 100 and the receipt forbids the change. For k2, 300.0005
    // is only 0.0005 away from 300, so the stored 300 stays as it is.
    auto frozen = run("/api/customers/import", R"({"on_duplicate":"update","rows":[
        {"code":"KH1","name":"Mới","opening_balance":200},{"code":"KH2","name":"Hai","opening_balance":300.0005}]})");
    EXPECT_EQ(row_field(frozen, 0, "errors"), R"(["Không đổi được nợ đầu kỳ: đã phát sinh giao dịch"])");
    EXPECT_EQ(row_field(frozen, 1, "action"), "update") << "within 0.001 is no change";
    EXPECT_EQ(column("SELECT opening_balance::text FROM customers WHERE id = 'k2'"), std::vector<std::string>{"300"});
}

TEST_F(ImportRoutes, UpdateNeedsTheEditRightBeforeAnyRowAndTheRowCapHolds) {
    const std::string rows = R"("rows":[{"code":"X1","name":"X"}])";
    // In skip mode the clerk's right to add is enough. This call stores X1, so the later update by
    // the owner finds an existing customer.
    auto skip = post("/api/customers/import", "{" + rows + "}", "clerk");
    EXPECT_EQ(skip.status, 200) << skip.body;
    auto update = post("/api/customers/import", "{" + rows + R"(,"on_duplicate":"update"})", "clerk");
    EXPECT_EQ(update.status, 403);
    EXPECT_EQ(parse(update).at("error").as_string(),
              "Vai trò 'import_clerk' không có quyền sửa 'Khách hàng' — không thể nhập ở chế độ Cập nhật.");
    auto suppliers = post("/api/suppliers/import", "{" + rows + "}", "clerk");
    EXPECT_EQ(suppliers.status, 403) << "the add right is the permission layer's";
    EXPECT_EQ(post("/api/customers/import", "{" + rows + R"(,"on_duplicate":"update"})", "own").status, 200);
    // The mode is matched with its exact letter case. The owner sends it, so the refusal can't
    // come from a missing right.
    auto bad_mode = post("/api/customers/import", "{" + rows + R"(,"on_duplicate":"Update"})");
    EXPECT_EQ(bad_mode.status, 400);
    EXPECT_EQ(parse(bad_mode).at("error").as_string(), "on_duplicate không hợp lệ: 'Update' (skip | update)");

    // The array is left open so that the same text can be closed at 20000 rows or given one more.
    // At about 13 bytes a row it is some 260 KB, far under the body limit, so only the row cap can
    // refuse it.
    std::string many = R"({"dry_run":true,"rows":[)";
    for (int i = 0; i < 20000; ++i) many += i ? R"(,{"name":"N"})" : R"({"name":"N"})";
    auto exactly = post("/api/suppliers/import", many + "]}");
    // The cap itself is allowed; row 20001 is the first to be refused, and then the whole request
    // is, not just the extra row.
    EXPECT_EQ(exactly.status, 200);
    EXPECT_EQ(parse(exactly).at("data").at("created").as_int64(), 20000);
    auto over = post("/api/suppliers/import", many + R"(,{"name":"N"}]})");
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(parse(over).at("error").as_string(), "Tối đa 20000 dòng mỗi lần nhập");
}

TEST_F(ImportRoutes, ADatabaseFailureKeepsNoRowOfTheRun) {
    // The trigger raises an error for one name only, so the failure comes from the database in the
    // middle of the run and not from a check on the cells.
    api_->pool->acquire().exec_script(
        "CREATE OR REPLACE FUNCTION import_fail_tenth() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF NEW.name = 'Mười' THEN RAISE EXCEPTION 'refused by test'; END IF; RETURN NEW; END $$;"
        "CREATE TRIGGER import_fail BEFORE INSERT ON customers FOR EACH ROW EXECUTE FUNCTION import_fail_tenth()");
    std::string body = R"({"rows":[)";
    // Nine rows named K are inserted before the tenth trips the trigger. The doubled braces are
    // how fmt writes a literal brace.
    for (int i = 1; i <= 10; ++i) body += fmt::format(R"({}{{"name":"{}"}})", i > 1 ? "," : "", i == 10 ? "Mười" : "K");
    auto r = post("/api/customers/import", body + "]}");
    EXPECT_EQ(r.status, 500) << r.body;
    // The nine rows that went in before the failure are gone as well, because the run is a single
    // transaction.
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM customers"), 0);
}

// "Today" is the shop's day at UTC+7: at 17:00 UTC the next day has begun.
TEST_F(ImportRoutes, AnOpeningDebtDateAfterTodayIsRefused) {
    // Seven hours later is exactly midnight, so this is the first second at which the shop's day
    // is the 17th. One second less and the first row would be refused too.
    constexpr std::int64_t k16Dec2026_1700Utc = 1797440400;
    imports::PartnerImportRequest request;
    for (const char* date : {"17/12/2026", "18/12/2026"}) {
        imports::PartnerRow row;
        row.name = boost::json::value("Khách");
        row.opening_balance_date = boost::json::value(date);
        request.rows.push_back(row);
    }
    request.dry_run = true;
    // Calls the import below the router so that the current time can be passed in.
    auto totals = imports::import_partner_rows(*api_->pool, "own", imports::PartnerImportKind::customers, request,
                                               k16Dec2026_1700Utc);
    EXPECT_EQ(totals.rows[0].action, "create") << "17/12 is already today in the shop";
    EXPECT_EQ(totals.rows[1].errors, std::vector<std::string>{"Ngày xác nhận nợ đầu kỳ không được ở tương lai"});
}

// "Khách sỉ", "Hộp", "Sữa" as a Mac writes them: each letter and its marks apart.
constexpr std::string_view kGroupNfd = "Kha\xcc\x81\x63h si\xcc\x89";
// The same words with each letter and its marks in one code point. The c is written \x63 because a
// hex escape swallows every hex digit after it, and a plain c would become part of the byte
// before.
constexpr std::string_view kGroupNfc = "Kh\xc3\xa1\x63h s\xe1\xbb\x89";
// The circumflex comes before the dot below, the reverse of Unicode's canonical order, so the
// marks must be reordered as well as joined to give the single letter of the next constant.
constexpr std::string_view kUnitNfd = "Ho\xcc\x82\xcc\xa3p";
constexpr std::string_view kUnitNfc = "H\xe1\xbb\x99p";
// The final a is a hex digit as well, hence \x61.
constexpr std::string_view kMilkNfd = "Su\xcc\x9b\xcc\x83\x61";
constexpr std::string_view kMilkNfc = "S\xe1\xbb\xaf\x61";

TEST_F(ImportRoutes, MacTypedNamesAreOneGroupAndOneUnitWithTheKeyboardTypedOnes) {
    const auto data = run("/api/customers/import", fmt::format(R"({{"create_missing_groups":true,"rows":[
        {{"row_no":2,"name":"An","group":"{}"}},{{"row_no":3,"name":"Bình","group":"{}"}}]}})",
                                                               kGroupNfd, kGroupNfc));
    // The first row spells the group with separate marks, yet it is reported and stored in the
    // composed form, so the second row finds it instead of creating a twin that looks the same.
    EXPECT_EQ(texts(data.at("groups_created")), std::vector<std::string>{std::string(kGroupNfc)});
    EXPECT_EQ(column("SELECT name FROM customer_groups"), std::vector<std::string>{std::string(kGroupNfc)});
    EXPECT_EQ(column("SELECT count(DISTINCT customer_group_id)::text FROM customers"), std::vector<std::string>{"1"});

    // Any route: a customer typed on a Mac is stored as the keyboard writes it.
    const auto saved =
        post("/api/customers", fmt::format(R"({{"code":"KH77","name":"{} An","note":"{}"}})", kGroupNfd, kUnitNfd));
    EXPECT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(column("SELECT name || '|' || note FROM customers WHERE code = 'KH77'"),
              std::vector<std::string>{std::string(kGroupNfc) + " An|" + std::string(kUnitNfc)});

    // Names, units and groups all differ in form between the two rows, so each of the three fields
    // is tested in one run.
    const auto products =
        run("/api/products/import", fmt::format(R"({{"create_missing_groups":true,"rows":[
        {{"row_no":2,"name":"{} tươi","unit":"{}","group":"{}"}},{{"row_no":3,"name":"{} chua","unit":"{}","group":"{}"}}]}})",
                                                kMilkNfd, kUnitNfd, kMilkNfd, kMilkNfc, kUnitNfc, kMilkNfc));
    EXPECT_EQ(texts(products.at("groups_created")), std::vector<std::string>{std::string(kMilkNfc)});
    EXPECT_EQ(texts(products.at("units_created")), std::vector<std::string>{std::string(kUnitNfc)});
    EXPECT_EQ(column("SELECT name FROM units"), std::vector<std::string>{std::string(kUnitNfc)});
    EXPECT_EQ(column("SELECT name FROM products ORDER BY name"),
              (std::vector<std::string>{std::string(kMilkNfc) + " chua", std::string(kMilkNfc) + " tươi"}));
    // Grouping by group id gives a single row of 2 when both products share the group; two groups
    // would give two rows of 1.
    EXPECT_EQ(column("SELECT count(*)::text FROM products p JOIN product_groups g ON g.id = p.product_group_id"
                     " GROUP BY g.id"),
              std::vector<std::string>{"2"});
}

// Refused tax codes fail the row rather than being dropped with a warning, and the message quotes
// the cell as it was sent.
TEST_F(ImportRoutes, ATaxCodeThatIsNoTaxCodeIsARowError) {
    struct Case {
        // Pasted into the body unquoted by the test, so a case decides for itself whether the cell
        // is a text or a number.
        std::string cell;  // JSON
        std::string errors;
    };
    const std::string refusal = "không hợp lệ — cần 10 chữ số, 10 chữ số-3 chữ số hoặc 12 chữ số; ô dạng số làm "
                                "mất số 0 đầu thì định dạng ô là Văn bản rồi ghi lại";
    // A ten-digit number passes, but one of nine digits is refused and not padded as a phone would
    // be. A blank cell is no error, since the tax code may be left out.
    const std::vector<Case> cases = {
        {R"("0101234567")", "[]"},
        {R"("0101234567-001")", "[]"},
        {R"("001234567890")", "[]"},
        {"3600123456", "[]"},
        {R"("  ")", "[]"},
        {"312345678", R"(["Mã số thuế '312345678' )" + refusal + R"("])"},
        {R"("0101234567-1")", R"(["Mã số thuế '0101234567-1' )" + refusal + R"("])"},
        {R"("01012 34567")", R"(["Mã số thuế '01012 34567' )" + refusal + R"("])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        // A dry run per case, so no supplier from one case is there for the next.
        const auto data =
            run("/api/suppliers/import", R"({"dry_run":true,"rows":[{"name":"A","tax_code":)" + c.cell + "}]}");
        EXPECT_EQ(row_field(data, 0, "errors"), c.errors);
        EXPECT_EQ(row_field(data, 0, "action"), c.errors == "[]" ? "create" : "error");
    }
}

}  // namespace
}  // namespace mervane::handlers::imports_api
