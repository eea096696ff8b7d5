/*
 * Holds the SQL behind the customer and supplier routes and runs it on the caller's session. A
 * PartnerSql, built once per kind, carries the table names, alias and ready-made texts; the query
 * functions splice these into statements and bind the values as numbered parameters. The lock
 * functions hold a row only until the caller's transaction ends, so a lock, the count that depends
 * on it and the write belong in one transaction, in that order. The list reads work likewise:
 * snapshot first, then the page, then the debts of the ids on it.
 */
#include "masters/partners/queries.hpp"

#include <fmt/format.h>

#include "engines/debt/debt_sql.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/params.hpp"
#include "platform/db/session.hpp"

namespace mervane::partners::queries {

namespace {

// $12 fills both opening_balance and opening_remaining, and $15 both timestamps, so 16 bound
// values and the literal TRUE fill 19 columns. An opening balance of 500 starts with 500
// unsettled. insert_partner must bind in exactly this order.
constexpr db::NamedStatement kPartnersInsertCustomer{
    "partners.insert_customer",
    "INSERT INTO customers (id, code, name, address, phone, email, tax_code, customer_group_id,"
    " sales_employee_id, credit_limit, credit_days, opening_balance, opening_remaining, no_credit, note,"
    " is_active, created_at, updated_at, opening_balance_date)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $12, $13, $14, TRUE, $15, $15, $16)"};
// Without the employee and no_credit, the numbers shift from the customers' statement: the opening
// balance is $11 here, the note $12, the time $13 and the date $14.
constexpr db::NamedStatement kPartnersInsertSupplier{
    "partners.insert_supplier",
    "INSERT INTO suppliers (id, code, name, address, phone, email, tax_code, supplier_group_id,"
    " credit_limit, credit_days, opening_balance, opening_remaining, note, is_active, created_at,"
    " updated_at, opening_balance_date)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $11, $12, TRUE, $13, $13, $14)"};
// PostgreSQL accepts an isolation level only before the transaction's first query. REPEATABLE READ
// makes the later reads share one snapshot, and READ ONLY makes it refuse writes and FOR UPDATE
// locks in that transaction.
constexpr db::NamedStatement kPartnersListSnapshot{"partners.list_snapshot",
                                                   "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"};

// Each pair is the name a request sorts by and the SQL column it stands for. cg and u exist only
// through the joins of the customer SELECTs, so these columns cannot order a query on the bare
// table.
constexpr PartnerSortKey kCustomerSort[] = {{"code", "c.code"},
                                            {"name", "c.name"},
                                            {"customer_group_name", "cg.name"},
                                            {"sales_employee_name", "u.full_name"},
                                            {"phone", "c.phone"},
                                            {"credit_limit", "c.credit_limit"},
                                            {"is_active", "c.is_active"}};
constexpr PartnerSortKey kSupplierSort[] = {{"code", "s.code"},
                                            {"name", "s.name"},
                                            {"phone", "s.phone"},
                                            {"credit_limit", "s.credit_limit"},
                                            {"is_active", "s.is_active"}};

}  // namespace

// The documents that freeze a partner's opening debt. Besides its own
// documents, a voucher of the other side tagged to its debt: a payment tagged
// #TANGNO/#GIAMNO to a customer (or such a receipt to a supplier), as older
// releases wrote them, moves that opening debt, and a new opening balance
// would overwrite what it moved. A netting's partner (entity_id) is its
// customer; its supplier is named on its supplier side, and its piece on the
// supplier's opening debt freezes that debt as much as a payment does.
std::string_view customer_opening_freeze_sql() {
    // Each COUNT gives 0 rather than NULL when nothing matches, so the sum is always a number: two
    // sale orders and one tagged payment give 3. A netting that matches both sides of its OR
    // counts once. ILIKE finds the tags in either letter case, and a NULL description matches
    // neither.
    return "SELECT (SELECT COUNT(*) FROM sale_orders WHERE customer_id = $1)"
           " + (SELECT COUNT(*) FROM receipts WHERE entity_id = $1)"
           " + (SELECT COUNT(*) FROM deposits WHERE entity_id = $1)"
           " + (SELECT COUNT(*) FROM debt_nettings WHERE entity_id = $1 OR customer_id = $1)"
           " + (SELECT COUNT(*) FROM sale_returns WHERE customer_id = $1)"
           " + (SELECT COUNT(*) FROM payments WHERE entity_id = $1 AND payment_type = 'customer'"
           " AND (description ILIKE '%#TANGNO%' OR description ILIKE '%#GIAMNO%'))";
}

std::string_view supplier_opening_freeze_sql() {
    // The mirror of the customers' count: here every payment to the supplier counts, whatever its
    // type or text, while a receipt counts only when it is of type 'supplier' and carries one of
    // the tags.
    return "SELECT (SELECT COUNT(*) FROM purchase_orders WHERE supplier_id = $1)"
           " + (SELECT COUNT(*) FROM payments WHERE entity_id = $1)"
           " + (SELECT COUNT(*) FROM purchase_returns WHERE supplier_id = $1)"
           " + (SELECT COUNT(*) FROM debt_nettings WHERE entity_id = $1 OR supplier_id = $1)"
           " + (SELECT COUNT(*) FROM receipts WHERE entity_id = $1 AND receipt_type = 'supplier'"
           " AND (description ILIKE '%#TANGNO%' OR description ILIKE '%#GIAMNO%'))";
}

// The string_view and span members point at literals and constexpr arrays that last as long as the
// program. Pointing one at a locally built string would leave it dangling once this returns, which
// is why the composed texts are std::string members.
PartnerSql customer_sql() {
    PartnerSql k;
    k.customer = true;
    k.table = "customers";
    k.alias = "c";
    k.group_table = "customer_groups";
    k.group_column = "customer_group_id";
    k.sort_keys = kCustomerSort;
    k.default_order = "ORDER BY c.code";
    // Ends in a comma, and the FROM text begins with AS current_debt, so exactly one SQL
    // expression has to go between the two. Both SELECTs are made this way and keep the same
    // columns in the same order.
    const std::string columns =
        "SELECT c.id, c.code, c.name, c.address, c.phone, c.email, c.tax_code, c.customer_group_id, "
        "c.sales_employee_id,"
        " c.credit_limit, c.credit_days, c.opening_balance, c.opening_remaining, c.opening_balance_date, c.no_credit,"
        " c.note, c.created_at, c.is_active, c.updated_at, cg.name as customer_group_name,"
        " u.full_name as sales_employee_name, u.code as sales_employee_code, ";
    // LEFT JOIN keeps customers with no group or no employee. An inner join would drop them from
    // the page while list_page's count, which reads the table alone, still included them.
    const std::string from =
        " AS current_debt FROM customers c LEFT JOIN customer_groups cg ON c.customer_group_id = cg.id"
        " LEFT JOIN local_users u ON c.sales_employee_id = u.id";
    k.base_select = columns + debt::customer_debt_sql(debt::DebtDateBound::none()) + from;
    // The NULL is cast so that current_debt keeps its place and a numeric type, while the list is
    // spared the debt expression for each row.
    k.list_select = columns + "NULL::float8" + from;
    // One date bound is passed in, so the one debt expression is debts[0]. Its joins take the same
    // $1 array as the WHERE below, which limits the debt work to the ids of the page.
    const auto page_debts = debt::customer_debt_set_sql({debt::DebtDateBound::none()}, "$1::text[]");
    // There is no ORDER BY, and an id not in the table gives no row, so match the debts to
    // partners by id and not by position.
    k.page_debt_query = "SELECT c.id, " + page_debts.debts[0] + " AS current_debt FROM customers c" + page_debts.joins +
                        " WHERE c.id = ANY($1::text[])";
    k.debt_query = debt::customer_debt_query();
    k.freeze_count_sql = customer_opening_freeze_sql();
    // Payments naming the customer (refunds paid to it) hold its id without a
    // foreign key: counted here, or the delete would orphan them.
    k.use_count_sql = "SELECT (SELECT COUNT(*) FROM sale_orders WHERE customer_id = $1)"
                      " + (SELECT COUNT(*) FROM receipts WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM payments WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM deposits WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM debt_nettings WHERE entity_id = $1 OR customer_id = $1)"
                      " + (SELECT COUNT(*) FROM sale_returns WHERE customer_id = $1)"
                      " + (SELECT COUNT(*) FROM price_history WHERE customer_id = $1)"
                      " + (SELECT COUNT(*) FROM quotations WHERE customer_id = $1)";
    return k;
}

// Built like customer_sql, but rows of the two kinds differ in shape: credit_limit is column 9,
// counted from 0, for a customer and column 8 for a supplier, which has no sales_employee_id
// before it. Code shared by both kinds cannot read such columns by one fixed position.
PartnerSql supplier_sql() {
    PartnerSql k;
    k.customer = false;
    k.table = "suppliers";
    k.alias = "s";
    k.group_table = "supplier_groups";
    k.group_column = "supplier_group_id";
    k.sort_keys = kSupplierSort;
    k.default_order = "ORDER BY s.code";
    const std::string columns =
        "SELECT s.id, s.code, s.name, s.address, s.phone, s.email, s.tax_code, s.supplier_group_id, s.credit_limit,"
        " s.credit_days, s.opening_balance, s.opening_remaining, s.opening_balance_date, s.note, s.created_at,"
        " s.is_active, s.updated_at, sg.name as supplier_group_name, ";
    const std::string from =
        " AS current_debt FROM suppliers s LEFT JOIN supplier_groups sg ON s.supplier_group_id = sg.id";
    // As for customers, the base text computes the debt within the SELECT, and the list text puts
    // a typed NULL in its place.
    k.base_select = columns + debt::supplier_debt_sql(debt::DebtDateBound::none()) + from;
    k.list_select = columns + "NULL::float8" + from;
    const auto page_debts = debt::supplier_debt_set_sql({debt::DebtDateBound::none()}, "$1::text[]");
    k.page_debt_query = "SELECT s.id, " + page_debts.debts[0] + " AS current_debt FROM suppliers s" + page_debts.joins +
                        " WHERE s.id = ANY($1::text[])";
    k.debt_query = debt::supplier_debt_query();
    k.freeze_count_sql = supplier_opening_freeze_sql();
    // Receipts naming the supplier (refunds it paid back) likewise.
    k.use_count_sql = "SELECT (SELECT COUNT(*) FROM purchase_orders WHERE supplier_id = $1)"
                      " + (SELECT COUNT(*) FROM payments WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM receipts WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM deposits WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM purchase_returns WHERE supplier_id = $1)"
                      " + (SELECT COUNT(*) FROM debt_nettings WHERE entity_id = $1 OR supplier_id = $1)"
                      " + (SELECT COUNT(*) FROM price_history WHERE supplier_id = $1)";
    return k;
}

// The id is qualified by the alias because the joined group and employee tables have an id column
// too, and a bare one would be ambiguous. No lock is taken, so the row may change before a later
// write.
std::optional<db::Row> find_partner(db::Session& s, const PartnerSql& sql, std::string_view id) {
    return s.query_opt(db::NamedStatement::shaped("partners.find_partner",
                                                  sql.base_select + " WHERE " + std::string(sql.alias) + ".id = $1"),
                       id);
}

// Call it before list_page and page_debts in the same transaction. Otherwise a write committed
// between those reads could leave the total, the page and the debts in disagreement.
void list_snapshot(db::Session& tx) { tx.exec(kPartnersListSnapshot); }

// Builds one WHERE text and one parameter list, used first for the count and then for the page, so
// the total and the rows answer the same filters.
PartnerListPage list_page(db::Session& tx, const PartnerSql& sql, const core::MasterListQuery& q,
                          const std::optional<std::string>& own_employee_id, const core::Paging& paging) {
    const std::string a(sql.alias);
    // Each typed word may be found in the code, the name or the phone, and a
    // phone also by its digits alone ("0903112233" finds "0903 112 233").
    // (The text of the partners' word index.)
    const core::SearchPlace places[] = {{{a + ".code || ' ' || " + a + ".name || ' ' || COALESCE(" + a +
                                          ".phone, '') || ' ' || " + core::phone_digits_sql(a + ".phone")}}};
    // The search values go into the list first because the search text numbers its parameters from
    // $1. Adding anything ahead of them would shift each later value onto the wrong placeholder.
    const core::TextSearch search(q.search, core::SearchMode::every_word, places);
    db::ParamList params;
    for (const auto& v : search.values()) params.add(v);
    std::string where = search.sql(1) + core::active_filter_sql(q.all, q.is_active, a + ".is_active");
    // The value is added before the size is read, so the size is its own number: after two search
    // values the first condition gets $3 and the next $4. The column is spliced in as SQL text, so
    // it must come from the code and not from the request.
    auto condition = [&](const std::string& column, const std::string& value) {
        params.add(value);
        where += " AND " + column + " = $" + std::to_string(params.size());
    };
    // The alias c is fixed here, so own_employee_id may be given for customers only; the supplier
    // statements have no c and the database would reject them.
    if (own_employee_id) condition("c.sales_employee_id", *own_employee_id);
    // A blank group id means no group filter, not partners without a group.
    if (q.group_id && !core::is_blank(*q.group_id)) condition(a + "." + std::string(sql.group_column), *q.group_id);

    // The list's statements are named as every list's ("customers.list.count"):
    // their texts vary with the filters.
    const std::string count_name = std::string(sql.table) + ".list.count";
    const std::string page_name = std::string(sql.table) + ".list.page";
    // The count reads the partner table without joins, so the WHERE text may use only that table's
    // columns. A condition on the group's or the employee's name would break this statement.
    const std::string count_sql = "SELECT COUNT(*) FROM " + std::string(sql.table) + " " + a + " WHERE " + where;

    const auto total = tx.run(db::NamedStatement::shaped(count_name, count_sql), params)[0].get<std::int64_t>(0);
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, sql.sort_keys, sql.default_order);
    // The limit and offset go into a copy, so params keeps its size for the numbering below: with
    // four filter values the limit is $5 and the offset $6.
    db::ParamList page_params = params;
    page_params.add(paging.limit);
    page_params.add(paging.offset);
    const std::string page_sql = sql.list_select + " WHERE " + where + " " + order + " LIMIT $" +
                                 std::to_string(params.size() + 1) + " OFFSET $" + std::to_string(params.size() + 2);
    // A page past the end comes back with no rows but still with the full total.
    return {total, tx.run(db::NamedStatement::shaped(page_name, page_sql), page_params)};
}

