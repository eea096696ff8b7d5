#pragma once
// Checks and prices the lines of a sale order inside its transaction, after
// the stock locks: product, lot, stock on hand, expired lots, the split over
// price-held deposit quantities and the money of every stored line. Shared
// by the creation of an order and the rewrite of its lines; what the rewrite
// trusts from the old lines comes in `StoredLineKeys`.
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/stock_key.hpp"
#include "handlers/sales/queries.hpp"

namespace mervane::handlers::sales_api {

// What the order held before a rewrite: a product made inactive since, or a
// lot expired since, may stay where the order already had it.
// BadRequest "Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({:.4}) — …" for the
// first line whose base quantity is not whole in a unit that must be rounded.
void check_rounding_units(const SaleMasters& m, const std::vector<CreateSaleItemRequest>& lines);

struct StoredLineKeys {
    std::set<core::StockKey> stock_keys;
    std::set<db::StockPositionKey> lot_keys;  // lot trimmed, "" for none
};

struct PricedOrder {
    std::vector<PreparedLine> parts;
    double subtotal = 0;
    double discount_total = 0;
    double vat_total = 0;
};

// Throws the line's refusal (NotFound, BadRequest, NeedsConfirm "lot_expired").
// `stored` is null for a new order. Lines are already normalised.
PricedOrder price_sale_lines(db::Session& tx, const std::vector<CreateSaleItemRequest>& lines,
                             std::string_view order_warehouse, const SaleMasters& masters,
                             const SaleSettings& settings, std::vector<UsableDepositItem>& deposit_items,
                             const SaleConfirmFlags& flags, std::int64_t now, const StoredLineKeys* stored);

}  // namespace mervane::handlers::sales_api
