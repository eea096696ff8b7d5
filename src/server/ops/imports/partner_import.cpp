#include "ops/imports/partner_import.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <unordered_map>

#include "masters/partners/opening_balance_date.hpp"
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

// Everything in which the two partner imports differ. Table and column names
// are these fixed texts, never request text.
struct PartnerImportTable {
    std::string_view table;
    std::string_view group_column;
    codes::CodeSeries codes;
    codes::CodeSeries group_codes;
    std::string_view feature;
    bool customers;
    // Documents that freeze the opening debt once any exists.
    std::string_view documents_sql;
};

constexpr PartnerImportTable kCustomerImport{
    "customers",
    "customer_group_id",
    codes::kCustomerCodes,
    codes::kCustomerGroupCodes,
    "master.customers",
    true,
    "SELECT (SELECT COUNT(*) FROM sale_orders WHERE customer_id = $1) + (SELECT COUNT(*) FROM receipts WHERE "
    "entity_id = $1) + (SELECT COUNT(*) FROM deposits WHERE entity_id = $1) + (SELECT COUNT(*) FROM debt_nettings "
    "WHERE entity_id = $1) + (SELECT COUNT(*) FROM sale_returns WHERE customer_id = $1)"};
constexpr PartnerImportTable kSupplierImport{
    "suppliers",
    "supplier_group_id",
    codes::kSupplierCodes,
    codes::kSupplierGroupCodes,
    "master.suppliers",
    false,
    "SELECT (SELECT COUNT(*) FROM purchase_orders WHERE supplier_id = $1) + (SELECT COUNT(*) FROM payments WHERE "
    "entity_id = $1) + (SELECT COUNT(*) FROM purchase_returns WHERE supplier_id = $1) + (SELECT COUNT(*) FROM "
    "debt_nettings WHERE entity_id = $1)"};

struct StoredPartner {
    std::string id;
    double opening_balance = 0;
};

// A phone typed into a number cell loses its leading zero in the sheet.
std::optional<std::string> partner_phone_text(const Cell& cell) {
    auto text = cell_text(cell);
    if (text && cell && cell->is_number() && text->size() == 9 &&
        text->find_first_not_of("0123456789") == std::string::npos)
        return "0" + *text;
    return text;
}

std::int32_t partner_credit_days(double days) {
    const double whole = std::trunc(days);
    if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(whole);
}

}  // namespace