// The debts' read is one text per kind, named as every list's.
db::Result page_debts(db::Session& tx, const PartnerSql& sql, const std::vector<std::string>& ids) {
    // The table name in the statement's name keeps the two kinds apart, so each name stands for
    // one fixed text. Run it in list_page's transaction to read from the same snapshot.
    const std::string debts_name = std::string(sql.table) + ".list.debts";
    return tx.query(db::NamedStatement{debts_name, sql.page_debt_query}, ids);
}

// The values are matched to the placeholders by position alone, so a change to either INSERT must
// be made here too. For a supplier, the row's sales_employee_id and no_credit are ignored.
void insert_partner(db::Session& s, const PartnerSql& sql, const NewPartner& row) {
    if (sql.customer)
        s.exec(kPartnersInsertCustomer, row.id, row.code, row.name, row.address, row.phone, row.email, row.tax_code,
               row.group_id, row.sales_employee_id, row.credit_limit, row.credit_days, row.opening_balance,
               row.no_credit, row.note, row.now, row.opening_balance_date);
    else
        s.exec(kPartnersInsertSupplier, row.id, row.code, row.name, row.address, row.phone, row.email, row.tax_code,
               row.group_id, row.credit_limit, row.credit_days, row.opening_balance, row.note, row.now,
               row.opening_balance_date);
}

