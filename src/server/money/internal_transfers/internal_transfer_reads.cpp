/*
 * Supplies the database facts that saving an internal transfer is decided on. An edit goes through
 * load_internal_transfer_edit_context, which reads the two accounts and then takes the stored row
 * under a lock, all on one transaction. Either read can also be made alone on a session.
 */
#include "money/internal_transfers/internal_transfer_reads.hpp"

#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::internal_transfers_api {

namespace {

// Each EXISTS yields one boolean, so the result is one row even when neither id is known, which is
// what query_one relies on. An unknown account and an inactive one both read as false.
constexpr db::NamedStatement kInternalTransfersAccountsActive{
    "internal_transfers.accounts_active", "SELECT EXISTS (SELECT 1 FROM accounts WHERE id = $1 AND is_active = TRUE),"
                                          " EXISTS (SELECT 1 FROM accounts WHERE id = $2 AND is_active = TRUE)"};

}  // namespace

TransferAccounts read_transfer_accounts(db::Session& db, const CreateInternalTransferRequest& req) {
    const auto r = db.query_one(kInternalTransfersAccountsActive, req.from_account_id, req.to_account_id);
    return {r.get<bool>(0), r.get<bool>(1)};
}

std::optional<StoredInternalTransfer> read_stored_internal_transfer(db::Session& db, std::string_view id,
                                                                    bool for_update) {
    // FOR UPDATE holds the row only until the surrounding transaction ends, so for_update is of
    // use only inside one.
    auto row = db.query_opt(db::NamedStatement::shaped(
                                "internal_transfers.stored_transfer",
                                std::string("SELECT transfer_date, transfer_no, from_account_id, to_account_id, amount"
                                            " FROM internal_transfers WHERE id = $1") +
                                    (for_update ? " FOR UPDATE" : "")),
                            id);
    if (!row) return std::nullopt;
    return StoredInternalTransfer{row->get<std::int64_t>(0), row->get<std::string>(1), row->get<std::string>(2),
                                  row->get<std::string>(3), row->get<double>(4)};
}

InternalTransferEditContext load_internal_transfer_edit_context(db::Tx& tx, std::string_view id,
                                                                const CreateInternalTransferRequest& req) {
    InternalTransferEditContext ctx;
    ctx.accounts = read_transfer_accounts(tx, req);
    // An unknown id gives no row here, and so nothing to lock.
    ctx.now = read_stored_internal_transfer(tx, id, true);
    return ctx;
}

}  // namespace mervane::handlers::internal_transfers_api
