/*
 * Writes customer or supplier rows from a spreadsheet to the database inside one transaction. The
 * entry function at the end picks a fixed table description, locks two code generators, loads the
 * lookups, then sends the rows in file order through a run object that refers to its locals. A
 * row's cells are parsed first and their faults gathered as errors; only a row without errors goes
 * on to be skipped, updated or created. Errors refuse one row, while a salesperson reaching
 * outside their own customers throws and ends the run before finish_import_run.
 */
#include "ops/imports/partner_import.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "masters/partners/opening_balance_date.hpp"
#include "masters/partners/queries.hpp"
#include "masters/codes/typed_codes.hpp"
#include "ops/imports/import_codes.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/hidden_code_points.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_case.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::imports {
namespace {

// The order by id decides which user wins a shared name in partner_import_employees: the later row
// overwrites, so the highest id keeps the key.
constexpr db::NamedStatement kImportsEmployees{"imports.employees",
                                               "SELECT id, code, username, full_name FROM local_users ORDER BY id"};
// A NULL parameter keeps the stored value, so a blank cell cannot clear a column. The name has no
// COALESCE because a row without one is refused earlier. $13 sets the opening balance and the
// remaining part together; it must be NULL unless the balance really changes, or the remaining
// debt would be reset.
constexpr db::NamedStatement kImportsUpdateCustomer{
    "imports.update_customer",
    "UPDATE customers SET name = $1, address = COALESCE($2, address), phone = COALESCE($3, phone),"
    " email = COALESCE($4, email), tax_code = COALESCE($5, tax_code),"
    " customer_group_id = COALESCE($6, customer_group_id),"
    " sales_employee_id = COALESCE($7, sales_employee_id),"
    " credit_limit = COALESCE($8, credit_limit), credit_days = COALESCE($9, credit_days),"
    " no_credit = COALESCE($10, no_credit), note = COALESCE($11, note),"
    " opening_balance_date = COALESCE($12, opening_balance_date),"
    " opening_balance = COALESCE($13, opening_balance),"
    " opening_remaining = COALESCE($13, opening_remaining), updated_at = $14 WHERE id = $15"};
// Suppliers have no salesperson and no credit ban, so the numbers shift against the customer
// statement: the credit limit is $7 here and $8 there. The arguments in update_partner follow this
// order.
constexpr db::NamedStatement kImportsUpdateSupplier{
    "imports.update_supplier",
    "UPDATE suppliers SET name = $1, address = COALESCE($2, address), phone = COALESCE($3, phone),"
    " email = COALESCE($4, email), tax_code = COALESCE($5, tax_code),"
    " supplier_group_id = COALESCE($6, supplier_group_id),"
    " credit_limit = COALESCE($7, credit_limit), credit_days = COALESCE($8, credit_days),"
    " note = COALESCE($9, note), opening_balance_date = COALESCE($10, opening_balance_date),"
    " opening_balance = COALESCE($11, opening_balance),"
    " opening_remaining = COALESCE($11, opening_remaining), updated_at = $12 WHERE id = $13"};
// $12 fills both the opening balance and its remaining part, as nothing has been settled on a new
// partner, and $15 fills both timestamps. The date comes last, as $16, and may be NULL.
constexpr db::NamedStatement kImportsInsertCustomer{
    "imports.insert_customer",
    "INSERT INTO customers (id, code, name, address, phone, email, tax_code, customer_group_id,"
    " sales_employee_id, credit_limit, credit_days, opening_balance, opening_remaining, no_credit,"
    " note, is_active, created_at, updated_at, opening_balance_date)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $12, $13, $14, TRUE, $15, $15, $16)"};
// Two numbers serve twice here as well: $11 for the opening balance and its remainder, $13 for
// both timestamps.
constexpr db::NamedStatement kImportsInsertSupplier{
    "imports.insert_supplier",
    "INSERT INTO suppliers (id, code, name, address, phone, email, tax_code, supplier_group_id,"
    " credit_limit, credit_days, opening_balance, opening_remaining, note, is_active, created_at,"
    " updated_at, opening_balance_date)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $11, $12, TRUE, $13, $13, $14)"};
constexpr db::NamedStatement kImportsSalesEmployeeCustomers{"imports.sales_employee_customers",
                                                            "SELECT id FROM customers WHERE sales_employee_id = $1"};

// Everything in which the two partner imports differ. Table and column names
// are these fixed texts, never request text.
struct PartnerImportTable {
    std::string_view table;
    std::string_view group_column;
    codes::CodeSeries codes;
    codes::CodeSeries group_codes;
    std::string_view feature;
    // Chooses the customer or the supplier statements, and decides whether the salesperson and
    // credit ban cells are read at all.
    bool customers;
    // Documents that freeze the opening debt once any exists.
    std::string_view (*documents_sql)();
};

constexpr PartnerImportTable kCustomerImport{"customers",
                                             "customer_group_id",
                                             codes::kCustomerCodes,
                                             codes::kCustomerGroupCodes,
                                             "master.customers",
                                             true,
                                             &partners::queries::customer_opening_freeze_sql};
constexpr PartnerImportTable kSupplierImport{"suppliers",
                                             "supplier_group_id",
                                             codes::kSupplierCodes,
                                             codes::kSupplierGroupCodes,
                                             "master.suppliers",
                                             false,
                                             &partners::queries::supplier_opening_freeze_sql};

struct StoredPartner {
    std::string id;
    // A NULL balance is loaded as 0, so a cell holding 0 counts as unchanged against it.
    double opening_balance = 0;
};

// A phone typed into a number cell loses its leading zero in the sheet.
std::optional<std::string> partner_phone_text(const Cell& cell) {
    // A number cell 912345678 becomes "0912345678". The same nine digits in a text cell stay as
    // typed, and so does a number of any other length or with a sign or decimal point.
    auto text = cell_text(cell);
    if (text && cell && cell->is_number() && text->size() == 9 &&
        text->find_first_not_of("0123456789") == std::string::npos)
        return "0" + *text;
    return text;
}

// Cuts towards zero and clamps to the 32-bit range, because casting a double outside that range to
// an integer is undefined in C++. A cell of 1e12 gives 2147483647. A value such as 45.5 would give
// 45, but read_partner_row has already recorded an error for it, so that result is never stored.
std::int32_t partner_credit_days(double days) {
    const double whole = std::trunc(days);
    if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(whole);
}

// What the run reads once, before the rows.
struct PartnerImportLookups {
    // Filled only for a scoped run; otherwise it stays empty and is not consulted.
    std::unordered_set<std::string> own_customers;          // a limited salesperson's own customers
    // Holds the state before the first row and is not extended as rows create partners. A code
    // repeated within the file is caught through first_row_of_code instead.
    std::unordered_map<std::string, StoredPartner> stored;  // by lower-cased code
    std::unordered_map<std::string, FirstRow> first_row_of_code;
    std::unordered_map<std::string, std::string> employees;  // import_key of a name, code or username -> id
};

// One run: its transaction, its table and what every row reads or draws.
struct PartnerImportRun {
    // The reference members point at locals of import_partner_rows, or at its arguments, so a run
    // must not outlive that call.
    db::Tx& tx;
    const PartnerImportTable& t;
    DuplicateMode mode;
    const permissions::SalesScope& scope;
    bool scoped;  // a salesperson importing customers, in their own charge only
    bool create_missing_groups;
    std::int64_t now;
    PartnerImportLookups& known;
    ImportCodeSequence& codes;
    ImportGroupDictionary& groups;
};

// The partners stored now, by lower-cased code; gives their codes, which no
// drawn code may equal.
std::unordered_set<std::string> partner_import_stored(db::Tx& tx, const PartnerImportTable& t,
                                                      std::unordered_map<std::string, StoredPartner>& stored) {
    std::unordered_set<std::string> taken;
    // The table name can be joined into the text because it comes from one of the two constants
    // above, and the values are read by position: id, code, balance.
    for (const auto& r : tx.query(db::NamedStatement::shaped(
             "imports.stored_partners", "SELECT id, code, opening_balance FROM " + std::string(t.table)))) {
        auto code = core::lower_case(r.get<std::string>(1));
        // The code is copied into the set first, since the next statement moves it away.
        taken.insert(code);
        stored.emplace(std::move(code),
                       StoredPartner{r.get<std::string>(0), r.get<std::optional<double>>(2).value_or(0)});
    }
    return taken;
}

// Every user by full name, username and code, as a sheet may name the
// salesperson; a name two users share goes to the later one.
std::unordered_map<std::string, std::string> partner_import_employees(db::Tx& tx) {
    std::unordered_map<std::string, std::string> employees;
    for (const auto& r : tx.query(kImportsEmployees)) {
        // Columns 3, 2 and 1 are full name, username and code. All three share one map, so a later
        // user's full name can also take a key that an earlier user's code had.
        for (int col : {3, 2, 1}) {
            auto value = r.get<std::optional<std::string>>(col);
            if (value && !core::is_blank(*value)) employees[import_key(*value)] = r.get<std::string>(0);
        }
    }
    return employees;
}

// The cells of one row as the writes take them; each bad cell left its
// refusal in the row's errors.
struct PartnerRowValues {
    // An empty optional means the cell was blank or bad. As bad cells refuse the row, the writes
    // can read empty as blank: an update keeps the stored value, a new partner gets 0.
    std::optional<double> credit_limit, credit_days, opening;
    std::optional<std::int32_t> days;  // credit_days as stored
    std::optional<std::int64_t> opening_date;
    std::optional<bool> no_credit;
    ImportGroupDictionary::RowGroup group;
    std::optional<std::string> employee_id;
};

// Gives the checked date, or nothing for a blank or refused cell. Text that is no date and a date
// the check rejects both end as row errors.
std::optional<std::int64_t> partner_opening_date(const Cell& cell, std::int64_t now, std::vector<std::string>& errors) {
    auto date = parse_date_cell(cell);
    if (date.offending) {
        errors.push_back(fmt::format("Ngày xác nhận nợ đầu kỳ: '{}' — ghi dạng dd/mm/yyyy", *date.offending));
    } else if (date.value) {
        // The check reports a refusal by throwing. Catching it here turns it into an error of this
        // row; uncaught, one wrong date would end the whole import.
        try {
            return partners::check_opening_balance_date(date.value, now);
        } catch (const core::AppError&) {
            errors.emplace_back("Ngày xác nhận nợ đầu kỳ không được ở tương lai");
        }
    }
    return std::nullopt;
}

// The customer's salesperson as the sheet names them. A limited salesperson
// who hands the customer to a colleague refuses the whole import.
std::optional<std::string> partner_row_employee(const PartnerImportRun& run, const PartnerRow& row,
                                                ImportRowResult& result) {
    std::optional<std::string> employee_id;
    if (auto employee = cell_text(row.sales_employee)) {
        auto it = run.known.employees.find(import_key(*employee));
        // An unknown name is a warning and not an error. The id stays empty, so an update leaves
        // the stored salesperson in place and a new customer is written without one.
        if (it != run.known.employees.end())
            employee_id = it->second;
        else
            result.warnings.push_back(fmt::format("Không có nhân viên '{}' — để trống", *employee));
    }
    // This runs while the cells are being read, before the row's errors or the skip mode are
    // looked at. A row that would have been refused or skipped anyway therefore still stops the
    // import when it names a colleague.
    if (run.scoped && employee_id && *employee_id != *run.scope.own_id())
        throw core::AppError::forbidden(
            fmt::format("Dòng {}: bạn chỉ được nhập khách do chính mình phụ trách — không thể giao khách cho "
                        "nhân viên khác.",
                        result.row));
    return employee_id;
}

// Parses the cells and keeps going after a fault, so the user sees the row's problems together. It
// writes nothing to the database; the caller must check result.errors before using the values.
PartnerRowValues read_partner_row(const PartnerImportRun& run, const PartnerRow& row, std::size_t index,
                                  const std::optional<std::string>& code, ImportRowResult& result) {
    auto& errors = result.errors;
    PartnerRowValues v;
    if (result.name.empty()) errors.emplace_back("Thiếu tên");
    if (code) {
        // The first row carrying a code is handled; every later one fails.
        const auto& first = run.known.first_row_of_code.at(core::lower_case(*code));
        // With "ab1" at index 0 and "AB1" at index 4, both find the entry of index 0: the first
        // row passes and the second is refused with the first one's row number.
        if (first.index != index)
            errors.push_back(fmt::format("Mã '{}' trùng với dòng {} trong file", *code, first.row));
    }
    v.credit_limit = parse_number_cell(row.credit_limit, "Hạn mức nợ", false, errors);
    v.credit_days = parse_number_cell(row.credit_days, "Số ngày nợ", false, errors);
    v.opening = parse_number_cell(row.opening_balance, "Nợ đầu kỳ", true, errors);
    // Fractions are refused here because the later conversion to whole days would silently drop
    // them.
    if (v.credit_days && *v.credit_days != std::trunc(*v.credit_days))
        errors.emplace_back("Số ngày nợ phải là số nguyên");
    v.opening_date = partner_opening_date(row.opening_balance_date, run.now, errors);
    if (run.t.customers) {
        auto yes_no = parse_yes_no_cell(row.no_credit);
        if (yes_no.offending) errors.push_back(fmt::format("Cấm nợ: '{}' — ghi 'có' hoặc 'không'", *yes_no.offending));
        v.no_credit = yes_no.value;
    }
    // Yields either a known group id or a group still to be created. The creation waits for
    // import_partner_row, after its last refusal.
    v.group = run.groups.for_row(cell_text(row.group), run.create_missing_groups, result.warnings);
    if (run.t.customers) v.employee_id = partner_row_employee(run, row, result);
    if (auto refusal = tax_code_refusal(row.tax_code)) errors.push_back(std::move(*refusal));
    if (v.credit_days) v.days = partner_credit_days(*v.credit_days);
    return v;
}

// The row's contact cells, as both writes store them.
struct PartnerContact {
    std::optional<std::string> address, phone, email, tax_code, note;
};

PartnerContact partner_contact(const PartnerRow& row) {
    // A blank cell stays an empty optional and reaches SQL as NULL: an update then keeps the
    // stored text, while an insert leaves the column empty.
    return {cell_text(row.address), partner_phone_text(row.phone), cell_text(row.email), cell_text(row.tax_code),
            cell_text(row.note)};
}

// An existing partner: the row's name, and each other cell the row fills.
void update_partner(PartnerImportRun& run, const StoredPartner& existing, const PartnerRow& row,
                    const ImportRowResult& result, const PartnerRowValues& v,
                    const std::optional<std::string>& group_id, const std::optional<double>& new_opening) {
    // The arguments are matched to $1, $2 and so on purely by position, so a column added to
    // either statement must be added at the same place here. The id comes last, for the WHERE
    // clause.
    const auto c = partner_contact(row);
    if (run.t.customers) {
        run.tx.exec(kImportsUpdateCustomer, result.name, c.address, c.phone, c.email, c.tax_code, group_id,
                    v.employee_id, v.credit_limit, v.days, v.no_credit, c.note, v.opening_date, new_opening, run.now,
                    existing.id);
    } else {
        run.tx.exec(kImportsUpdateSupplier, result.name, c.address, c.phone, c.email, c.tax_code, group_id,
                    v.credit_limit, v.days, c.note, v.opening_date, new_opening, run.now, existing.id);
    }
}

// A new partner, under the row's code or the next one drawn.
void create_partner(PartnerImportRun& run, const PartnerRow& row, const std::optional<std::string>& code,
                    const PartnerRowValues& v, const std::optional<std::string>& group_id, ImportRowResult& result) {
    const bool drawn = !code;
    // A number is drawn only for a row without a code, so rows that bring their own do not use up
    // the sequence.
    const std::string written_code = code ? *code : run.codes.next();
    const std::string id = core::new_ulid();
    const double opening_debt = v.opening.value_or(0);
    // Amounts within 0.001 of zero count as no debt. The absolute value is taken, so an opening of
    // -500 without a date warns just as 500 does.
    if (std::fabs(opening_debt) > 0.001 && !v.opening_date)
        result.warnings.emplace_back(
            "Có nợ đầu kỳ nhưng chưa có ngày xác nhận — tuổi nợ xếp vào cột \"Chưa có ngày xác nhận\"");
    const auto c = partner_contact(row);
    if (run.t.customers) {
        // Blank credit cells become 0 and a blank credit ban becomes false, unlike an update,
        // where blank means unchanged.
        run.tx.exec(kImportsInsertCustomer, id, written_code, result.name, c.address, c.phone, c.email, c.tax_code,
                    group_id, v.employee_id, v.credit_limit.value_or(0), v.days.value_or(0), opening_debt,
                    v.no_credit.value_or(false), c.note, run.now, v.opening_date);
    } else {
        run.tx.exec(kImportsInsertSupplier, id, written_code, result.name, c.address, c.phone, c.email, c.tax_code,
                    group_id, v.credit_limit.value_or(0), v.days.value_or(0), opening_debt, c.note, run.now,
                    v.opening_date);
    }
    if (drawn) result.warnings.push_back(fmt::format("Mã tự sinh {}", written_code));
    // Reports the code really written, which for a drawn one was not known when the row was read.
    result.code = written_code;
    result.action = "create";
}

// One row: refused, skipped, updated or created.
ImportRowResult import_partner_row(PartnerImportRun& run, const PartnerRow& row, std::size_t index) {
    // The order of steps matters: all cell errors, then skip, then ownership, then the opening
    // balance check, and only then the first write. A row that stops early has changed nothing.
    ImportRowResult result;
    // Set before anything can fail, because the messages of the forbidden errors quote it.
    result.row = import_row_number(row.row_no, index);
    const auto code = cell_text(row.code);
    result.code = code;
    // Direction controls are removed before trimming; a space hidden behind such a control at
    // either end would otherwise survive the trim.
    result.name = core::trimmed(core::without_bidi_controls(cell_text(row.name).value_or("")));
    // Starts from faults already attached to the row, so these refuse it even when every check
    // below passes.
    result.errors = row.cell_errors;
    const PartnerRowValues v = read_partner_row(run, row, index, code, result);
    if (!result.errors.empty()) return result;
    const StoredPartner* existing = nullptr;
    if (code) {
        auto it = run.known.stored.find(core::lower_case(*code));
        if (it != run.known.stored.end()) existing = &it->second;
    }
    // Skipping comes before the ownership check, so in skip mode a colleague's customer code is
    // passed over without ending the import.
    if (existing && run.mode == DuplicateMode::skip) {
        result.action = "skip";
        result.warnings.emplace_back("Mã đã tồn tại — bỏ qua");
        return result;
    }
    if (existing && run.scoped && !run.known.own_customers.contains(existing->id))
        throw core::AppError::forbidden(
            fmt::format("Dòng {}: mã '{}' là khách không do bạn phụ trách — bạn không thể cập nhật khách này.",
                        result.row, code.value_or("")));
    std::optional<double> new_opening;
    // A balance equal to the stored one within 0.001 leaves new_opening empty. With 500 stored and
    // 200 remaining, a cell of 500 changes neither, while 800 on a partner without documents sets
    // both to 800.
    if (existing && v.opening && std::fabs(*v.opening - existing->opening_balance) > 0.001) {
        if (run.tx
                .query_one(db::NamedStatement::shaped("imports.partner_documents", run.t.documents_sql()), existing->id)
                .get<std::int64_t>(0) > 0) {
            // Only a real change gets here, so a sheet that repeats the stored balance can still
            // update a partner with documents.
            result.errors.emplace_back("Không đổi được nợ đầu kỳ: đã phát sinh giao dịch");
            return result;
        }
        new_opening = *v.opening;
    }
    auto group_id = v.group.id;
    // Done after the last refusal, so a refused or skipped row does not leave a new group behind.
    if (v.group.to_create) group_id = run.groups.create(run.tx, *v.group.to_create, run.now);
    if (existing) {
        update_partner(run, *existing, row, result, v, group_id, new_opening);
        result.action = "update";
        return result;
    }
    create_partner(run, row, code, v, group_id, result);
    return result;
}

}  // namespace

