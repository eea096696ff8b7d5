// DELETE /api/employees/:id.
#include <gtest/gtest.h>

#include <algorithm>

#include "people/employees/staff_fixture.hpp"

namespace mervane::handlers::employees_api {
namespace {

using namespace test;

// This text is expected twice in the answer, inside data and beside it, so deleted_body() pastes
// it in both places.
constexpr const char* kDeleted = "Đã xoá hẳn nhân viên (chưa phát sinh chứng từ nào).";

// Builds the whole expected body for a final deletion, since the tests compare raw text and not
// parsed fields. Key order therefore matters: data comes before message, and deactivated, deleted,
// id, message follow each other inside data. The id is pasted in without JSON escaping, so it must
// hold no quote or backslash.
std::string deleted_body(const std::string& id) {
    return std::string(R"({"data":{"deactivated":false,"deleted":true,"id":")") + id + R"(","message":")" + kDeleted +
           R"("},"message":")" + kDeleted + "\"}";
}

// The id doubles as the customer's code through the repeated $1. With std::nullopt the
// sales_employee_id is NULL, which gives a customer that no employee is linked to.
void add_customer(Staff& s, const std::string& id, const std::optional<std::string>& sales_employee) {
    s.api.pool->acquire().exec("INSERT INTO customers (id, code, name, created_at, updated_at, sales_employee_id) "
                               "VALUES ($1, $1, 'Khách', 0, 0, $2)",
                               id, sales_employee);
}

// Walks through the refusals and then two deletions that the same rank rules let pass. The cases
// share one database, so a case that wrongly deleted its target would also upset the later cases
// and the count that follows them.
TEST(EmployeeDelete, ProtectedAccountsAreRefused) {
    Staff s("emp_delete_refusals");
    s.add("o1", "owner");
    s.add("a1", "admin");
    s.add("a2", "admin");
    s.add("c1", "chief_accountant");
    s.add("c2", "chief_accountant");
    s.add("d1", "deputy_manager");
    s.add("s1", "sales");
    s.add("s2", "sales");
    // A role made by the test itself, to show that rank also works for a role stored in this
    // table. It ends up between the others: k1 is refused on the chief accountant c1 but may
    // delete the sales account s1.
    s.api.pool->acquire().exec("INSERT INTO roles (key, label, created_at) VALUES ('kho_truong', 'Kho trưởng', 0)");
    s.add("k1", "kho_truong");
    // Without these grants the callers could be turned away for lacking the employee right, and
    // the texts about rank and protected accounts would not be reached.
    s.grant_employee_rights({"chief_accountant", "deputy_manager", "sales", "kho_truong"});
    // Deleting, or the deactivation it falls back to, is refused wherever editing is.
    const std::string peer = "Không được sửa tài khoản ngang cấp hoặc cao cấp hơn mình";
    struct Case {
        const char* caller;
        const char* target;
        int status;
        std::string text;
    };
    // The table also fixes which refusal wins when several apply. An unknown id gives 404; then
    // one's own account comes first (a1 on a1 gets the text about oneself, not the one about
    // admins), then the owner, then admins, and last the comparison of ranks. So c1 on o1 gets the
    // owner's text and not the peer text.
    const Case cases[] = {
        {"s1", "nobody", 404, "Không tìm thấy nhân viên"},
        {"s1", "s1", 403, "Không thể xoá tài khoản của chính mình"},
        {"a1", "a1", 403, "Không thể xoá tài khoản của chính mình"},
        {"o1", "o1", 403, "Không thể xoá tài khoản của chính mình"},
        {"a1", "o1", 403, "Không thể xoá tài khoản chủ doanh nghiệp"},
        {"c1", "o1", 403, "Không thể xoá tài khoản chủ doanh nghiệp"},
        {"a1", "a2", 403, "Chỉ chủ doanh nghiệp mới được xoá tài khoản Admin"},
        {"c1", "a2", 403, "Chỉ chủ doanh nghiệp mới được xoá tài khoản Admin"},
        {"k1", "c1", 403, peer},
        {"s1", "c1", 403, peer},
        {"d1", "c1", 403, peer},
        {"c1", "c2", 403, peer},
        {"s1", "s2", 403, peer},
    };
    for (const auto& c : cases) {
        auto r = s.as(c.caller, "DELETE", std::string("/api/employees/") + c.target);
        EXPECT_EQ(r.status, c.status) << c.caller << " " << c.target;
        EXPECT_EQ(r.body, error_body(c.text)) << c.caller << " " << c.target;
    }
    // Nine accounts were added above and nine are still active, so no refused request deleted or
    // deactivated its target.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM local_users WHERE is_active"), 9);
    // Below the caller's rank the account goes.
    auto r = s.as("c1", "DELETE", "/api/employees/s2");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, deleted_body("s2"));
    // The same target was out of reach for s2's role, a peer, but a kho_truong stands above sales.
    r = s.as("k1", "DELETE", "/api/employees/s1");
    EXPECT_EQ(r.status, 200) << r.body;
}

