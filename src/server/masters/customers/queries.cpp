/*
 * Runs the lookup of customer names in other people's charge as one named statement, binding the
 * caller's own id first and the name pattern second.
 */
#include "masters/customers/queries.hpp"

#include "platform/db/named_statement.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::customers_api::queries {

namespace {

// IS DISTINCT FROM also keeps customers whose sales_employee_id is NULL; a plain <> would drop
// them.
constexpr db::NamedStatement kColleaguesCustomerNames{
    "customers.colleagues_customer_names",
    "SELECT name FROM customers WHERE is_active AND sales_employee_id IS DISTINCT FROM $1"
    " AND unaccent(btrim(name)) ILIKE unaccent($2)"};

}  // namespace

db::Result colleagues_customer_names(db::Session& s, const std::string& own_id, const std::string& name_pattern) {
    return s.query(kColleaguesCustomerNames, own_id, name_pattern);
}

}  // namespace mervane::handlers::customers_api::queries
