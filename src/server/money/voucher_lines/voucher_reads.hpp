#pragma once
// The list and the detail of receipts and payments: one description of each
// kind's tables and names drives both reads.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "money/voucher_lines/voucher_lines.hpp"
#include "money/voucher_lines/voucher_plan.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"

namespace mervane::shop_settings {
class ShopSettings;
}
namespace mervane::db {
class Row;
class Session;
}  // namespace mervane::db

namespace mervane::voucher_lines {

struct VoucherReadKind {
    voucher_kinds::VoucherKind kind;
    std::string_view table;          // receipts
    std::string_view alias;          // r
    std::string_view type_column;    // receipt_type
    std::string_view number_column;  // receipt_no
    std::string_view date_column;    // receipt_date
    // The header row: SELECT ... FROM <table> <alias> with its joins (c for
    // customers, s for suppliers among them); a WHERE clause follows it.
    std::string_view row_sql;
    core::SortWhitelist sort_columns;
    // The orders the voucher is allocated to, $1 the voucher id.
    std::string_view allocations_sql;
    // The condition of the expense-code filter with ${0} its parameter; empty
    // when the kind has no such filter.
    std::string_view expense_code_filter;
    std::string_view not_found;  // "Không tìm thấy phiếu thu"
    // The condition that keeps a voucher within a salesperson's own sales,
    // with ${0} the salesperson's id; empty when the kind has no such scope.
    std::string_view sales_scope_filter = {};
};

struct VoucherListFilter {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<std::string> account_id;
    std::optional<std::string> voucher_type;
    std::optional<std::string> entity_id;
    std::optional<std::string> expense_code_id;
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
    // Set for a caller limited to their own sales (permissions/sales_scope):
    // the list keeps to the kind's sales_scope_filter.
    std::optional<std::string> sales_scope_of = {};
};

// One header row as the routes answer it.
using VoucherRowJson = boost::json::object (*)(const db::Row&);

// One page of headers, answered {data, limit, page, total}: 20 rows a page by
// default, at most 100; a negative limit is an empty page with the true
// total, and a page far out saturates its offset instead of overflowing.
// Newest first unless a whitelisted column is asked for.
core::Page<boost::json::value> list_vouchers(db::Session& c, const VoucherReadKind& kind, const VoucherListFilter& q,
                                             VoucherRowJson row_json);
// {data: the header row with allocate_to_orders, lines and updated_at};
// NotFound with the kind's text.
boost::json::value voucher_detail(db::Session& c, const VoucherReadKind& kind, std::string_view id,
                                  VoucherRowJson row_json);

// Everything a save decides on, read once on its transaction after the locks
// (and, on an edit, after the row and its stamp were checked): the stored
// version's stamp, lines, allocation rows and automatic-credit orders; the
// supplier's debt when the overpay question is asked; the balances of the
// accounts the save leaves poorer while block_negative_cash is on
// (plan_asks_supplier_overpay, plan_balance_losses).
VoucherContext load_voucher_context(db::Session& tx, const VoucherSaveRequest& request,
                                    const std::optional<VoucherSnapshot>& stored,
                                    const shop_settings::ShopSettings& shop);

}  // namespace mervane::voucher_lines