// Three kinds of account go for good here: an active one with a session and dependent rows, an
// inactive one, and an admin, whom the owner may delete.
TEST(EmployeeDelete, AnAccountNothingReferToGoesForGood) {
    Staff s("emp_delete_for_good");
    s.add("o1", "owner");
    s.add("a2", "admin");
    s.add("e1", "sales");
    // The last argument makes the account inactive. That state alone must not stop a final
    // deletion.
    s.add("e2", "sales", std::nullopt, std::nullopt, false);
    s.add_session("e1");
    auto c = s.api.pool->acquire();
    // Tiers go with the account; the audit trail keeps the id of who acted.
    c.exec("INSERT INTO kpi_tiers (id, employee_id, valid_from, revenue_from, pct, created_at) VALUES ('k', 'e1', 0, "
           "0, 1, 0)");
    // audit_logs.user_id has one of the searched column names, yet is_skipped_table() leaves the
    // table out, so this row does not hold the account back.
    c.exec(
        "INSERT INTO audit_logs (id, at, user_id, action, method, path) VALUES ('l', 0, 'e1', 'x', 'POST', '/api/x')");
    // The customers table is searched as well, but a NULL in sales_employee_id matches no id, so
    // its count is 0 and it forms no link.
    add_customer(s, "cu", std::nullopt);

    for (const char* id : {"e1", "e2", "a2"}) {
        auto r = s.as("o1", "DELETE", std::string("/api/employees/") + id);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, deleted_body(id));
    }
    // Only o1 is left of the four accounts.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM local_users"), 1);
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id <> 'o1'"), 0);  // the owner's own remain
    // The tier disappeared through its cascading foreign key. Because of that cascade,
    // find_employee_links() does not treat kpi_tiers.employee_id as blocking, although the column
    // name is on its list.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM kpi_tiers"), 0);
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM audit_logs WHERE user_id = 'e1'"), 1);
}

// A single row naming the employee is enough to turn the deletion into a deactivation, which
// answers 200 as well. The flags deactivated and deleted tell the two outcomes apart.
TEST(EmployeeDelete, ACustomerInTheirChargeKeepsTheAccountInactive) {
    Staff s("emp_delete_customer");
    s.add("a1", "admin");
    s.add("e1", "sales");
    s.add_session("e1");
    add_customer(s, "cu", "e1");
    auto r = s.as("a1", "DELETE", "/api/employees/e1");
    ASSERT_EQ(r.status, 200) << r.body;
    // The expected text is compared with raw JSON, where a quote is written as a backslash and a
    // quote. Each \\\" in this literal yields those two characters.
    const std::string message = "Nhân viên đã có chứng từ (1 khách hàng) nên chỉ ngừng hoạt động (ẩn), không xoá hẳn "
                                "được. Có thể bật lại ở bộ lọc "
                                "\\\"Ngừng hoạt động\\\".";
    // refs stays empty although one customer is linked: the customer shows up in link_details and
    // links_summary, not in the list of named documents. refs and refs_more are expected both
    // inside data and at the top level.
    EXPECT_EQ(r.body, R"({"data":{"deactivated":true,"deleted":false,"id":"e1","link_details":[{"columns":)"
                      R"(["sales_employee_id"],"count":1,"label":"khách hàng","table":"customers"}],)"
                      R"("links":["customers.sales_employee_id"],"links_summary":"1 khách hàng","message":")" +
                          message + R"(","refs":[],"refs_more":0},"message":")" + message +
                          R"(","refs":[],"refs_more":0})");
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM local_users WHERE id = 'e1' AND NOT is_active"), 1);
    // The session added above must be gone, so deactivation signs the employee out at once.
    EXPECT_EQ(s.sessions("e1"), 0);
}

