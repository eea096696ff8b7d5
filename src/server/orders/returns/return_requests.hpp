#pragma once
// The bodies that create or replace a return, and the one lot rule applied to
// their lines as soon as they are read: a lot is trimmed, a blank lot is no
// lot, so the checks, stock rows, movements and cost keys name one cell.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json_codec.hpp"
#include "platform/core/record.hpp"

namespace mervane::returns {

struct CreateSaleReturnItemRequest {
    std::string product_id;
    std::optional<std::string> unit;
    double quantity = 0;
    double unit_price = 0;
    std::optional<std::string> warehouse_id;
    std::optional<std::string> lot_serial;
    std::optional<double> vat_pct;
};
MERVANE_RECORD(CreateSaleReturnItemRequest, (product_id, unit, quantity, unit_price, warehouse_id, lot_serial, vat_pct))
// The array form of a line may leave off its VAT rate.
constexpr core::MemberRule mervane_member_rule(const CreateSaleReturnItemRequest*, std::string_view member) {
    core::MemberRule rule;
    rule.may_end_array = member == "vat_pct";
    return rule;
}

struct CreateSaleReturnRequest {
    std::optional<std::int64_t> return_date;
    std::optional<std::string> sale_order_id;
    std::optional<std::string> customer_id;
    std::string warehouse_id;
    std::vector<CreateSaleReturnItemRequest> items;
    std::optional<std::string> note;
};
MERVANE_RECORD(CreateSaleReturnRequest, (return_date, sale_order_id, customer_id, warehouse_id, items, note))

struct CreatePurchaseReturnItemRequest {
    std::string product_id;
    std::optional<std::string> unit;
    double quantity = 0;
    double cost_price = 0;
    std::optional<std::string> warehouse_id;
    std::optional<std::string> lot_serial;
    std::optional<double> vat_pct;
};
MERVANE_RECORD(CreatePurchaseReturnItemRequest,
               (product_id, unit, quantity, cost_price, warehouse_id, lot_serial, vat_pct))
constexpr core::MemberRule mervane_member_rule(const CreatePurchaseReturnItemRequest*, std::string_view member) {
    core::MemberRule rule;
    rule.may_end_array = member == "vat_pct";
    return rule;
}

struct CreatePurchaseReturnRequest {
    std::optional<std::int64_t> return_date;
    std::optional<std::string> purchase_order_id;
    std::optional<std::string> supplier_id;
    std::string warehouse_id;
    std::vector<CreatePurchaseReturnItemRequest> items;
    std::optional<std::string> note;
};
MERVANE_RECORD(CreatePurchaseReturnRequest, (return_date, purchase_order_id, supplier_id, warehouse_id, items, note))

// The list options of both return lists.
struct ReturnListQuery {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> search;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(ReturnListQuery, (page, limit, from_date, to_date, search, sort_by, sort_dir))

// An edit: the stored return's id and the client's copy of its updated_at.
struct ReturnEdit {
    std::string id;
    std::optional<std::int64_t> expected_updated_at;
};

}  // namespace mervane::returns