// A second transaction locking the same row waits here, so the figures stay as read until this one
// writes them. The table is read without the base SELECT's joins, as PostgreSQL refuses FOR UPDATE
// on the optional side of an outer join.
std::optional<db::Row> lock_partner_opening(db::Session& s, const PartnerSql& sql, const std::string& id) {
    return s.query_opt(
        db::NamedStatement::shaped("partners.lock_partner_opening",
                                   "SELECT opening_balance, opening_remaining, opening_balance_date, is_active FROM " +
                                       std::string(sql.table) + " WHERE id = $1 FOR UPDATE"),
        id);
}

// The sum yields one row even for an unknown id, so query_one fits. A result of 0 therefore does
// not show that the partner exists.
std::int64_t count_freezing_documents(db::Session& s, const PartnerSql& sql, const std::string& id) {
    return s.query_one(db::NamedStatement::shaped("partners.freeze_count", sql.freeze_count_sql), id)
        .get<std::int64_t>(0);
}

// A NULL parameter under COALESCE keeps the stored value, so those columns cannot be cleared to
// NULL here. The group, the employee and the opening date can be, and each takes a flag beside its
// value to tell "not given" from "given as none".
void update_partner(db::Session& s, const PartnerSql& sql, const std::string& id, const PartnerUpdate& u) {
    const auto& in = u.in;
    const std::string g(sql.group_column);
    db::ParamList p(in.name, in.address, in.phone, in.email, in.tax_code);  // $1..$5
    // With the flag false, a stored 'G1' stays and a stored '  ' becomes NULL; with it true, $7 is
    // written even when it is NULL. The flag comes from the body but the value from u, so the
    // caller must have turned a blank group into no value there.
    p.add(in.group_id.has_value());                                         // $6
    p.add(u.group_id);                                                      // $7
    p.add(in.credit_limit);                                                 // $8
    p.add(in.credit_days);                                                  // $9
    // The opening balance and its unsettled part are kept or replaced independently. Passing only
    // one leaves the other as stored, so the caller has to work out both.
    p.add(u.opening);                                                       // $10
    p.add(u.remaining);                                                     // $11
    p.add(in.note);                                                         // $12
    p.add(in.is_active);                                                    // $13
    p.add(u.code);                                                          // $14
    p.add(u.now);                                                           // $15
    p.add(u.date_given);                                                    // $16
    p.add(u.date);                                                          // $17
    // The id closes the part common to both kinds. The customers' own values follow as $19 to $21,
    // so the numbers above hold for suppliers too and no supplier value is bound without a
    // placeholder.
    p.add(id);                                                              // $18
    // The right-hand sides read the row as it was before the update. The last 0 in the credit
    // columns turns a stored NULL into 0 when the body gives no figure either.
    std::string text =
        "UPDATE " + std::string(sql.table) +
        " SET name = COALESCE($1, name), address = COALESCE($2, address), phone = COALESCE($3, phone),"
        " email = COALESCE($4, email), tax_code = COALESCE($5, tax_code), " +
        g + " = CASE WHEN $6 THEN $7 WHEN BTRIM(" + g + ") = '' THEN NULL ELSE " + g + " END," +
        " credit_limit = COALESCE($8, credit_limit, 0), credit_days = COALESCE($9, credit_days, 0),"
        " opening_balance = COALESCE($10, opening_balance), opening_remaining = COALESCE($11, opening_remaining),"
        " note = COALESCE($12, note), is_active = COALESCE($13, is_active), code = COALESCE($14, code),"
        " updated_at = $15, opening_balance_date = CASE WHEN $16 THEN $17 ELSE opening_balance_date END";
    if (sql.customer) {
        p.add(in.sales_employee_id.has_value());  // $19
        p.add(u.sales_employee_id);               // $20
        p.add(in.no_credit);                      // $21
        text += ", sales_employee_id = CASE WHEN $19 THEN $20 WHEN BTRIM(sales_employee_id) = '' THEN NULL"
                " ELSE sales_employee_id END,"
                " no_credit = COALESCE($21, no_credit)";
    }
    // The WHERE is added last because the customers' columns still extend the SET list above.
    text += " WHERE id = $18";
    // The number of rows changed is not returned, so an unknown id passes silently. Lock the row
    // first to learn whether it exists.
    s.run(db::NamedStatement::shaped("partners.update_partner", text), p);
}

