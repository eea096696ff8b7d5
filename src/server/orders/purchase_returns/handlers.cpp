// Supplier returns: list, detail, what is returnable, create, edit, delete.
#include "orders/purchase_returns/handlers.hpp"

#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "orders/returns/return_reads.hpp"
#include "orders/returns/return_save.hpp"
#include "platform/core/app_error.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::purchase_returns_api {

using core::AppError;

// The kind passed to the shared return reader selects supplier returns; paging and search come
// from the decoded query parameters.
http::Response list_purchase_returns(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const auto q = http::query_params<returns::ReturnListQuery>(req);
    return http::page_response(returns::list_returns(*st.pool, returns::kPurchaseReturnKind, q));
}

http::Response get_purchase_return(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    return http::json_value_response(returns::return_detail(*st.pool, returns::kPurchaseReturnKind, req.param("id")));
}

// The path parameter here is the id of the purchase order, not of a return.
http::Response get_purchase_returnable(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    return http::json_value_response(returns::purchase_returnable(*st.pool, req.param("purchase_order_id")));
}

// Creating and editing share save_return; the empty last argument is what makes this call a
// creation. The user's id goes along with the save.
http::Response create_purchase_return(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<returns::CreatePurchaseReturnRequest>(req);
    return http::json_value_response(returns::save_return(*st.pool, user.id(), returns::kPurchaseReturnSave,
                                                          returns::return_input(std::move(body)), std::nullopt));
}

// Takes the same body as a creation, plus the updated_at the client expects the return to have.
http::Response update_purchase_return(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    // The body is kept as a JSON value because it is read twice: once for the expected updated_at,
    // which the creation request does not ask for, and once for the return itself.
    const boost::json::value body = http::json_value_body(req);
    const auto expected = doc_edit::expected_updated_at_from_body(body);
    // Decoding by hand puts this prefix before the decoder's message, so the client learns that
    // the return's data was at fault.
    returns::CreatePurchaseReturnRequest request =
        http::decode_body_value<returns::CreatePurchaseReturnRequest>(body, "Dữ liệu phiếu trả không hợp lệ: ");
    // ReturnEdit names the return to replace and carries the expected updated_at into the save,
    // next to the new contents.
    return http::json_value_response(returns::save_return(*st.pool, user.id(), returns::kPurchaseReturnSave,
                                                          returns::return_input(std::move(request)),
                                                          returns::ReturnEdit{id, expected}));
}

// DELETE /api/purchase-returns/:id: the goods come back into stock, the order
// gets the return's total back, the rows go; one transaction.
http::Response delete_purchase_return(const state::AppState& st, http::Request& req) {
    // A return that is already gone is answered with an error, so a repeated delete does not put
    // the goods back twice.
    auto user = auth::require_user(st, req);
    return http::json_value_response(
        returns::delete_return(*st.pool, user.id(), returns::kPurchaseReturnSave, std::string(req.param("id"))));
}

}  // namespace mervane::handlers::purchase_returns_api
