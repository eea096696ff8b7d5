/*
 * Reads a voucher's lines and allocations from the tables that voucher_tables names for its kind,
 * either as structs or as JSON for display. The struct path has an order of calls:
 * load_voucher_lines comes first, because load_voucher_allocations needs those lines to settle
 * which line each row belongs to. The JSON path runs its own two queries and nests the allocations
 * under their lines. Both paths give an allocation stored without a line id to the first line that
 * affects debt, or to the first line when none does.
 */
#include "money/voucher_lines/line_reads.hpp"

#include <cmath>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "engines/voucher_kinds/voucher_tables.hpp"
#include "platform/core/json_number.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::voucher_lines {

namespace {

// A stored list that is not a JSON array of strings counts as none, never as
// an error: old rows may hold anything.
std::optional<std::vector<std::string>> line_reads_orders_list(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // With an error_code passed in, parse reports malformed text through ec instead of throwing,
    // so bad text can end as nullopt below.
    boost::system::error_code ec;
    auto v = boost::json::parse(*text, ec);
    if (ec || !v.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : v.as_array()) {
        // One element of another type discards the whole list: ["a", 5] gives nullopt, not {"a"}.
        // An empty array passes and comes back as an engaged, empty vector, which callers can tell
        // from nullopt.
        if (!e.is_string()) return std::nullopt;
        out.emplace_back(e.as_string());
    }
    return out;
}

// SQL NULL becomes JSON null, so the key stays in the output; an empty string stays an empty
// string.
boost::json::value line_reads_text(const std::optional<std::string>& t) {
    if (!t) return nullptr;
    return boost::json::value(*t);
}

}  // namespace

std::vector<VoucherLine> load_voucher_lines(db::Session& s, std::string_view voucher_id,
                                            voucher_kinds::VoucherKind kind) {
    const auto& t = voucher_tables(kind);
    // Table and column names are joined into the text because a bind parameter can stand only for
    // a value. They come from voucher_tables, while the voucher id is bound as $1. The alias
    // order_id hides that the column's name depends on the kind.
    auto rows = s.query(
        db::NamedStatement::shaped("voucher_lines.lines",
                                   "SELECT id, line_kind, expense_code_id, amount, " + std::string(t.order_col) +
                                       " AS order_id, allocate_to_orders, note, affects_debt FROM " +
                                       std::string(t.lines) + " WHERE voucher_id = $1 ORDER BY line_no"),
        voucher_id);
    std::vector<VoucherLine> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        VoucherLine l;
        // Columns are read by position, so these indexes must change together with the SELECT list
        // above.
        l.id = r.get<std::string>(0);
        l.line_kind = r.get<std::string>(1);
        l.expense_code_id = r.get<std::optional<std::string>>(2);
        l.amount = r.get<double>(3);
        l.order_id = r.get<std::optional<std::string>>(4);
        l.allocate_to_orders = line_reads_orders_list(r.get<std::optional<std::string>>(5));
        l.note = r.get<std::optional<std::string>>(6);
        l.affects_debt = r.get<bool>(7);
        out.push_back(std::move(l));
    }
    return out;
}

std::vector<VoucherAllocationRow> load_voucher_allocations(db::Session& s, std::string_view voucher_id,
                                                           voucher_kinds::VoucherKind kind,
                                                           const std::vector<VoucherLine>& lines) {
    const auto& t = voucher_tables(kind);
    std::string fallback;
    // Takes the first debt line in the order of the vector, hence the break.
    for (const auto& l : lines)
        if (l.affects_debt) {
            fallback = l.id;
            break;
        }
    // For lines A (no debt) and B (debt) the fallback is B; if neither affects debt it is A; with
    // no lines it stays empty.
    if (fallback.empty() && !lines.empty()) fallback = lines.front().id;
    // There is no ORDER BY here, so callers must not rely on the order of the rows.
    auto rows = s.query(db::NamedStatement::shaped("voucher_lines.allocations",
                                                   "SELECT line_id, " + std::string(t.order_col) +
                                                       " AS order_id, amount FROM " + std::string(t.alloc) + " WHERE " +
                                                       std::string(t.voucher_col) + " = $1"),
                        voucher_id);
    std::vector<VoucherAllocationRow> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        VoucherAllocationRow a;
        auto line_id = r.get<std::optional<std::string>>(0);
        bool known = false;
        if (line_id)
            for (const auto& l : lines)
                if (l.id == *line_id) known = true;
        // known can be true only when line_id holds a value, so the dereference never meets an
        // empty optional.
        a.line_id = known ? *line_id : fallback;
        a.order_id = r.get<std::string>(1);
        a.amount = r.get<double>(2);
        out.push_back(std::move(a));
    }
    return out;
}