// Selects only the id, since the answer is whether the row exists. Take this lock before
// count_partner_uses and the delete, so that no other transaction can change or remove the row in
// between.
bool lock_partner(db::Session& s, const PartnerSql& sql, const std::string& id) {
    return s
        .query_opt(db::NamedStatement::shaped("partners.lock_partner",
                                              "SELECT id FROM " + std::string(sql.table) + " WHERE id = $1 FOR UPDATE"),
                   id)
        .has_value();
}

// Counts more widely than the freezing documents: a customer with one untagged payment and one
// quotation gives 2 here and 0 in count_freezing_documents.
std::int64_t count_partner_uses(db::Session& s, const PartnerSql& sql, const std::string& id) {
    return s.query_one(db::NamedStatement::shaped("partners.use_count", sql.use_count_sql), id).get<std::int64_t>(0);
}

// The present state is not tested: a partner already inactive still returns 1 and gets a new
// updated_at. 0 means there is no such id.
std::int64_t deactivate_partner(db::Session& s, const PartnerSql& sql, const std::string& id, std::int64_t now) {
    return s.exec(db::NamedStatement::shaped("partners.deactivate_partner",
                                             "UPDATE " + std::string(sql.table) +
                                                 " SET is_active = FALSE, updated_at = $2 WHERE id = $1"),
                  id, now);
}

