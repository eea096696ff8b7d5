/*
 * Keeps the fixed table that turns a path segment into an audit label and, for resources with a
 * table, the SQL pieces for a record's reference and amount. Lookups hand out pointers and
 * references into constant static storage, so callers may keep them and never free them. Rows
 * whose last three fields are empty have a label but no record to read, which has_table() reports.
 */
#include "people/audit/audit_entities.hpp"

#include <array>

namespace mervane::audit {
namespace {

// Shared by the masters that have both a code and a name. In SQL a NULL on either side of || makes
// the whole text NULL, which the employees row avoids for its username with COALESCE.
constexpr std::string_view kCodeName = "t.code || ' - ' || t.name";
// For rows that carry only a product_id: the subquery reads the product's code and name, and gives
// NULL when no product matches.
constexpr std::string_view kProductOfRow =
    "(SELECT p.code || ' - ' || p.name FROM products p WHERE p.id = t.product_id)";

// Only these texts are ever joined into the snapshot statement; the record id
// is always bound.
constexpr std::array<AuditEntity, 42> kEntities{{
    {"sales", "Đơn bán", "t.order_no", "t.total", "sale_orders"},
    {"purchases", "Đơn mua", "t.order_no", "t.total", "purchase_orders"},
    {"receipts", "Phiếu thu", "t.receipt_no", "t.amount", "receipts"},
    {"payments", "Phiếu chi", "t.payment_no", "t.amount", "payments"},
    {"quotations", "Báo giá", "t.quote_no", "t.total", "quotations"},
    {"sale-returns", "Phiếu trả hàng bán", "t.return_no", "t.total", "sale_returns"},
    {"purchase-returns", "Phiếu trả hàng mua", "t.return_no", "t.total", "purchase_returns"},
    {"stock-transfers", "Phiếu điều chuyển kho", "t.transfer_no", "NULL", "stock_transfers"},
    {"stock-disposals", "Phiếu xuất huỷ", "t.disposal_no", "t.total_cost", "stock_disposals"},
    {"stock-adjustments", "Phiếu kiểm kê", "t.adjust_no", "NULL", "stock_adjustments"},
    {"internal-transfers", "Phiếu chuyển tiền nội bộ", "t.transfer_no", "t.amount", "internal_transfers"},
    {"deposits", "Phiếu đặt cọc", "t.deposit_no", "t.paid_amount", "deposits"},
    {"debt-nettings", "Phiếu đối trừ công nợ", "t.netting_no", "t.netted_amount", "debt_nettings"},
    {"customers", "Khách hàng", kCodeName, "NULL", "customers"},
    {"suppliers", "Nhà cung cấp", kCodeName, "NULL", "suppliers"},
    {"products", "Hàng hoá", kCodeName, "NULL", "products"},
    {"warehouses", "Kho", kCodeName, "NULL", "warehouses"},
    {"accounts", "Tài khoản tiền", kCodeName, "NULL", "accounts"},
    {"expense-codes", "Loại thu chi", kCodeName, "NULL", "expense_codes"},
    {"employees", "Nhân viên", "COALESCE(t.username, '') || ' - ' || t.full_name", "NULL", "local_users"},
    {"customer-groups", "Nhóm khách hàng", "t.name", "NULL", "customer_groups"},
    {"supplier-groups", "Nhóm nhà cung cấp", "t.name", "NULL", "supplier_groups"},
    {"product-groups", "Nhóm hàng hoá", "t.name", "NULL", "product_groups"},
    {"units", "Đơn vị tính", "t.name", "NULL", "units"},
    {"opening-stocks", "Tồn đầu kỳ", kProductOfRow, "t.quantity * t.unit_cost", "opening_stocks"},
    {"product-commissions", "Hoa hồng sản phẩm", kProductOfRow, "NULL", "product_commissions"},
    {"kpi-tiers", "Bậc hoa hồng doanh thu", "(SELECT u.full_name FROM local_users u WHERE u.id = t.employee_id)",
     "t.revenue_from", "kpi_tiers"},
    {"attachments", "Tệp đính kèm", "t.original_name", "NULL", "attachments"},
    {"units-must-round", "Đơn vị bắt buộc làm tròn", {}, {}, {}},
    {"purchase-order-items", "Dòng đơn mua", {}, {}, {}},
    {"roles", "Vai trò", {}, {}, {}},
    {"permissions", "Phân quyền", {}, {}, {}},
    {"settings", "Cài đặt", {}, {}, {}},
    {"tools", "Công cụ quản trị", {}, {}, {}},
    {"admin", "Công cụ quản trị", {}, {}, {}},
    {"period-locks", "Khoá kỳ", {}, {}, {}},
    {"daily-lock", "Khoá sổ ngày", {}, {}, {}},
    {"tunnel", "Truy cập từ xa", {}, {}, {}},
    {"documents", "Số chứng từ", {}, {}, {}},
    {"active-toggle", "Trạng thái hoạt động", {}, {}, {}},
    {"modules", "Gói dịch vụ", {}, {}, {}},
    {"auth", "Tài khoản", {}, {}, {}},
}};

// Kept out of kEntities because its key spans two path segments: a lookup by the first segment
// alone gives "settings", the shop settings row, so this one has to be asked for by its own
// function.
constexpr AuditEntity kSystemSettings{"settings/system", "Cấu hình hệ thống", {}, {}, {}};

}  // namespace

// The array size is written by hand: a row beyond it does not compile, while a size larger than
// the rows leaves entries with an empty key, which a lookup of "" would then match.
std::span<const AuditEntity> audit_entities() { return kEntities; }

// A linear scan, case-sensitive and without trimming, so "Sales" or "sales/" finds nothing. The
// first match wins, which is why a repeated key would hide the later row.
const AuditEntity* find_audit_entity(std::string_view key) {
    for (const auto& e : kEntities)
        if (e.key == key) return &e;
    return nullptr;
}

const AuditEntity& system_settings_entity() { return kSystemSettings; }

}  // namespace mervane::audit