// Reads lines and allocations with one query each, then scans all allocations once per line to
// pick out that line's own. Keys are inserted in alphabetical order, and a Boost.JSON object keeps
// insertion order, so a new key belongs at its sorted place if the output is to stay sorted.
boost::json::array voucher_lines_detail_json(db::Session& s, std::string_view voucher_id,
                                             voucher_kinds::VoucherKind kind) {
    const auto& t = voucher_tables(kind);
    const std::string order_col(t.order_col);
    // The LEFT JOINs keep a line that has no expense code or no order; its joined columns are then
    // NULL and come out as JSON null. The int8 cast matches the std::int64_t that line_no is read
    // as.
    auto lines = s.query(
        db::NamedStatement::shaped(
            "voucher_lines.lines_detail",
            "SELECT l.id, l.line_no::int8, l.line_kind, l.expense_code_id, ec.code AS expense_code,"
            " ec.name AS expense_code_name, l.amount, l." +
                order_col +
                " AS order_id, o.order_no,"
                " l.allocate_to_orders, l.note, l.affects_debt FROM " +
                std::string(t.lines) + " l LEFT JOIN expense_codes ec ON ec.id = l.expense_code_id LEFT JOIN " +
                std::string(t.orders) + " o ON o.id = l." + order_col + " WHERE l.voucher_id = $1 ORDER BY l.line_no"),
        voucher_id);
    // This is an inner join, so order_no always has a value to read below. The ORDER BY fixes the
    // order of the allocations inside each line: by order date, then by creation time.
    auto allocs =
        s.query(db::NamedStatement::shaped(
                    "voucher_lines.allocations_detail",
                    "SELECT a.line_id, a." + order_col + " AS order_id, o.order_no, a.amount FROM " +
                        std::string(t.alloc) + " a JOIN " + std::string(t.orders) + " o ON o.id = a." + order_col +
                        " WHERE a." + std::string(t.voucher_col) + " = $1 ORDER BY o.order_date, o.created_at"),
                voucher_id);
    std::optional<std::string> fallback;
    // Column 11 is affects_debt. The query sorts by line_no, so the match is the debt line with
    // the lowest number.
    for (const auto& r : lines)
        if (r.get<bool>(11)) {
            fallback = r.get<std::string>(0);
            break;
        }
    if (!fallback && !lines.empty()) fallback = lines[0].get<std::string>(0);

    boost::json::array out;
    for (const auto& r : lines) {
        const auto id = r.get<std::string>(0);
        boost::json::array mine;
        for (const auto& a : allocs) {
            auto line_id = a.get<std::optional<std::string>>(0);
            // An allocation without a line id takes the fallback before the comparison, so it
            // shows up under that one line and not under the others.
            if (!line_id) line_id = fallback;
            if (!line_id || *line_id != id) continue;
            boost::json::object o;
            // JSON has no form for NaN or infinity, so amounts go through finite_or_null.
            o["amount"] = core::finite_or_null(a.get<double>(3));
            o["order_id"] = a.get<std::string>(1);
            o["order_no"] = a.get<std::string>(2);
            mine.push_back(std::move(o));
        }
        boost::json::object o;
        o["affects_debt"] = r.get<bool>(11);
        auto list = line_reads_orders_list(r.get<std::optional<std::string>>(9));
        // Null and an empty array stay distinct in the output: a NULL column or unreadable text
        // gives null, a stored [] gives [].
        if (list) {
            boost::json::array ids;
            for (auto& x : *list) ids.emplace_back(x);
            o["allocate_to_orders"] = std::move(ids);
        } else {
            o["allocate_to_orders"] = nullptr;
        }
        o["allocations"] = std::move(mine);
        o["amount"] = core::finite_or_null(r.get<double>(6));
        o["expense_code"] = line_reads_text(r.get<std::optional<std::string>>(4));
        o["expense_code_id"] = line_reads_text(r.get<std::optional<std::string>>(3));
        o["expense_code_name"] = line_reads_text(r.get<std::optional<std::string>>(5));
        o["id"] = id;
        o["line_kind"] = r.get<std::string>(2);
        o["line_no"] = r.get<std::int64_t>(1);
        o["note"] = line_reads_text(r.get<std::optional<std::string>>(10));
        o["order_id"] = line_reads_text(r.get<std::optional<std::string>>(7));
        o["order_no"] = line_reads_text(r.get<std::optional<std::string>>(8));
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace mervane::voucher_lines