// Checks no uses itself. Payments and receipts can name a partner without a foreign key, so the
// database would not stop a delete that orphans them; call count_partner_uses first.
std::int64_t delete_partner(db::Session& s, const PartnerSql& sql, const std::string& id) {
    return s.exec(db::NamedStatement::shaped("partners.delete_partner",
                                             "DELETE FROM " + std::string(sql.table) + " WHERE id = $1"),
                  id);
}

// Both tables take the alias c here, unlike the other statements, so one text serves both kinds.
// The tax code is compared exactly, so a stray space prevents a match, and ten rows may mean that
// there are more.
db::Result same_tax_code(db::Session& s, const PartnerSql& sql, const std::string& tax_code,
                         const std::string& exclude_id, const std::optional<std::string>& own_employee_id) {
    db::ParamList params(tax_code, exclude_id);
    std::string own;
    // The tax code and the excluded id are $1 and $2, so the employee is $3, the number formatted
    // into the scope condition. That condition is the one for customer records, so leave
    // own_employee_id empty for suppliers.
    if (own_employee_id) {
        params.add(*own_employee_id);
        own = " AND " +
              fmt::format(fmt::runtime(permissions::sales_scope_condition(permissions::SalesRecord::customer)), 3);
    }
    return s.run(db::NamedStatement::shaped("partners.same_tax_code", "SELECT c.id, c.code, c.name FROM " +
                                                                          std::string(sql.table) +
                                                                          " c WHERE c.tax_code = $1 AND c.id <> $2" +
                                                                          own + " ORDER BY c.created_at LIMIT 10"),
                 params);
}

