#pragma once
// The three writes of a disposal or a stocktake, written once over the kind:
// POST saves a new document from the body, PUT saves the stored one at :id
// against the version stamp its client last read, DELETE takes it back.
// Bound by the two kinds' routes.cpp, where the body codec instantiates.
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <utility>

#include "auth/current_user.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "platform/http/json_io.hpp"
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"
#include "stock/disposals/stock_doc_lines.hpp"

namespace mervane::handlers::stock_disposals_api {

// The kind's one save, for creation (no target) and update alike.
template <class Body>
using StockDocSave = boost::json::object (*)(db::Pool&, const std::string&, const std::optional<StockDocEditTarget>&,
                                             Body);

template <class Body, const StockDocKind& kind, StockDocSave<Body> save> struct StockDocWrites {
    static http::Response create(const state::AppState& st, http::Request& req) {
        auto user = auth::require_user(st, req);
        auto body = http::json_body<Body>(req);
        return http::json_value_response(save(*st.pool, user.id(), std::nullopt, std::move(body)));
    }

    // A body that does not fit the record is refused with `kind.bad_body`
    // and the member at fault.
    static http::Response update(const state::AppState& st, http::Request& req) {
        auto user = auth::require_user(st, req);
        const std::string id(req.param("id"));
        const auto value = http::json_value_body(req);
        const auto expected = doc_edit::expected_updated_at_from_body(value);
        Body body = http::decode_body_value<Body>(value, kind.bad_body);
        return http::json_value_response(save(*st.pool, user.id(), StockDocEditTarget{id, expected}, std::move(body)));
    }

    static http::Response remove(const state::AppState& st, http::Request& req) {
        auto user = auth::require_user(st, req);
        return http::json_value_response(delete_stock_doc(*st.pool, user.id(), kind, std::string(req.param("id"))));
    }
};

}  // namespace mervane::handlers::stock_disposals_api
