#pragma once
// The partner routes written once for customers and suppliers. The resource
// folders decode their own bodies and call these with their kind.
#include <string>
#include <string_view>

#include "masters/partners/partner_kind.hpp"
#include "people/route_table/route_table.hpp"
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::permissions {
class SalesScope;
}

namespace mervane::partners {

// The one SELECT every customer (alias c) or supplier (alias s) is read
// through, with its group, employee in charge (customers) and current debt;
// no WHERE, no ORDER BY. Built once.
const std::string& customer_select_sql();
const std::string& supplier_select_sql();

http::Response list_partners(const state::AppState& st, http::Request& req, const PartnerKind& kind);
http::Response get_partner(const state::AppState& st, http::Request& req, const PartnerKind& kind);
http::Response create_partner(const state::AppState& st, const PartnerKind& kind, const PartnerInput& in);
// A customer write takes the caller's sales scope, asked again under the
// row lock (NotFound with the kind's text outside it).
http::Response update_partner(const state::AppState& st, const std::string& id, const PartnerKind& kind,
                              PartnerInput in, const permissions::SalesScope* scope = nullptr);
// For a customer update by a caller limited to their own customers: the
// customer must be theirs (else NotFound with the kind's text), and the body
// may neither hand it to another employee or to nobody nor take over someone
// else's customer (Forbidden). Suppliers have no one in charge: no check.
void require_partner_owner_write(const state::AppState& st, std::string_view user_id, const PartnerKind& kind,
                                 std::string_view id, const PartnerInput& in);
http::Response delete_partner(const state::AppState& st, const std::string& id, const PartnerKind& kind,
                              const permissions::SalesScope* scope = nullptr);
http::Response check_partner_tax_code(const state::AppState& st, http::Request& req, const PartnerKind& kind);

http::Response list_partner_groups(const state::AppState& st, const PartnerKind& kind);
http::Response create_partner_group(const state::AppState& st, http::Request& req, const PartnerKind& kind);
http::Response update_partner_group(const state::AppState& st, http::Request& req, const PartnerKind& kind);
http::Response delete_partner_group(const state::AppState& st, http::Request& req, const PartnerKind& kind);

// Registers the ten routes of one kind as "list_<word>s", "create_<word>",
// "get_<word>", "update_<word>", "delete_<word>", "check_<word>_tax_code" and
// the four "<verb>_<word>_group(s)" names. Only the create and update handlers
// are the kind's own: they decode its bodies.
void register_partner_handlers(route_table::HandlerRegistry& r, const PartnerKind& kind, std::string_view word,
                               route_table::AppHandler create, route_table::AppHandler update);

}  // namespace mervane::partners
