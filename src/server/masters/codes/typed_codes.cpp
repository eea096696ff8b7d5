#include "masters/codes/typed_codes.hpp"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <string>

#include "platform/db/session.hpp"

namespace mervane::codes {

namespace {

constexpr db::NamedStatement kCodesTypedCodeKey{
    "codes.typed_code_key", "SELECT hashtextextended('typed-code|' || $1::text || '|' || LOWER($2::text), 7432)"};
constexpr db::NamedStatement kCodesCodeSeriesKey{
    "codes.code_series_key", "SELECT hashtextextended('code-series|' || $1::text || '|' || $2::text, 7432)"};

// Only these names are ever joined into the SQL text below.
constexpr std::array<std::string_view, 9> kTypedCodeTables{
    "products",        "product_groups", "customers", "suppliers",     "customer_groups",
    "supplier_groups", "warehouses",     "accounts",  "expense_codes",
};

std::string_view typed_code_table_checked(std::string_view table) {
    for (auto known : kTypedCodeTables)
        if (known == table) return known;
    throw std::invalid_argument(fmt::format("no typed-code table '{}'", table));
}

}  // namespace

bool typed_code_taken(db::Tx& tx, std::string_view table, std::string_view code, std::string_view except_id) {
    const std::string_view known = typed_code_table_checked(table);
    // The key is hashed by the server from the lower-cased code, so the lock
    // and the comparison below lower-case exactly alike whatever the text.
    const auto key = tx.query_one(kCodesTypedCodeKey, known, code).get<std::int64_t>(0);
    tx.advisory_lock(key);
    auto row = tx.query_one(
        db::NamedStatement::shaped(
            "codes.typed_code_taken",
            fmt::format("SELECT EXISTS (SELECT 1 FROM {} WHERE LOWER(code) = LOWER($1) AND id <> $2)", known)),
        code, except_id);
    return row.get<bool>(0);
}

void lock_code_series(db::Tx& tx, const CodeSeries& series) {
    const auto key =
        tx.query_one(kCodesCodeSeriesKey, typed_code_table_checked(series.table), series.prefix).get<std::int64_t>(0);
    tx.advisory_lock(key);
}

std::string allocate_code(db::Tx& tx, const CodeSeries& series) {
    lock_code_series(tx, series);
    // Each turn reads the series again after the row that took the last
    // number was committed, so it moves on; the bound only keeps a table
    // that could never agree from holding the request. The insert's unique
    // key then has the last word.
    constexpr int kTurns = 64;
    std::string code;
    for (int turn = 0; turn < kTurns; ++turn) {
        code = next_code(tx, series);
        if (!typed_code_taken(tx, series.table, code)) break;
    }
    return code;
}

}  // namespace mervane::codes
