#pragma once
// SQL of the customer routes of their own (the partner routes keep theirs).
#include <string>

#include "platform/db/result.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::customers_api::queries {

// The names of active customers in another's charge (or nobody's) whose
// trimmed name matches the LIKE pattern, accents ignored.
db::Result colleagues_customer_names(db::Session& s, const std::string& own_id, const std::string& name_pattern);

}  // namespace mervane::handlers::customers_api::queries
