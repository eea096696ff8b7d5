#pragma once
// The business document tables, as every shared rule that writes their names
// into SQL text knows them: the doc type the API and the stock ledger use, the
// table, its number and date columns, the number prefix(es) and, for the
// documents that move stock, the name used in messages. Table and column names
// reach SQL only from these constants, never from a request.
#include <optional>
#include <string_view>

namespace mervane::doc_tables {

struct DocTable {
    std::string_view doc_type;
    std::string_view table;
    std::string_view number_column;
    std::string_view date_column;
    std::string_view prefix;
    std::string_view second_prefix;  // "" when the table has one series
    std::string_view stock_label;    // "" for documents that never move stock
};

inline constexpr DocTable kSaleOrders{"sale", "sale_orders", "order_no", "order_date", "BH", "", "đơn bán"};
inline constexpr DocTable kPurchaseOrders{"purchase", "purchase_orders", "order_no", "order_date", "MH", "", "đơn mua"};
inline constexpr DocTable kReceipts{"receipt", "receipts", "receipt_no", "receipt_date", "PT", "", ""};
inline constexpr DocTable kPayments{"payment", "payments", "payment_no", "payment_date", "PC", "", ""};
inline constexpr DocTable kDeposits{"deposit", "deposits", "deposit_no", "deposit_date", "COC", "", ""};
inline constexpr DocTable kStockTransfers{"transfer", "stock_transfers", "transfer_no", "transfer_date", "DC",
                                          "",         "phiếu chuyển kho"};
inline constexpr DocTable kStockDisposals{"disposal", "stock_disposals", "disposal_no", "disposal_date", "XH",
                                          "",         "phiếu xuất huỷ"};
inline constexpr DocTable kQuotations{"quotation", "quotations", "quote_no", "quote_date", "BG", "", ""};
inline constexpr DocTable kStockAdjustments{"adjustment", "stock_adjustments", "adjust_no", "adjust_date", "KK",
                                            "",           "phiếu kiểm kê"};
inline constexpr DocTable kSaleReturns{"sale_return",         "sale_returns", "return_no", "return_date", "TH", "",
                                       "phiếu khách trả hàng"};
inline constexpr DocTable kPurchaseReturns{
    "purchase_return", "purchase_returns", "return_no", "return_date", "TP", "", "phiếu trả hàng NCC"};
// Debt nettings (DTR) and debt adjustments (DCN) share one table.
inline constexpr DocTable kDebtNettings{
    "debt_netting", "debt_nettings", "netting_no", "netting_date", "DTR", "DCN", ""};
inline constexpr DocTable kInternalTransfers{
    "internal_transfer", "internal_transfers", "transfer_no", "transfer_date", "CKN", "", ""};

// Every table above, once.
inline constexpr const DocTable* kAllDocTables[] = {
    &kSaleOrders,      &kPurchaseOrders, &kReceipts,          &kPayments,         &kDeposits,
    &kStockTransfers,  &kStockDisposals, &kQuotations,        &kStockAdjustments, &kSaleReturns,
    &kPurchaseReturns, &kDebtNettings,   &kInternalTransfers,
};

// By doc type, exact and case-sensitive.
const DocTable* by_doc_type(std::string_view doc_type) noexcept;
// By table name, exact.
const DocTable* by_table(std::string_view table) noexcept;

}  // namespace mervane::doc_tables
