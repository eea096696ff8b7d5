#pragma once
// What the internal transfer saves read to decide: the accounts a body names
// and the stored transfer.
#include <optional>
#include <string>
#include <string_view>

#include "money/internal_transfers/internal_transfer_plan.hpp"

namespace mervane::db {
class Session;
class Tx;
}  // namespace mervane::db

namespace mervane::handlers::internal_transfers_api {

// Whether both accounts exist and are active, in one statement.
TransferAccounts read_transfer_accounts(db::Session& db, const CreateInternalTransferRequest& req);

// The stored transfer; locked to the commit with `for_update`.
std::optional<StoredInternalTransfer> read_stored_internal_transfer(db::Session& db, std::string_view id,
                                                                    bool for_update);

// Under the edit's locks: the accounts it names and its row, locked.
InternalTransferEditContext load_internal_transfer_edit_context(db::Tx& tx, std::string_view id,
                                                                const CreateInternalTransferRequest& req);

}  // namespace mervane::handlers::internal_transfers_api
