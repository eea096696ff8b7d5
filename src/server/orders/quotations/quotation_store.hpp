#pragma once
// The SQL of quotations that more than one route runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orders/quotations/dto.hpp"
#include "orders/quotations/quotation_rules.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::quotations_api {

// The lines in request order with their computed amounts, in one statement;
// sort_order is the line's own or its position.
void insert_quotation_items(db::Session& tx, std::string_view quotation_id, const std::vector<QuotationItemDto>& lines,
                            const std::vector<QuotationLineAmounts>& amounts);

// Holds the products the lines name against deletion until the transaction
// ends (a key-share lock, which a product delete's row lock waits for and
// which waits for one), then refuses with NotFound "Hàng hoá của dòng báo giá
// không tồn tại" when one of them is gone: a product deleted while the
// quotation was being saved is answered, never left to the foreign key.
void lock_quotation_products(db::Session& tx, const std::vector<QuotationItemDto>& lines);

// NotFound "Khách hàng không tồn tại hoặc đã ngừng giao dịch" unless the id
// (compared as sent) names an active customer.
void require_active_quotation_customer(db::Session& db, const std::string& customer_id);

// BadRequest naming the field unless each id given names its row: the
// employee an account ("Nhân viên '{}' không tồn tại"), the warehouse an
// active warehouse, as a sale order requires ("Kho '{}' không tồn tại hoặc đã
// ngừng sử dụng", with its name, or the id sent when there is none). The rows
// are key-share locked until `tx` ends: neither can go before the quotation
// naming it is written.
void require_quotation_parties(db::Session& tx, const std::optional<std::string>& employee_id,
                               const std::optional<std::string>& warehouse_id);

}  // namespace mervane::handlers::quotations_api
