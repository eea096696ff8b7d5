#pragma once
// Debt statements over plain rows: the lines of one partner's documents,
// their order, and the running balance between an opening and a closing row.
// An order's stored total is net of its returns, so a statement shows the
// order at its gross amount and each return as a line of its own; a return
// booked in its own period (ky_tra) belongs to the period of its date.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mervane::reports {

struct StatementEntry {
    std::int64_t date = 0;
    std::uint8_t rank = 0;  // ordering class of lines on one date
    std::string sort_key;   // the document number, compared byte by byte
    boost::json::object row;
    double delta = 0;  // signed change of the partner's debt
    std::vector<boost::json::object> detail_rows;
};

// Sorted stably by date, rank and number; each line gets the balance after
// it; the closing balance is the opening plus every delta.
std::pair<boost::json::array, double> statement_balance_rows(std::vector<StatementEntry> entries, std::int64_t from,
                                                             std::int64_t to, double opening);

// +1 with "#TANGNO", else -1 with "#GIAMNO", else +1, in any letter case.
double debt_tag_sign(std::optional<std::string_view> description);

// The labels of the three extra fees of a sale: the setting split at "|",
// each piece trimmed; a fee without a piece is "Phí <n>".
std::string fee_label(const std::optional<std::string>& setting, int position);

// "Điều chỉnh công nợ" for numbers starting with "DCN" (case counts), else
// "Đối trừ công nợ".
std::string netting_label(std::string_view netting_no);

// A number as the statements write it: null when not finite.
boost::json::value statement_number(double x);

struct StatementReturnLine {
    std::string product_code, product_name;
    double quantity = 0, price = 0, line_total = 0;
};

struct StatementReturn {
    std::string id, return_no;
    std::int64_t return_date = 0;
    double total = 0;
    bool ky_tra = false;
};

// "sale" is the customer side; any other kind the supplier side.
StatementEntry return_entry(std::string_view kind, const StatementReturn& ret, const std::string& order_no,
                            const std::vector<StatementReturnLine>& lines);

struct OrderReturns {
    double gross_total = 0;
    std::vector<StatementEntry> entries;
};

// The order at its gross amount (stored total plus every return) and the
// returns that belong to this range: all returns without ky_tra, whatever
// their date, and ky_tra returns dated inside it. `returns` in return date
// and number order; `lines` by return id.
OrderReturns order_returns(std::string_view kind, const std::string& order_no, double stored_total,
                           const std::vector<StatementReturn>& returns,
                           const std::unordered_map<std::string, std::vector<StatementReturnLine>>& lines,
                           std::int64_t from, std::int64_t to);

}  // namespace mervane::reports
