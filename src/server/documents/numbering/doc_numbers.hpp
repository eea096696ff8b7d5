#pragma once
// Document numbers: prefix, year and month, sequence (BH-202501-0001), issued
// from one counter per prefix and month in doc_counters. The counter is kept
// at or above the highest number already stored in the document's own table,
// so imported or renumbered documents never cause a repeat. Every operation
// runs on the caller's transaction: the counter row stays locked until it
// ends, so two saves of one month are numbered one after the other, and a
// rolled-back save gives its number back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/calendar_month.hpp"
#include "platform/doc_tables/doc_tables.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::numbering {

// The last sequence of a scope: the numbering counts stored numbers of 1 to 9
// digits, so a tenth digit would be a number no later allocation sees.
inline constexpr std::int64_t kLastSequence = 999'999'999;

// A save that needs a number past kLastSequence: Conflict with this text, the
// scope and kLastSequence in it.
inline constexpr std::string_view kSeriesFullMessage =
    "Không cấp được số chứng từ mới cho {0} — dãy số {0} đã dùng hết đến số {1}. Lập chứng từ ở tháng khác"
    " hoặc đổi số các phiếu {0}-… rồi thử lại.";

// A prefix and the table whose stored numbers its counter is matched against.
struct NumberSeries {
    std::string_view prefix;
    const doc_tables::DocTable* table;
};

inline constexpr NumberSeries kSaleOrderNumbers{"BH", &doc_tables::kSaleOrders};
inline constexpr NumberSeries kQuotationNumbers{"BG", &doc_tables::kQuotations};
inline constexpr NumberSeries kReceiptNumbers{"PT", &doc_tables::kReceipts};
inline constexpr NumberSeries kPurchaseOrderNumbers{"MH", &doc_tables::kPurchaseOrders};
inline constexpr NumberSeries kPaymentNumbers{"PC", &doc_tables::kPayments};
inline constexpr NumberSeries kSaleReturnNumbers{"TH", &doc_tables::kSaleReturns};
inline constexpr NumberSeries kPurchaseReturnNumbers{"TP", &doc_tables::kPurchaseReturns};
inline constexpr NumberSeries kStockDisposalNumbers{"XH", &doc_tables::kStockDisposals};
inline constexpr NumberSeries kStockAdjustmentNumbers{"KK", &doc_tables::kStockAdjustments};
inline constexpr NumberSeries kStockTransferNumbers{"DC", &doc_tables::kStockTransfers};
inline constexpr NumberSeries kInternalTransferNumbers{"CKN", &doc_tables::kInternalTransfers};
inline constexpr NumberSeries kDebtNettingNumbers{"DTR", &doc_tables::kDebtNettings};
inline constexpr NumberSeries kDebtAdjustmentNumbers{"DCN", &doc_tables::kDebtNettings};
inline constexpr NumberSeries kDepositNumbers{"COC", &doc_tables::kDeposits};

// Every series the program numbers from doc_counters.
inline constexpr std::array<NumberSeries, 14> kAllNumberSeries{
    kSaleOrderNumbers,       kQuotationNumbers,     kReceiptNumbers,          kPurchaseOrderNumbers,
    kPaymentNumbers,         kSaleReturnNumbers,    kPurchaseReturnNumbers,   kStockDisposalNumbers,
    kStockAdjustmentNumbers, kStockTransferNumbers, kInternalTransferNumbers, kDebtNettingNumbers,
    kDebtAdjustmentNumbers,  kDepositNumbers};

// The month a new document is numbered in: the calendar month of its date at
// the shop's UTC+7, the month every date shown and every lock puts it in
// (2025-01-31 17:30 UTC is 01/02 00:30 in the shop: numbered in 202502), or of
// `now` when the document has no date or one outside the calendar. Every
// document kind is numbered through here; stored numbers are never redone.
core::YearMonth numbering_month(std::optional<std::int64_t> doc_date, std::int64_t now);

// "BH-202501"
std::string counter_scope(std::string_view prefix, core::YearMonth month);
// "BH-202501-0001"; 10000 and above in full.
std::string format_doc_no(std::string_view prefix, core::YearMonth month, std::int64_t sequence);

// The next number of the series and month: the larger of counter + 1 and the
// table's highest stored sequence (1 to 9 digits; other numbers ignored) + 1;
// past kLastSequence, AppError Conflict kSeriesFullMessage.
// The table is searched only while the scope is not listed in
// doc_counter_checks (its triggers take a scope off the list when a stored
// number passes the counter or the counter goes back); otherwise the counter
// alone answers. Throws db::Error.
std::string allocate_doc_no(db::Session& tx, const NumberSeries& series, core::YearMonth month);

// allocate_doc_no, then a check that no stored document already carries the
// number; on a clash the counter is brought up to the table and the next
// number tried, five attempts in all. Throws AppError Conflict "Không cấp được
// số chứng từ mới cho {scope} — …" after the fifth clash, db::Error otherwise.
std::string allocate_doc_number(db::Session& tx, const NumberSeries& series, core::YearMonth month);

struct ParsedDocNo {
    std::string scope;
    std::int64_t sequence = 0;
    bool operator==(const ParsedDocNo&) const = default;
};

// Splits prefix-YYYYMM-sequence back into its counter scope and sequence: the
// prefix byte for byte, six ASCII digits, then one or more ASCII digits whose
// value is at most 2,147,483,647 (a longer or larger sequence gives absent,
// never a wrapped value). Pure.
std::optional<ParsedDocNo> parse_doc_no(std::string_view number, std::string_view prefix);

// Raises the counter of `parsed.scope` to at least its sequence and the
// highest in-range sequence stored in the table for that scope; never lowers
// it. Throws db::Error.
void raise_doc_counter(db::Session& tx, const doc_tables::DocTable& table, const ParsedDocNo& parsed);

}  // namespace mervane::numbering
