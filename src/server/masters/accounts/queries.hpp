#pragma once
// SQL of the account routes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "masters/accounts/dto.hpp"
#include "platform/core/list_query.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::accounts_api::queries {

// Every account of the list with its balance, all balances summed in one
// grouped statement (not four sums per account).
std::vector<CashAccount> list_accounts(db::Session& s, const core::ActiveListQuery& q);

// One account with its balance; `for_update` locks the row until the
// caller's transaction ends (a voucher naming the account then waits).
std::optional<CashAccount> find_account(db::Session& s, const std::string& id, bool for_update = false);

// Active cash funds below −0.5, ordered by code.
std::vector<NegativeCashEntry> negative_cash_accounts(db::Session& s);

// Receipts, payments, transfers (once each, from or to) and deposits naming
// the account: its vouchers, deposits included although they leave the
// balance alone.
std::int64_t count_vouchers(db::Session& s, const std::string& id);

void insert_account(db::Session& s, const CashAccount& a);
void update_account(db::Session& s, const CashAccount& a);
void deactivate_account(db::Session& s, const std::string& id, std::int64_t now);
std::int64_t delete_account(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::accounts_api::queries