ImportTotals import_partner_rows(db::Pool& pool, std::string_view user_id, PartnerImportKind kind,
                                 const PartnerImportRequest& request, std::int64_t now) {
    // Both kinds share all the code below; from here on they differ only through this table.
    const PartnerImportTable& t = kind == PartnerImportKind::customers ? kCustomerImport : kSupplierImport;
    const DuplicateMode mode =
        check_import_request(pool, user_id, t.feature, request.on_duplicate, request.rows.size());
    std::string proposed;
    {
        // The block ends the connection's life before the transaction begins, so this function
        // does not hold both. The proposal is read before the locks and may be outdated by the
        // time it is used; the codes read under the locks are there to keep a drawn code from
        // repeating one.
        auto conn = pool.acquire();
        proposed = codes::next_code(conn, t.codes);
    }
    // A salesperson imports customers in their own charge only: a row that
    // hands a customer to a colleague, or updates a customer that is not
    // theirs, refuses the whole import before anything is written.
    const auto scope = permissions::SalesScope::of(pool, user_id);
    // Suppliers are never scoped, even for a limited salesperson. Where this is true, own_id() is
    // dereferenced without a further check.
    const bool scoped = t.customers && scope.limited();
    auto tx = pool.begin();
    // The import numbers new partners and groups from the codes it reads
    // below: the two generators stay held until it ends (partners before
    // groups, as every import takes them), so a clerk's creation meanwhile
    // waits and numbers after it instead of drawing one of its codes.
    codes::lock_code_series(tx, t.codes);
    codes::lock_code_series(tx, t.group_codes);
    PartnerImportLookups known;
    if (scoped)
        for (const auto& r : tx.query(kImportsSalesEmployeeCustomers, *scope.own_id()))
            known.own_customers.insert(r.get<std::string>(0));
    // Must follow the locks: codes read earlier could miss a partner created in between.
    auto taken = partner_import_stored(tx, t, known.stored);
    // Has to run before the next statement, which moves the set of taken codes into the sequence.
    known.first_row_of_code = first_rows_of_codes(request.rows, taken);
    ImportCodeSequence codes(std::string(t.codes.prefix), 6, proposed, std::move(taken));
    auto groups = ImportGroupDictionary::load(tx, pool, t.group_codes);
    if (t.customers) known.employees = partner_import_employees(tx);

    PartnerImportRun run{.tx = tx,
                         .t = t,
                         .mode = mode,
                         .scope = scope,
                         .scoped = scoped,
                         .create_missing_groups = request.create_missing_groups,
                         .now = now,
                         .known = known,
                         .codes = codes,
                         .groups = groups};
    ImportTotals totals;
    // The flag does not alter the loop: a dry run executes the same statements, and the flag only
    // travels in the totals to finish_import_run.
    totals.dry_run = request.dry_run;
    // File order also decides drawn codes: an earlier row without a code draws before a later one.
    for (std::size_t i = 0; i < request.rows.size(); ++i)
        count_import_action(totals, import_partner_row(run, request.rows[i], i));
    totals.groups_created = groups.created();
    finish_import_run(tx, totals);
    return totals;
}

}  // namespace mervane::imports
