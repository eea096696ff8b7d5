#include "handlers/active_toggle/partner_debt.hpp"

#include "core/failure.hpp"

namespace mervane::handlers::active_toggle {

// The shared debt expressions live in the debt module; until it is linked in,
// switching a partner off fails loudly (a 500 with this text in the log)
// rather than letting a partner with debt through.
std::string customer_debt_statement() { throw core::Failure("customer debt statement is not available"); }
std::string supplier_debt_statement() { throw core::Failure("supplier debt statement is not available"); }

}  // namespace mervane::handlers::active_toggle
