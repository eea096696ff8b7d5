/*
 * Checks the unit lines of a product and tells whether stored rows already use a unit. Validation
 * works in memory on trimmed, lower-cased names and throws at the first broken rule, while the
 * in-use test compares raw text in the database. The table list from unit_line_tables feeds
 * product_unit_in_use, so one catalogue read can serve many units. The two message functions
 * return text and leave throwing to the caller.
 */
#include "masters/product_units/product_units.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <unordered_set>

#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/session.hpp"

namespace mervane::product_units {
namespace {

// The catalogue is joined to itself: c1 finds tables with `product_id`, c2 keeps those that also
// have `unit`, and t drops views, which would repeat rows of their base tables.
constexpr db::NamedStatement kProductUnitsUnitLineTables{
    "product_units.unit_line_tables",
    "SELECT c1.table_name::text FROM information_schema.columns c1"
    " JOIN information_schema.columns c2 ON c2.table_schema = c1.table_schema"
    " AND c2.table_name = c1.table_name AND c2.column_name = 'unit'"
    " JOIN information_schema.tables t ON t.table_schema = c1.table_schema"
    " AND t.table_name = c1.table_name AND t.table_type = 'BASE TABLE'"
    " WHERE c1.table_schema = current_schema() AND c1.column_name = 'product_id' ORDER BY 1"};

using core::AppError;

// Full Unicode lower-casing in the root locale: "Thùng" and "THÙNG" are one
// unit whatever locale the host runs in.
std::string unit_compare_key(std::string_view trimmed_name) {
    // The length is passed explicitly because a string_view need not end in a null byte. Malformed
    // UTF-8 turns into U+FFFD here instead of failing.
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed_name.data(), static_cast<int32_t>(trimmed_name.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

void validate_product_units(const std::vector<ProductUnitInput>& units, std::string_view base_unit) {
    const std::string_view base_name = core::trim_unicode_space(base_unit);
    const std::string base_key = unit_compare_key(base_name);
    // Holds compare keys, not the names as typed, and takes in the base line too.
    std::unordered_set<std::string> seen;
    bool base_seen = false;
    for (const auto& u : units) {
        const std::string_view name = core::trim_unicode_space(u.unit_name);
        // Skipped before any rule runs, so a blank line flagged as base with factor 0 neither
        // fails nor counts as the base line.
        if (name.empty()) continue;
        std::string key = unit_compare_key(name);
        if (!std::isfinite(u.conversion_factor) || !(u.conversion_factor > 0))
            throw AppError::bad_request(fmt::format("Hệ số quy đổi của đơn vị '{}' phải là số lớn hơn 0", name));
        // Runs before the base rules: two base lines "Cái" and "cái" are reported as a repeat, not
        // as a second base line.
        if (!seen.insert(key).second)
            throw AppError::bad_request(
                fmt::format("Đơn vị '{}' bị khai báo trùng — mỗi đơn vị chỉ được khai báo một lần cho một hàng", name));
        if (!u.is_base) {
            if (key == base_key)
                throw AppError::bad_request(fmt::format("Đơn vị quy đổi '{}' trùng tên đơn vị cơ sở của hàng", name));
            continue;
        }
        // Reached by a second base line with a different name, since a repeated name has already
        // thrown. Testing this before the name makes "Hộp" after "Cái" report the one-base rule.
        if (base_seen) throw AppError::bad_request("Mỗi hàng chỉ có MỘT đơn vị cơ sở");
        if (key != base_key)
            throw AppError::bad_request(fmt::format(
                "Đơn vị cơ sở phải là '{}' (đơn vị tính chính của hàng), không phải '{}'", base_name, name));
        base_seen = true;
        // The tolerance absorbs rounding: 1.0000000001 is off by 1e-10 and passes, 1.00001 is
        // refused. The input is const, so an accepted factor keeps its small deviation.
        if (std::fabs(u.conversion_factor - 1.0) > 1e-9)
            throw AppError::bad_request(fmt::format("Đơn vị cơ sở '{}' phải có hệ số quy đổi = 1", name));
    }
}

std::vector<std::string> unit_line_tables(db::Session& db) {
    auto rows = db.query(kProductUnitsUnitLineTables);
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.get<std::string>(0));
    return out;
}

bool product_unit_in_use(db::Session& db, const std::vector<std::string>& tables, std::string_view product_id,
                         std::string_view unit_name) {
    for (const auto& table : tables) {
        std::string ident;
        for (char c : table)
            if (c != '"') ident.push_back(c);
        // A table name cannot be a bound parameter, so it goes into the statement text as a quoted
        // identifier; a double quote left in it would end that identifier early. Product and unit
        // stay bound values.
        auto row = db.query_one(
            db::NamedStatement::shaped(
                "product_units.unit_in_lines",
                fmt::format("SELECT EXISTS (SELECT 1 FROM \"{}\" WHERE product_id = $1 AND unit = $2)", ident)),
            product_id, unit_name);
        // EXISTS yields one row even when nothing matches, so query_one has a row to read for an
        // empty table.
        if (row.get<bool>(0)) return true;
    }
    return false;
}

std::string unit_in_use_removal_message(std::string_view unit_name) {
    return fmt::format("Không thể xoá đơn vị '{}' của hàng này: đã có chứng từ dùng đơn vị này (xoá sẽ làm sai số "
                       "lượng/giá vốn quá khứ)",
                       unit_name);
}

std::string unit_in_use_factor_message(std::string_view unit_name) {
    return fmt::format(
        "Không thể đổi hệ số quy đổi của đơn vị '{}': đã có chứng từ dùng đơn vị này (đổi sẽ làm sai số lượng/giá vốn "
        "quá khứ). Hãy tạo đơn vị mới nếu quy cách đóng gói thay đổi",
        unit_name);
}

}  // namespace mervane::product_units
