// The entity, document and Vietnamese summary written for a recorded request.
#include "people/audit/compose_entry.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <map>

#include "people/audit/request_facts.hpp"
#include "tests/support/routed_request.hpp"

namespace mervane::audit {
namespace {

// One recorded request and the entry it must give. The before snapshot is from ahead of the
// handler and now plays the database after it, so a row can make the two differ. The what text
// only labels failures. An absent answer or body is written as "" and not as null, since the
// builder below dereferences both pointers.
struct Case {
    const char* what;
    const char* method;
    const char* path;
    RecordSnapshot before;
    const char* response;                       // JSON answer, "" for none
    const char* request;                        // JSON body, "" for none
    // The key is the entity's own, with hyphens: the deactivate row sends "expense_codes" but is
    // found under "expense-codes/e1".
    std::map<std::string, RecordSnapshot> now;  // "<key>/<id>" -> snapshot after the handler
    AuditEntry entry;
};

// Goes through the real path resolver and action rules, so the rows also check how a path splits
// into entity, id and rest. The target must be resolved first because the action depends on it as
// well as on the request: a DELETE below /api/products/p1/units counts as an update of the
// product.
AuditFacts facts_of(const Case& c) {
    AuditFacts f;
    auto t = resolve_audit_target(c.path);
    f.method = c.method;
    f.path = c.path;
    // Built from method and path alone. The JSON body is parsed separately, so from_body comes
    // from the route and not from what the body holds.
    const auto req = test::routed_request(c.method, c.path);
    f.action = std::string(audit_action(req, t));
    f.from_body = audit_from_body(req);
    f.entity = t.entity;
    f.entity_label = t.entity_label;
    f.entity_id = t.entity_id;
    f.rest = t.rest;
    f.before = c.before;
    // An empty string leaves request_json unset, which is how the toggle row without a body
    // reaches the default of an active "Bản ghi".
    if (*c.request) f.request_json = boost::json::parse(c.request);
    // Parsed once for both readers. The response facts are filled even for an import, while
    // import_summary is set only when rest is exactly "import", which switches the create text to
    // the counts.
    if (*c.response) {
        auto v = boost::json::parse(c.response);
        f.response = extract_response_facts(v);
        if (f.rest == "import") f.import_summary = import_summary(v);
    }
    return f;
}

// NOLINTNEXTLINE(readability-function-size): one table of cases, each row a line, read top to bottom
TEST(AuditCompose, SummariesTable) {
    using S = RecordSnapshot;
    // The rows cover each branch and its fallbacks. Updates: 1000 against 1000.4 shows 1.000đ
    // alone, while BH001 at 1000 against BH002 at 2500 shows both pairs and keeps BH001 as doc_no.
    // Delete role: no id or reference is found and "kho" is no keyword, so the text is "Sửa — Vai
    // trò". Creates: the stored 2'000'000 beats the answer's 5, and an answer without data is read
    // from the top, where key outranks name. Widgets: the path tail beats the answer's W-1.
    const Case cases[] = {
        {"delete customer",
         "DELETE",
         "/api/customers/c1",
         S{"KH001 - An", std::nullopt},
         "",
         "",
         {},
         {"Khách hàng", "c1", "KH001 - An", "Xoá Khách hàng KH001 - An"}},
        {"delete sale with total",
         "DELETE",
         "/api/sales/s1",
         S{"BH001", 1'500'000.4},
         "",
         "",
         {},
         {"Đơn bán", "s1", "BH001", "Xoá Đơn bán BH001 (1.500.000đ)"}},
        {"delete sale with tiny total",
         "DELETE",
         "/api/sales/s1",
         S{"BH001", 0.4},
         "",
         "",
         {},
         {"Đơn bán", "s1", "BH001", "Xoá Đơn bán BH001"}},
        {"update below half a dong",
         "PUT",
         "/api/sales/s1",
         S{"BH001", 1000},
         "",
         "",
         {{"sales/s1", S{"BH001", 1000.4}}},
         {"Đơn bán", "s1", "BH001", "Sửa Đơn bán BH001 (1.000đ)"}},
        {"update renumbered, new total",
         "PUT",
         "/api/sales/s1",
         S{"BH001", 1000},
         "",
         "",
         {{"sales/s1", S{"BH002", 2500}}},
         {"Đơn bán", "s1", "BH001", "Sửa Đơn bán BH001 → BH002 (1.000đ → 2.500đ)"}},
        {"update of a record first seen after",
         "PUT",
         "/api/sales/s1",
         S{},
         "",
         "",
         {{"sales/s1", S{"BH001", 700}}},
         {"Đơn bán", "s1", "BH001", "Sửa Đơn bán BH001 (700đ)"}},
        {"delete of a sub-record is an update",
         "DELETE",
         "/api/products/p1/units/u1",
         S{"SP1 - Bút", std::nullopt},
         "",
         "",
         {{"products/p1", S{"SP1 - Bút", std::nullopt}}},
         {"Hàng hoá", "p1", "SP1 - Bút", "Đổi đơn vị quy đổi — Hàng hoá SP1 - Bút"}},
        {"delete role",
         "DELETE",
         "/api/roles/kho",
         S{},
         "",
         "",
         {},
         {"Vai trò", std::nullopt, std::nullopt, "Sửa — Vai trò"}},
        {"system settings",
         "PUT",
         "/api/settings/system",
         S{},
         "",
         "",
         {},
         {"Cấu hình hệ thống", std::nullopt, std::nullopt, "Sửa Cấu hình hệ thống"}},
        {"create reads the record back",
         "POST",
         "/api/sales",
         S{},
         R"({"data":{"id":"s9","order_no":"BH009","total":5}})",
         "",
         {{"sales/s9", S{"BH009", 2'000'000}}},
         {"Đơn bán", "s9", "BH009", "Thêm Đơn bán BH009 (2.000.000đ)"}},
        {"create from the answer alone",
         "POST",
         "/api/roles",
         S{},
         R"({"key":"kho","name":"Kho"})",
         "",
         {},
         {"Vai trò", std::nullopt, "kho", "Thêm Vai trò kho"}},
        {"import",
         "POST",
         "/api/customers/import",
         S{},
         R"({"data":{"created":2,"updated":1,"total":9}})",
         "",
         {},
         {"Khách hàng", std::nullopt, std::nullopt, "Nhập Excel — Khách hàng: thêm 2, cập nhật 1, bỏ qua 0, lỗi 0"}},
        {"confirm warehouse",
         "POST",
         "/api/sales/s1/confirm-warehouse",
         S{"BH001", 1'500'000},
         R"({"ok":true})",
         "",
         {},
         {"Đơn bán", "s1", "BH001", "Xác nhận xuất kho — Đơn bán BH001 (1.500.000đ)"}},
        {"approve unlock",
         "POST",
         "/api/daily-lock/requests/r1/approve",
         S{},
         R"({"ok":true})",
         "",
         {},
         {"Khoá sổ ngày", std::nullopt, std::nullopt, "Duyệt yêu cầu mở khoá — Khoá sổ ngày"}},
        {"tool without keyword",
         "POST",
         "/api/tools/vat-repair/apply",
         S{},
         R"({"ok":true})",
         "",
         {},
         {"Công cụ quản trị", std::nullopt, "vat-repair/apply", "Thao tác — Công cụ quản trị vat-repair/apply"}},
        {"other answer names the document",
         "POST",
         "/api/widgets/w1/go",
         S{},
         R"({"code":"W-1"})",
         "",
         {},
         {"widgets", std::nullopt, "w1/go", "Thao tác — widgets w1/go"}},
        {"other with a keyword shows the answer's number",
         "POST",
         "/api/quotations/q1/convert",
         S{},
         R"({"data":{"id":"s5","order_no":"BH010"}})",
         "",
         {},
         {"Báo giá", "q1", std::nullopt, "Chuyển thành đơn bán — Báo giá BH010"}},
        {"register",
         "POST",
         "/api/auth/register",
         S{},
         R"({"user":{"id":"u1"}})",
         "",
         {},
         {"Tài khoản", std::nullopt, std::nullopt, "Tạo tài khoản chủ — Tài khoản"}},
        {"deactivate",
         "POST",
         "/api/active-toggle",
         S{},
         R"({"ok":true})",
         R"({"entity":"expense_codes","id":"e1","is_active":false})",
         {{"expense-codes/e1", S{"CP01 - Điện", std::nullopt}}},
         {"Loại thu chi", "e1", "CP01 - Điện", "Ngừng hoạt động Loại thu chi CP01 - Điện"}},
        {"activate unknown entity",
         "POST",
         "/api/active-toggle",
         S{},
         "",
         R"({"entity":"gadgets","id":"g1"})",
         {},
         {"Bản ghi", "g1", std::nullopt, "Bật hoạt động Bản ghi"}},
        {"toggle without a body",
         "POST",
         "/api/active-toggle",
         S{},
         "",
         "",
         {},
         {"Bản ghi", std::nullopt, std::nullopt, "Bật hoạt động Bản ghi"}},
        {"rename",
         "POST",
         "/api/documents/rename",
         S{},
         "",
         R"({"doc_type":"sale","id":"s1","new_no":"BH-9"})",
         {},
         {"Số chứng từ", "s1", "BH-9", "Đổi số chứng từ (sale) thành BH-9"}},
        {"rename, blanks around the number",
         "POST",
         "/api/documents/rename",
         S{},
         "",
         R"({"doc_type":"sale","id":"s1","new_no":"  BH-9 "})",
         {},
         {"Số chứng từ", "s1", "BH-9", "Đổi số chứng từ (sale) thành BH-9"}},
        {"rename without type",
         "POST",
         "/api/documents/rename",
         S{},
         "",
         R"({"id":"s1","new_no":"BH-9"})",
         {},
         {"Số chứng từ", "s1", "BH-9", "Đổi số chứng từ () thành BH-9"}},
    };
    for (auto& c : cases) {
        // Starts empty for each row, so the limit on snapshots checked below is per request and
        // not for the whole table.
        std::vector<std::string> asked;
        // Captures by reference, which holds because the reader is used only within this turn of
        // the loop. The key is noted before the lookup, so a read that finds nothing counts too.
        SnapshotReader reader = [&](const AuditEntity& e, const std::string& id) {
            auto key = std::string(e.key) + "/" + id;
            asked.push_back(key);
            auto it = c.now.find(key);
            // A miss gives an empty snapshot, so rows without a now entry exercise the fallback to
            // the earlier snapshot and the answer.
            return it == c.now.end() ? RecordSnapshot{} : it->second;
        };
        // The facts are a temporary that lives until the end of this statement. The returned entry
        // owns its strings, so the checks below can still read it.
        auto e = compose_audit_entry(facts_of(c), reader);
        EXPECT_EQ(e.entity_type, c.entry.entity_type) << c.what;
        EXPECT_EQ(e.entity_id, c.entry.entity_id) << c.what;
        // Compared apart from the summary because the two may differ: the convert row shows BH010
        // in its text but expects no doc_no, and the renumbered row shows two numbers but records
        // the earlier one.
        EXPECT_EQ(e.doc_no, c.entry.doc_no) << c.what;
        EXPECT_EQ(e.summary, c.entry.summary) << c.what;
        // Each recorded request costs at most one snapshot while composing.
        EXPECT_LE(asked.size(), 1u) << c.what;
    }
}

}  // namespace
}  // namespace mervane::audit
