#pragma once
// The records of the deposit routes: the creation body, the list and preview
// queries, and the deposit row with its lines as the answers carry them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::deposits_api {

// One line of a new deposit; its optional `unit` text is read beside it.
struct CreateDepositItemRequest {
    std::string product_id;
    double quantity = 0;
    double unit_price = 0;
};
MERVANE_RECORD(CreateDepositItemRequest, (product_id, quantity, unit_price))

// POST /api/deposits
struct CreateDepositRequest {
    std::optional<std::int64_t> deposit_date;
    std::optional<std::string> direction;
    std::string entity_id;
    std::optional<std::string> account_id;
    std::optional<double> paid_amount;
    std::vector<CreateDepositItemRequest> items;
    std::optional<std::string> note;
};
MERVANE_RECORD(CreateDepositRequest, (deposit_date, direction, entity_id, account_id, paid_amount, items, note))

struct DepositItemRow {
    std::string id;
    std::string deposit_id;
    std::string product_id;
    std::optional<std::string> product_name;
    double quantity = 0;
    double unit_price = 0;
    double amount = 0;
};
MERVANE_RECORD(DepositItemRow, (id, deposit_id, product_id, product_name, quantity, unit_price, amount))

// One deposit header with its partner's and account's names; items only in
// the detail.
struct DepositRow {
    std::string id;
    std::string deposit_no;
    std::int64_t deposit_date = 0;
    std::string direction;
    std::string entity_id;
    std::optional<std::string> entity_name;
    std::optional<std::string> account_id;
    std::optional<std::string> account_name;
    double total_value = 0;
    double paid_amount = 0;
    double used_amount = 0;
    double remaining = 0;
    std::string status;
    std::optional<std::string> note;
    std::optional<std::string> created_by;
    std::int64_t created_at = 0;
    std::optional<std::vector<DepositItemRow>> items;
    std::optional<std::int64_t> price_hold_until;
};
MERVANE_RECORD(DepositRow,
               (id, deposit_no, deposit_date, direction, entity_id, entity_name, account_id, account_name, total_value,
                paid_amount, used_amount, remaining, status, note, created_by, created_at, items, price_hold_until))

// GET /api/deposits
struct DepositListQuery {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> direction;
    std::optional<std::string> entity_id;
    std::optional<std::string> status;
};
MERVANE_RECORD(DepositListQuery, (page, limit, direction, entity_id, status))

// GET /api/sales/deposit-preview/:customer_id
struct DepositPreviewQuery {
    std::optional<std::int64_t> order_date;
};
MERVANE_RECORD(DepositPreviewQuery, (order_date))

}  // namespace mervane::handlers::deposits_api