// Five orders, four of them tied to e1 with the dates 10, 40, 30 and 20. The newest three are so2,
// so3 and so4 in that order, which leaves so1 as the one in refs_more. so5 has the latest date of
// the five but does not name e1, so it must neither be counted nor listed.
TEST(EmployeeDelete, SaleOrdersAreCountedOnceAndTheNewestNamed) {
    Staff s("emp_delete_orders");
    s.add("a1", "admin");
    s.add("e1", "sales");
    add_customer(s, "cu", std::nullopt);
    auto c = s.api.pool->acquire();
    c.exec("INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('wh', 'K1', 'Kho', 0, 0)");
    // The first order names the employee twice; it still counts as one row.
    c.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, employee_id, created_by,"
           " created_at, updated_at) VALUES"
           " ('so1', 'BH1', 10, 'cu', 'wh', 'e1', 'e1', 0, 0), ('so2', 'BH2', 40, 'cu', 'wh', 'e1', NULL, 0, 0),"
           " ('so3', 'BH3', 30, 'cu', 'wh', 'e1', NULL, 0, 0), ('so4', 'BH4', 20, 'cu', 'wh', 'e1', NULL, 0, 0),"
           " ('so5', 'BH5', 50, 'cu', 'wh', NULL, 'a1', 0, 0)");

    // The session is added anew in each round, so the second round proves again that sessions are
    // ended and that the answer is the same for an account already inactive.
    for (int round = 0; round < 2; ++round) {  // an inactive account is deactivated again
        s.add_session("e1");
        auto r = s.as("a1", "DELETE", "/api/employees/e1");
        ASSERT_EQ(r.status, 200) << r.body;
        auto v = parse(r);
        const auto& data = v.at("data");
        EXPECT_EQ(data.at("links_summary").as_string(), "4 đơn bán");
        // links names the columns that were searched in a linked table, not those that matched:
        // updated_by and warehouse_confirmed_by are expected although no order here fills them.
        // They are sorted because the catalogue queries promise no order.
        std::vector<std::string> links;
        for (const auto& l : data.at("links").as_array()) links.emplace_back(l.as_string());
        std::sort(links.begin(), links.end());
        // Every user column of the table, each once, though employee_id is both
        // a declared foreign key and a user-reference name.
        EXPECT_EQ(links, (std::vector<std::string>{"sale_orders.created_by", "sale_orders.employee_id",
                                                   "sale_orders.updated_by", "sale_orders.warehouse_confirmed_by"}));
        EXPECT_EQ(data.at("link_details").as_array().size(), 1u);
        // so1 matches through employee_id and created_by, but the columns are joined with OR in
        // one count, so the result is 4 and not 5.
        EXPECT_EQ(data.at("link_details").at(0).at("count").as_int64(), 4);
        EXPECT_EQ(v.at("refs").as_array().size(), 3u);
        EXPECT_NE(r.body.find(R"("refs":[{"doc_type":"sale","id":"so2","no":"BH2"},{"doc_type":"sale","id":"so3",)"
                              R"("no":"BH3"},{"doc_type":"sale","id":"so4","no":"BH4"}],"refs_more":1})"),
                  std::string::npos)
            << r.body;
        EXPECT_EQ(s.sessions("e1"), 0);
    }
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM local_users WHERE id = 'e1' AND NOT is_active"), 1);
}

// shop_notes.noted_by is found as a declared foreign key, but at the time of the search the table
// is empty and its count is 0. The row appears only when the trigger runs inside the DELETE, so
// the route has already chosen to delete when the database refuses.
TEST(EmployeeDelete, AReferenceWrittenMeanwhileTurnsTheDeletionIntoDeactivation) {
    Staff s("emp_delete_race");
    s.add("a1", "admin");
    s.add("e1", "sales");
    // Stands in for a document saved between the search for links and the
    // DELETE: the database refuses with 23503, the account is kept inactive.
    s.api.pool->acquire().exec_script(
        "CREATE TABLE shop_notes (id TEXT PRIMARY KEY, noted_by TEXT REFERENCES local_users(id));"
        "CREATE FUNCTION note_on_delete() RETURNS trigger LANGUAGE plpgsql AS"
        " $$ BEGIN INSERT INTO shop_notes VALUES ('n1', OLD.id); RETURN OLD; END $$;"
        "CREATE TRIGGER note_on_delete BEFORE DELETE ON local_users FOR EACH ROW EXECUTE FUNCTION note_on_delete();");
    auto r = s.as("a1", "DELETE", "/api/employees/e1");
    ASSERT_EQ(r.status, 200) << r.body;
    // No link was counted, so the summary is empty and deactivation_message() leaves out the
    // brackets.
    const std::string message =
        "Nhân viên đã có chứng từ nên chỉ ngừng hoạt động (ẩn), không xoá hẳn được. Có thể bật lại ở bộ lọc "
        "\\\"Ngừng hoạt động\\\".";
    EXPECT_EQ(r.body, R"({"data":{"deactivated":true,"deleted":false,"id":"e1","link_details":[],"links":[],)"
                      R"("links_summary":"","message":")" +
                          message + R"(","refs":[],"refs_more":0},"message":")" + message +
                          R"(","refs":[],"refs_more":0})");
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM local_users WHERE id = 'e1' AND NOT is_active"), 1);
    // The insert made by the trigger belongs to the refused DELETE and is undone with it, so no
    // note remains.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM shop_notes"), 0);
}

}  // namespace
}  // namespace mervane::handlers::employees_api