ImportTotals import_partner_rows(db::Pool& pool, std::string_view user_id, PartnerImportKind kind,
                                 const PartnerImportRequest& request, std::int64_t now) {
    const PartnerImportTable& t = kind == PartnerImportKind::customers ? kCustomerImport : kSupplierImport;
    const DuplicateMode mode =
        check_import_request(pool, user_id, t.feature, request.on_duplicate, request.rows.size());
    std::string proposed;
    {
        auto conn = pool.acquire();
        proposed = codes::next_code(conn, t.codes);
    }
    // A salesperson imports customers in their own charge only: a row that
    // hands a customer to a colleague, or updates a customer that is not
    // theirs, refuses the whole import before anything is written.
    const auto scope = permissions::SalesScope::of(pool, user_id);
    const bool scoped = t.customers && scope.limited();
    auto tx = pool.begin();
    // The import numbers new partners and groups from the codes it reads
    // below: the two generators stay held until it ends (partners before
    // groups, as every import takes them), so a clerk's creation meanwhile
    // waits and numbers after it instead of drawing one of its codes.
    codes::lock_code_series(tx, t.codes);
    codes::lock_code_series(tx, t.group_codes);
    std::unordered_set<std::string> own_customers;
    if (scoped)
        for (const auto& r : tx.query("SELECT id FROM customers WHERE sales_employee_id = $1", *scope.own_id()))
            own_customers.insert(r.get<std::string>(0));
    ImportTotals totals;
    totals.dry_run = request.dry_run;

    std::unordered_map<std::string, StoredPartner> stored;
    std::unordered_set<std::string> taken;
    for (const auto& r : tx.query("SELECT id, code, opening_balance FROM " + std::string(t.table))) {
        auto code = core::lower_case(r.get<std::string>(1));
        taken.insert(code);
        stored.emplace(std::move(code),
                       StoredPartner{r.get<std::string>(0), r.get<std::optional<double>>(2).value_or(0)});
    }
    auto first_row_of_code = first_rows_of_codes(request.rows, taken);
    ImportCodeSequence codes(std::string(t.codes.prefix), 6, proposed, std::move(taken));
    auto groups = ImportGroupDictionary::load(tx, pool, t.group_codes);
    std::unordered_map<std::string, std::string> employees;
    if (t.customers) {
        for (const auto& r : tx.query("SELECT id, code, username, full_name FROM local_users ORDER BY id")) {
            for (int col : {3, 2, 1}) {
                auto value = r.get<std::optional<std::string>>(col);
                if (value && !core::is_blank(*value)) employees[import_key(*value)] = r.get<std::string>(0);
            }
        }
    }

    for (std::size_t i = 0; i < request.rows.size(); ++i) {
        const PartnerRow& row = request.rows[i];
        ImportRowResult result;
        result.row = import_row_number(row.row_no, i);
        const auto code = cell_text(row.code);
        result.code = code;
        result.name = core::trimmed(core::without_bidi_controls(cell_text(row.name).value_or("")));
        auto& errors = result.errors;
        auto& warnings = result.warnings;
        errors = row.cell_errors;

        if (result.name.empty()) errors.emplace_back("Thiếu tên");
        if (code) {
            // The first row carrying a code is handled; every later one fails.
            const auto& first = first_row_of_code.at(core::lower_case(*code));
            if (first.index != i)
                errors.push_back(fmt::format("Mã '{}' trùng với dòng {} trong file", *code, first.row));
        }
        const auto credit_limit = parse_number_cell(row.credit_limit, "Hạn mức nợ", false, errors);
        const auto credit_days = parse_number_cell(row.credit_days, "Số ngày nợ", false, errors);
        const auto opening = parse_number_cell(row.opening_balance, "Nợ đầu kỳ", true, errors);
        if (credit_days && *credit_days != std::trunc(*credit_days))
            errors.emplace_back("Số ngày nợ phải là số nguyên");
        std::optional<std::int64_t> opening_date;
        {
            auto date = parse_date_cell(row.opening_balance_date);
            if (date.offending) {
                errors.push_back(fmt::format("Ngày xác nhận nợ đầu kỳ: '{}' — ghi dạng dd/mm/yyyy", *date.offending));
            } else if (date.value) {
                try {
                    opening_date = partners::check_opening_balance_date(date.value, now);
                } catch (const core::AppError&) {
                    errors.emplace_back("Ngày xác nhận nợ đầu kỳ không được ở tương lai");
                }
            }
        }
        std::optional<bool> no_credit;
        if (t.customers) {
            auto yes_no = parse_yes_no_cell(row.no_credit);
            if (yes_no.offending)
                errors.push_back(fmt::format("Cấm nợ: '{}' — ghi 'có' hoặc 'không'", *yes_no.offending));
            no_credit = yes_no.value;
        }
        auto [group_id, group_to_create] =
            groups.for_row(cell_text(row.group), request.create_missing_groups, warnings);
        std::optional<std::string> employee_id;
        if (t.customers) {
            if (auto employee = cell_text(row.sales_employee)) {
                auto it = employees.find(import_key(*employee));
                if (it != employees.end())
                    employee_id = it->second;
                else
                    warnings.push_back(fmt::format("Không có nhân viên '{}' — để trống", *employee));
            }
            if (scoped && employee_id && *employee_id != *scope.own_id())
                throw core::AppError::forbidden(
                    fmt::format("Dòng {}: bạn chỉ được nhập khách do chính mình phụ trách — không thể giao khách cho "
                                "nhân viên khác.",
                                result.row));
        }
        if (auto refusal = tax_code_refusal(row.tax_code)) errors.push_back(std::move(*refusal));
        if (!errors.empty()) {
            count_import_action(totals, std::move(result));
            continue;
        }
        const StoredPartner* existing = nullptr;
        if (code) {
            auto it = stored.find(core::lower_case(*code));
            if (it != stored.end()) existing = &it->second;
        }
        if (existing && mode == DuplicateMode::skip) {
            result.action = "skip";
            warnings.emplace_back("Mã đã tồn tại — bỏ qua");
            count_import_action(totals, std::move(result));
            continue;
        }
        if (existing && scoped && !own_customers.contains(existing->id))
            throw core::AppError::forbidden(
                fmt::format("Dòng {}: mã '{}' là khách không do bạn phụ trách — bạn không thể cập nhật khách này.",
                            result.row, code.value_or("")));
        std::optional<double> new_opening;
        if (existing && opening && std::fabs(*opening - existing->opening_balance) > 0.001) {
            if (tx.query_one(t.documents_sql, existing->id).get<std::int64_t>(0) > 0) {
                errors.emplace_back("Không đổi được nợ đầu kỳ: đã phát sinh giao dịch");
                count_import_action(totals, std::move(result));
                continue;
            }
            new_opening = *opening;
        }
        if (group_to_create) group_id = groups.create(tx, *group_to_create, now);
        const auto address = cell_text(row.address);
        const auto phone = partner_phone_text(row.phone);
        const auto email = cell_text(row.email);
        const auto tax_code = cell_text(row.tax_code);
        const auto note = cell_text(row.note);
        std::optional<std::int32_t> days;
        if (credit_days) days = partner_credit_days(*credit_days);

        if (existing) {
            if (t.customers) {
                tx.exec("UPDATE customers SET name = $1, address = COALESCE($2, address), phone = COALESCE($3, phone),"
                        " email = COALESCE($4, email), tax_code = COALESCE($5, tax_code),"
                        " customer_group_id = COALESCE($6, customer_group_id),"
                        " sales_employee_id = COALESCE($7, sales_employee_id),"
                        " credit_limit = COALESCE($8, credit_limit), credit_days = COALESCE($9, credit_days),"
                        " no_credit = COALESCE($10, no_credit), note = COALESCE($11, note),"
                        " opening_balance_date = COALESCE($12, opening_balance_date),"
                        " opening_balance = COALESCE($13, opening_balance),"
                        " opening_remaining = COALESCE($13, opening_remaining), updated_at = $14 WHERE id = $15",
                        result.name, address, phone, email, tax_code, group_id, employee_id, credit_limit, days,
                        no_credit, note, opening_date, new_opening, now, existing->id);
            } else {
                tx.exec("UPDATE suppliers SET name = $1, address = COALESCE($2, address), phone = COALESCE($3, phone),"
                        " email = COALESCE($4, email), tax_code = COALESCE($5, tax_code),"
                        " supplier_group_id = COALESCE($6, supplier_group_id),"
                        " credit_limit = COALESCE($7, credit_limit), credit_days = COALESCE($8, credit_days),"
                        " note = COALESCE($9, note), opening_balance_date = COALESCE($10, opening_balance_date),"
                        " opening_balance = COALESCE($11, opening_balance),"
                        " opening_remaining = COALESCE($11, opening_remaining), updated_at = $12 WHERE id = $13",
                        result.name, address, phone, email, tax_code, group_id, credit_limit, days, note, opening_date,
                        new_opening, now, existing->id);
            }
            result.action = "update";
            count_import_action(totals, std::move(result));
            continue;
        }

        const bool drawn = !code;
        const std::string written_code = code ? *code : codes.next();
        const std::string id = core::new_ulid();
        const double opening_debt = opening.value_or(0);
        if (std::fabs(opening_debt) > 0.001 && !opening_date)
            warnings.emplace_back(
                "Có nợ đầu kỳ nhưng chưa có ngày xác nhận — tuổi nợ xếp vào cột \"Chưa có ngày xác nhận\"");
        if (t.customers) {
            tx.exec("INSERT INTO customers (id, code, name, address, phone, email, tax_code, customer_group_id,"
                    " sales_employee_id, credit_limit, credit_days, opening_balance, opening_remaining, no_credit,"
                    " note, is_active, created_at, updated_at, opening_balance_date)"
                    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $12, $13, $14, TRUE, $15, $15, $16)",
                    id, written_code, result.name, address, phone, email, tax_code, group_id, employee_id,
                    credit_limit.value_or(0), days.value_or(0), opening_debt, no_credit.value_or(false), note, now,
                    opening_date);
        } else {
            tx.exec("INSERT INTO suppliers (id, code, name, address, phone, email, tax_code, supplier_group_id,"
                    " credit_limit, credit_days, opening_balance, opening_remaining, note, is_active, created_at,"
                    " updated_at, opening_balance_date)"
                    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $11, $12, TRUE, $13, $13, $14)",
                    id, written_code, result.name, address, phone, email, tax_code, group_id, credit_limit.value_or(0),
                    days.value_or(0), opening_debt, note, now, opening_date);
        }
        if (drawn) warnings.push_back(fmt::format("Mã tự sinh {}", written_code));
        result.code = written_code;
        result.action = "create";
        count_import_action(totals, std::move(result));
    }
    totals.groups_created = groups.created();
    finish_import_run(tx, totals);
    return totals;
}

}  // namespace mervane::imports
