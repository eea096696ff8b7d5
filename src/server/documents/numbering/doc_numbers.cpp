#include "documents/numbering/doc_numbers.hpp"

#include <fmt/format.h>

#include <charconv>

#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/session.hpp"

namespace mervane::numbering {

namespace {

constexpr db::NamedStatement kDocNumbersBumpCounter{
    "doc_numbers.bump_counter",
    "UPDATE doc_counters c SET n = c.n + 1 WHERE c.scope = $1 AND c.n < $2 AND EXISTS (SELECT 1 FROM "
    "doc_counter_checks k WHERE k.scope = $1) RETURNING c.n"};
constexpr db::NamedStatement kDocNumbersInsertCounterCheck{
    "doc_numbers.insert_counter_check", "INSERT INTO doc_counter_checks (scope) VALUES ($1) ON CONFLICT DO NOTHING"};
constexpr db::NamedStatement kDocNumbersDeleteCounterCheck{"doc_numbers.delete_counter_check",
                                                           "DELETE FROM doc_counter_checks WHERE scope = $1"};

constexpr int kAllocateAttempts = 5;
// The largest sequence a renumbered document may move a counter to.
constexpr std::int64_t kMaxSequence = 2'147'483'647;

// A series whose counter cannot take another number it would count: the
// save is refused by name, never left to overflow the counter or to hand out
// a number the next allocation would not see.
[[noreturn]] void refuse_full_series(std::string_view scope) {
    throw core::AppError::conflict(fmt::format(fmt::runtime(kSeriesFullMessage), scope, kLastSequence));
}

void require_month(core::YearMonth month) {
    if (month.month < 1 || month.month > 12)
        throw core::Failure(fmt::format("document number month out of range: {}", month.month));
}

std::string pattern_of(std::string_view scope) { return std::string(scope) + "-%"; }

// The highest sequence of 1 to 9 digits stored in the table for the scope
// pattern $2, 0 when none; nine digits always fit the cast.
std::string stored_max_sql(const doc_tables::DocTable& t) {
    return fmt::format("SELECT COALESCE(MAX(CAST(split_part({0}, '-', 3) AS BIGINT)), 0) FROM {1}"
                       " WHERE {0} LIKE $2 AND split_part({0}, '-', 3) ~ '^[0-9]{{1,9}}$'",
                       t.number_column, t.table);
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

core::YearMonth numbering_month(std::optional<std::int64_t> doc_date, std::int64_t now) {
    if (doc_date)
        if (auto m = core::calendar_month(*doc_date, core::kBusinessUtcOffsetSeconds)) return *m;
    if (auto m = core::calendar_month(now, core::kBusinessUtcOffsetSeconds)) return *m;
    throw core::Failure("the clock is outside the calendar");
}

std::string counter_scope(std::string_view prefix, core::YearMonth month) {
    require_month(month);
    return fmt::format("{}-{:04}{:02}", prefix, month.year, month.month);
}

std::string format_doc_no(std::string_view prefix, core::YearMonth month, std::int64_t sequence) {
    return fmt::format("{}-{:04}", counter_scope(prefix, month), sequence);
}

std::string allocate_doc_no(db::Session& tx, const NumberSeries& series, core::YearMonth month) {
    const auto& t = *series.table;
    auto scope = counter_scope(series.prefix, month);
    // A checked scope's counter is already at or above every stored number:
    // its next value is the number, and the table is not searched. The row
    // lock of the UPDATE orders two saves of one scope as the upsert does.
    if (auto fast = tx.query_opt(kDocNumbersBumpCounter, scope, kLastSequence))
        return format_doc_no(series.prefix, month, fast->get<std::int64_t>(0));
    // One statement: the counter row is created or locked and raised at once,
    // so a second transaction of the same scope waits here and then sees the
    // first one's value. A counter at or past the last sequence is held there
    // before the step, so no stored value (the largest bigint included) can
    // overflow it; the save is then refused and its transaction undoes the row.
    auto n = tx.query_one(db::NamedStatement::shaped(
                              "doc_numbers.seed_counter",
                              "INSERT INTO doc_counters (scope, n) SELECT $1, (" + stored_max_sql(t) +
                                  ") + 1 ON CONFLICT (scope) DO UPDATE SET n = GREATEST(LEAST(doc_counters.n, $3) + 1,"
                                  " EXCLUDED.n) RETURNING n"),
                          scope, pattern_of(scope), kLastSequence)
                 .get<std::int64_t>(0);
    if (n > kLastSequence) refuse_full_series(scope);
    // The counter now covers the table, until a number past it is stored.
    tx.exec(kDocNumbersInsertCounterCheck, scope);
    return format_doc_no(series.prefix, month, n);
}

std::string allocate_doc_number(db::Session& tx, const NumberSeries& series, core::YearMonth month) {
    const auto& t = *series.table;
    auto scope = counter_scope(series.prefix, month);
    const auto clash_sql = fmt::format("SELECT id FROM {} WHERE {} = $1 LIMIT 1", t.table, t.number_column);
    const auto resync_sql = "UPDATE doc_counters SET n = GREATEST(n, (" + stored_max_sql(t) + ")) WHERE scope = $1";
    for (int attempt = 0; attempt < kAllocateAttempts; ++attempt) {
        auto number = allocate_doc_no(tx, series, month);
        if (!tx.query_opt(db::NamedStatement::shaped("doc_numbers.number_clash", clash_sql), number)) return number;
        // The stored number the counter missed: the table is searched again.
        tx.exec(kDocNumbersDeleteCounterCheck, scope);
        tx.exec(db::NamedStatement::shaped("doc_numbers.resync_counter", resync_sql), scope, pattern_of(scope));
    }
    throw core::AppError::conflict(fmt::format(
        "Không cấp được số chứng từ mới cho {0} — số đang bị trùng. Đổi số các phiếu {0}-… đang trùng rồi thử lại.",
        scope));
}

std::optional<ParsedDocNo> parse_doc_no(std::string_view number, std::string_view prefix) {
    auto first = number.find('-');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = number.find('-', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    if (number.find('-', second + 1) != std::string_view::npos) return std::nullopt;
    auto head = number.substr(0, first);
    auto middle = number.substr(first + 1, second - first - 1);
    auto tail = number.substr(second + 1);
    if (head != prefix) return std::nullopt;
    if (middle.size() != 6 || !all_digits(middle)) return std::nullopt;
    if (tail.empty() || !all_digits(tail)) return std::nullopt;
    // from_chars reports a value past 64 bits as out of range instead of
    // wrapping it; the 32-bit ceiling is checked on the exact value.
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), value);
    if (ec != std::errc{} || end != tail.data() + tail.size()) return std::nullopt;
    if (value > static_cast<std::uint64_t>(kMaxSequence)) return std::nullopt;
    return ParsedDocNo{std::string(number.substr(0, second)), static_cast<std::int64_t>(value)};
}

void raise_doc_counter(db::Session& tx, const doc_tables::DocTable& t, const ParsedDocNo& parsed) {
    if (parsed.sequence < 0 || parsed.sequence > kMaxSequence)
        throw core::Failure(fmt::format("document sequence out of range: {}", parsed.sequence));
    // Stored numbers count up to the same ceiling as parse_doc_no; a longer
    // one is skipped. The CASE keeps the cast away from digit strings that do
    // not fit it, and the FILTER runs only on rows that passed the digit test,
    // so no stored text can make the raise fail.
    auto sql = fmt::format(
        "INSERT INTO doc_counters (scope, n)"
        " SELECT $1, GREATEST($2::BIGINT, COALESCE(MAX(s::BIGINT) FILTER (WHERE CASE WHEN length(ltrim(s, '0')) <= 10"
        " THEN s::BIGINT <= {2} ELSE FALSE END), 0))"
        " FROM (SELECT split_part({0}, '-', 3) AS s FROM {1} WHERE {0} LIKE $3"
        " AND split_part({0}, '-', 3) ~ '^[0-9]+$') stored"
        " ON CONFLICT (scope) DO UPDATE SET n = GREATEST(doc_counters.n, EXCLUDED.n)",
        t.number_column, t.table, kMaxSequence);
    tx.exec(db::NamedStatement::shaped("doc_numbers.raise_counter", sql), parsed.scope, parsed.sequence,
            pattern_of(parsed.scope));
}

}  // namespace mervane::numbering
