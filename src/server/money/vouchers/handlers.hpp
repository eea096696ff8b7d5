#pragma once
// The route functions under /api/receipts and /api/payments, bound by name
// in routes.cpp. Both kinds run through one save over their voucher tables.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::vouchers_api {

http::Response list_receipts(const state::AppState& st, http::Request& req);
http::Response get_receipt(const state::AppState& st, http::Request& req);
http::Response create_receipt(const state::AppState& st, http::Request& req);
http::Response update_receipt(const state::AppState& st, http::Request& req);
http::Response delete_receipt(const state::AppState& st, http::Request& req);

http::Response list_payments(const state::AppState& st, http::Request& req);
http::Response get_payment(const state::AppState& st, http::Request& req);
http::Response create_payment(const state::AppState& st, http::Request& req);
http::Response update_payment(const state::AppState& st, http::Request& req);
http::Response delete_payment(const state::AppState& st, http::Request& req);

// For the routes that open one receipt by id: a caller limited to their own
// sales gets NotFound "Không tìm thấy phiếu thu" for a receipt of a
// colleague's order or customer. A missing receipt is left to the route.
void require_receipt_in_sales_scope(const state::AppState& st, std::string_view user_id, std::string_view id);

}  // namespace mervane::handlers::vouchers_api
