#pragma once
// Request and answer records of the routes under /api/accounts. Answer
// records declare their members in ascending order of name: the order the
// interface reads every master-file answer in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::accounts_api {

// One account with its balance, derived from the vouchers on every read. The
// two money figures are null for callers who may not see financial figures.
struct CashAccount {
    std::optional<std::string> bank_account;
    std::string code;
    std::int64_t created_at = 0;
    std::optional<double> current_balance;
    std::string id;
    bool is_active = true;
    std::string name;
    std::optional<double> opening_balance;
    std::string type;
    std::int64_t updated_at = 0;
};
MERVANE_RECORD(CashAccount, (bank_account, code, created_at, current_balance, id, is_active, name, opening_balance,
                             type, updated_at))

struct NegativeCashEntry {
    std::optional<double> balance;
    std::string id;
    std::string name;
};
MERVANE_RECORD(NegativeCashEntry, (balance, id, name))

struct CreateAccountRequest {
    std::optional<std::string> code;
    std::string name;
    std::optional<std::string> type;
    std::optional<std::string> bank_account;
    std::optional<double> opening_balance;
};
MERVANE_RECORD(CreateAccountRequest, (code, name, type, bank_account, opening_balance))

// Absent or null keeps the stored value.
struct UpdateAccountRequest {
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::optional<std::string> bank_account;
    std::optional<double> opening_balance;
    std::optional<bool> is_active;
};
MERVANE_RECORD(UpdateAccountRequest, (code, name, type, bank_account, opening_balance, is_active))

struct AccountAnswer {
    CashAccount data;
};
MERVANE_RECORD(AccountAnswer, (data))

struct AccountListAnswer {
    std::vector<CashAccount> data;
};
MERVANE_RECORD(AccountListAnswer, (data))

struct NegativeCashAnswer {
    std::vector<NegativeCashEntry> data;
};
MERVANE_RECORD(NegativeCashAnswer, (data))

struct UpdatedAccountAnswer {
    CashAccount data;
    std::optional<std::string> notice;
};
MERVANE_RECORD(UpdatedAccountAnswer, (data, notice))

}  // namespace mervane::handlers::accounts_api