db::Result list_groups(db::Session& s, const PartnerSql& sql) {
    return s.query(db::NamedStatement::shaped("partners.list_groups", "SELECT id, code, name, created_at FROM " +
                                                                          std::string(sql.group_table) +
                                                                          " ORDER BY code, name"));
}

void insert_group(db::Session& s, const PartnerSql& sql, const std::string& id, const std::string& code,
                  const std::string& name, std::int64_t now) {
    s.exec(db::NamedStatement::shaped("partners.insert_group",
                                      "INSERT INTO " + std::string(sql.group_table) +
                                          " (id, code, name, created_at) VALUES ($1, $2, $3, $4)"),
           id, code, name, now);
}

// The name is $1 and the id $2, the reverse of the function's own parameters; swapping them would
// still compile, as both are strings. The group's code is left as it was.
std::int64_t rename_group(db::Session& s, const PartnerSql& sql, const std::string& id, const std::string& name) {
    return s.exec(db::NamedStatement::shaped("partners.rename_group",
                                             "UPDATE " + std::string(sql.group_table) + " SET name = $1 WHERE id = $2"),
                  name, id);
}

// Both columns are overwritten with no COALESCE, so to keep one the caller must pass its present
// value.
std::int64_t update_group(db::Session& s, const PartnerSql& sql, const std::string& id, const std::string& name,
                          const std::string& code) {
    return s.exec(db::NamedStatement::shaped("partners.update_group", "UPDATE " + std::string(sql.group_table) +
                                                                          " SET name = $1, code = $2 WHERE id = $3"),
                  name, code, id);
}

// Call it before count_group_members and delete_group in the same transaction, so the group cannot
// be renamed or removed by another one meanwhile.
bool lock_group(db::Session& s, const PartnerSql& sql, const std::string& id) {
    return s
        .query_opt(db::NamedStatement::shaped("partners.lock_group", "SELECT id FROM " + std::string(sql.group_table) +
                                                                         " WHERE id = $1 FOR UPDATE"),
                   id)
        .has_value();
}

// Inactive partners count too, as they still hold the group's id.
std::int64_t count_group_members(db::Session& s, const PartnerSql& sql, const std::string& id) {
    return s
        .query_one(db::NamedStatement::shaped("partners.group_member_count",
                                              "SELECT COUNT(*) FROM " + std::string(sql.table) + " WHERE " +
                                                  std::string(sql.group_column) + " = $1"),
                   id)
        .get<std::int64_t>(0);
}

// Does not look for members itself; the caller decides from count_group_members. 0 means the group
// was not there.
std::int64_t delete_group(db::Session& s, const PartnerSql& sql, const std::string& id) {
    return s.exec(db::NamedStatement::shaped("partners.delete_group",
                                             "DELETE FROM " + std::string(sql.group_table) + " WHERE id = $1"),
                  id);
}

}  // namespace mervane::partners::queries
