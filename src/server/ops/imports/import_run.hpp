#pragma once
// What every import run shares: the request and row records, the checks made
// before any row is touched, the per-row result and the run's totals. A run
// is one transaction: committed, or rolled back for a dry run, so a dry run
// reports exactly what the real run on the same file will do.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ops/imports/import_cells.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/unicode_case.hpp"

namespace mervane::db {
class Pool;
class Tx;
}  // namespace mervane::db

namespace mervane::imports {

inline constexpr std::size_t kMaxImportRows = 20000;

struct PartnerRow {
    std::optional<std::int64_t> row_no;
    Cell code, name, phone, address, email, tax_code, group, sales_employee, credit_limit, credit_days, opening_balance,
        opening_balance_date, no_credit, note;
    std::vector<std::string> cell_errors;  // not read from the body: clear_unreadable_cells
};
MERVANE_RECORD(PartnerRow, (row_no, code, name, phone, address, email, tax_code, group, sales_employee, credit_limit,
                            credit_days, opening_balance, opening_balance_date, no_credit, note))

struct ProductRow {
    std::optional<std::int64_t> row_no;
    Cell code, name, unit, group, default_price, color, min_stock, track_lot_serial, has_expiry, units, note;
    std::vector<std::string> cell_errors;  // not read from the body: clear_unreadable_cells
};
MERVANE_RECORD(ProductRow, (row_no, code, name, unit, group, default_price, color, min_stock, track_lot_serial,
                            has_expiry, units, note))

// Sent as objects by the interface; the array form may stop after any member.
constexpr core::MemberRule mervane_member_rule(const PartnerRow*, std::string_view) {
    return core::MemberRule{.alias = {}, .defaulted = false, .may_end_array = true};
}
constexpr core::MemberRule mervane_member_rule(const ProductRow*, std::string_view) {
    return core::MemberRule{.alias = {}, .defaulted = false, .may_end_array = true};
}

template <class Row> struct ImportRequestOf {
    std::vector<Row> rows;
    std::optional<std::string> on_duplicate;
    bool create_missing_groups = false;
    bool dry_run = false;
};
using PartnerImportRequest = ImportRequestOf<PartnerRow>;
using ProductImportRequest = ImportRequestOf<ProductRow>;
MERVANE_RECORD(PartnerImportRequest, (rows, on_duplicate, create_missing_groups, dry_run))
MERVANE_RECORD(ProductImportRequest, (rows, on_duplicate, create_missing_groups, dry_run))

// The flags may be left out but never be null; only `rows` is required,
// also in the array form.
template <class Row>
constexpr core::MemberRule mervane_member_rule(const ImportRequestOf<Row>*, std::string_view member) {
    if (member == "rows") return core::MemberRule{};
    return core::MemberRule{.alias = {}, .defaulted = true, .may_end_array = true};
}

struct ImportRowResult {
    std::int64_t row = 0;
    std::optional<std::string> code;
    std::string name;
    std::string action = "error";
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};
MERVANE_RECORD(ImportRowResult, (row, code, name, action, errors, warnings))

struct ImportTotals {
    bool dry_run = false;
    std::uint64_t created = 0, updated = 0, skipped = 0, failed = 0;
    std::vector<std::string> groups_created;
    std::vector<std::string> units_created;
    std::vector<ImportRowResult> rows;
};
MERVANE_RECORD(ImportTotals, (dry_run, created, updated, skipped, failed, groups_created, units_created, rows))

// Cells no row may keep, emptied before anything reads the rows, each
// leaving its refusal in the row's cell_errors (so the row fails with it):
// a text holding a NUL, which no stored text may hold, and a code longer than
// codes are (platform/core/text_bounds.hpp).
template <class Row> void clear_unreadable_cells(std::vector<Row>& rows) {
    for (Row& row : rows) {
        boost::mp11::mp_for_each<core::json_detail::members_of<Row>>([&](auto D) {
            if constexpr (std::is_same_v<core::json_detail::member_type<Row, decltype(D)>, Cell>) {
                if (auto refusal = unreadable_cell(row.*D.pointer, std::string_view(D.name) == "code")) {
                    row.cell_errors.push_back(std::move(*refusal));
                    (row.*D.pointer).reset();
                }
            }
        });
    }
}

// The sheet row: row_no when sent, else the position under a header line.
std::int64_t import_row_number(const std::optional<std::int64_t>& row_no, std::size_t index);

// Where each code of the file (lower-cased) first appears; every code of the
// file also joins `taken`, so no generated code can equal one of them.
struct FirstRow {
    std::size_t index = 0;
    std::int64_t row = 0;
};
template <class Row>
std::unordered_map<std::string, FirstRow> first_rows_of_codes(const std::vector<Row>& rows,
                                                              std::unordered_set<std::string>& taken) {
    std::unordered_map<std::string, FirstRow> first;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (auto code = cell_text(rows[i].code)) {
            auto key = core::lower_case(*code);
            taken.insert(key);
            first.try_emplace(std::move(key), FirstRow{i, import_row_number(rows[i].row_no, i)});
        }
    }
    return first;
}

// The checks before anything is read, in order: the duplicate mode, the row
// limit, and in update mode the edit right of the feature.
DuplicateMode check_import_request(db::Pool& pool, std::string_view user_id, std::string_view feature,
                                   const std::optional<std::string>& on_duplicate, std::size_t row_count);
void check_import_update_permission(db::Pool& pool, std::string_view user_id, std::string_view feature);

void count_import_action(ImportTotals& totals, ImportRowResult result);
// Commits, or rolls back a dry run.
void finish_import_run(db::Tx& tx, const ImportTotals& totals);

}  // namespace mervane::imports
