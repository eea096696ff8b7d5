/*
 * Turns a partner's documents into the rows of a debt statement. Each document becomes an entry
 * with a signed delta; order_returns does this for an order's returns through return_entry.
 * statement_balance_rows then sorts the entries and carries one balance from the opening row to
 * the closing row. The small helpers supply signs and labels, and no call leaves state behind for
 * the next.
 */
#include "reports/statements.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "platform/core/unicode_space.hpp"

namespace mervane::reports {

boost::json::value statement_number(double x) {
    // JSON has no literal for infinity or NaN.
    if (!std::isfinite(x)) return nullptr;
    return x;
}

std::pair<boost::json::array, double> statement_balance_rows(std::vector<StatementEntry> entries, std::int64_t from,
                                                             std::int64_t to, double opening) {
    std::stable_sort(entries.begin(), entries.end(), [](const StatementEntry& a, const StatementEntry& b) {
        if (a.date != b.date) return a.date < b.date;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.sort_key < b.sort_key;
    });
    // Two edge rows, then one row per entry plus its details: an entry with 2 details adds 3.
    std::size_t n = 2;
    for (const auto& e : entries) n += 1 + e.detail_rows.size();
    boost::json::array rows;
    rows.reserve(n);
    auto edge = [](std::int64_t date, const char* label, const char* type, double balance) {
        boost::json::object o;
        o["amount"] = 0.0;
        o["date"] = date;
        o["label"] = label;
        o["running_balance"] = statement_number(balance);
        o["type"] = type;
        return o;
    };
    rows.push_back(edge(from, "Số dư đầu kỳ", "opening", opening));
    double balance = opening;
    for (auto& e : entries) {
        // Only the entry moves the balance; its detail rows get no running_balance. Opening 100
        // with deltas 50 and -30 gives 150, then 120, and the closing row repeats 120. Once a
        // delta is not finite, every later balance is null.
        balance += e.delta;
        e.row["running_balance"] = statement_number(balance);
        rows.push_back(std::move(e.row));
        for (auto& d : e.detail_rows) rows.push_back(std::move(d));
    }
    rows.push_back(edge(to, "Số dư cuối kỳ", "closing", balance));
    return {std::move(rows), balance};
}

double debt_tag_sign(std::optional<std::string_view> description) {
    const std::string_view text = description.value_or("");
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the server's language out of the match: under Turkish rules the "i" of
    // "#giamno" would become a dotted capital and the tag would be missed.
    u.toUpper(icu::Locale::getRoot());
    std::string upper;
    u.toUTF8String(upper);
    if (upper.find("#TANGNO") != std::string::npos) return 1.0;
    if (upper.find("#GIAMNO") != std::string::npos) return -1.0;
    return 1.0;
}

std::string fee_label(const std::optional<std::string>& setting, int position) {
    const std::string text = setting.value_or("Phí ship|Phí khác");
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto bar = text.find('|', start);
        // For the last piece bar is npos, and substr cuts the oversized count to the rest of the
        // text. Empty pieces are kept so that later fees hold their positions: in "A||C" fee 3 is
        // still "C".
        pieces.emplace_back(core::trim_unicode_space(std::string_view(text).substr(start, bar - start)));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // Positions count from 1. Without the lower bound, 0 would pass the size test and index before
    // the first piece. The default text has two pieces, so position 3 becomes "Phí 3".
    if (position >= 1 && static_cast<std::size_t>(position) <= pieces.size()) return pieces[position - 1];
    return "Phí " + std::to_string(position);
}

std::string netting_label(std::string_view netting_no) {
    return netting_no.substr(0, 3) == "DCN" ? "Điều chỉnh công nợ" : "Đối trừ công nợ";
}

StatementEntry return_entry(std::string_view kind, const StatementReturn& ret, const std::string& order_no,
                            const std::vector<StatementReturnLine>& lines) {
    const bool sale = kind == "sale";
    const std::string type = sale ? "sale_return" : "purchase_return";
    StatementEntry e;
    e.date = ret.return_date;
    // Places the return after entries of rank 0 on the same date.
    e.rank = 1;
    e.sort_key = ret.return_no;
    e.delta = -ret.total;
    e.row["amount"] = statement_number(-ret.total);
    e.row["date"] = ret.return_date;
    e.row["label"] = std::string(sale ? "Khách trả hàng" : "Trả hàng NCC") + " (đơn " + order_no + ")";
    e.row["type"] = type;
    e.row["voucher_no"] = ret.return_no;
    for (const auto& l : lines) {
        boost::json::object d;
        d["amount"] = statement_number(-l.line_total);
        d["label"] = l.product_name;
        d["quantity"] = statement_number(l.quantity);
        d["type"] = type + "_item";
        d["unit_price"] = statement_number(l.price);
        // A detail row carries the product code in the field where its parent has the document
        // number.
        d["voucher_no"] = l.product_code;
        e.detail_rows.push_back(std::move(d));
    }
    return e;
}

OrderReturns order_returns(std::string_view kind, const std::string& order_no, double stored_total,
                           const std::vector<StatementReturn>& returns,
                           const std::unordered_map<std::string, std::vector<StatementReturnLine>>& lines,
                           std::int64_t from, std::int64_t to) {
    // A named vector of the map's value type, so the conditional below yields a reference and
    // copies no lines.
    static const std::vector<StatementReturnLine> none;
    OrderReturns out;
    out.gross_total = stored_total;
    for (const auto& r : returns) {
        // Added before the period test, because the stored total is net of unlisted returns too:
        // 700 stored with returns of 200 and 100 is 1000 gross, even if one of them is skipped.
        out.gross_total += r.total;
        // Booked in another period: that period's statement lists it.
        if (r.ky_tra && (r.return_date < from || r.return_date > to)) continue;
        auto it = lines.find(r.id);
        out.entries.push_back(return_entry(kind, r, order_no, it == lines.end() ? none : it->second));
    }
    return out;
}

}  // namespace mervane::reports
