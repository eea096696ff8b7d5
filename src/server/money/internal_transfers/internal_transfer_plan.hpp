#pragma once
// What a transfer between the shop's own accounts decides, without a
// database: the refusals in the order the saves always gave them, and the
// balance each account loses or gains. The saves read, ask, then write.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/fwd.hpp>

#include "documents/accounts/account_rules.hpp"
#include "money/internal_transfers/dto.hpp"

namespace mervane::handlers::internal_transfers_api {

inline constexpr std::string_view kInternalTransferGone = "Không tìm thấy phiếu chuyển tiền nội bộ";
inline constexpr std::string_view kInternalTransferLabel = "Phiếu chuyển tiền nội bộ";
inline constexpr std::string_view kInternalTransferMoved =
    "Phiếu chuyển tiền nội bộ vừa được người khác sửa — tải lại phiếu rồi thao tác lại.";
// An edit that finds the transfer gone under its locks.
inline constexpr std::string_view kInternalTransferGoneOnEdit =
    "Phiếu chuyển tiền nội bộ không còn (có thể vừa bị người khác xoá) — tải lại danh sách.";

struct InternalTransferBody {
    CreateInternalTransferRequest req;
    bool confirmed = false;
};

InternalTransferBody read_internal_transfer_body(const boost::json::value& body);

// A positive amount between two different accounts.
void check_internal_transfer_amounts(const CreateInternalTransferRequest& req);

struct StoredInternalTransfer {
    std::int64_t date = 0;
    std::string number;
    std::string from;
    std::string to;
    double amount = 0;

    bool same_money(const StoredInternalTransfer& o) const {
        // Exact: any edit in between is a different document to guard.
        return date == o.date && from == o.from && to == o.to && amount == o.amount;
    }
};

// Whether the accounts the body names are active.
struct TransferAccounts {
    bool from_active = false;
    bool to_active = false;
};

// What an edit reads under its locks: the accounts, and the row as it is now.
struct InternalTransferEditContext {
    TransferAccounts accounts;
    std::optional<StoredInternalTransfer> now;
};

// Money leaving one account.
struct TransferOutflow {
    std::string account_id;
    double amount = 0;
};

struct InternalTransferPlan {
    std::int64_t date = 0;
    // The one outflow a new or deleted transfer guards (the paying account of
    // a new one, the receiving account of a deleted one).
    TransferOutflow outflow;
    // Every account's change of an edit: the old transfer undone, the new one done.
    std::vector<accounts::BalanceChange> changes;
};

// Refuses a bad amount or the same account twice, then a paying account,
// then a receiving account that is gone or inactive.
InternalTransferPlan plan_create_internal_transfer(const CreateInternalTransferRequest& req,
                                                   const TransferAccounts& accounts, std::int64_t now);

// The edit of `before` (what the save read before its locks): refuses a bad
// amount, the accounts, then a transfer gone or changed since that read.
InternalTransferPlan plan_update_internal_transfer(const CreateInternalTransferRequest& req,
                                                   const StoredInternalTransfer& before,
                                                   const InternalTransferEditContext& ctx);

// The deletion of `before`: refuses a transfer gone or changed since.
InternalTransferPlan plan_delete_internal_transfer(const StoredInternalTransfer& before,
                                                   const std::optional<StoredInternalTransfer>& now);

}  // namespace mervane::handlers::internal_transfers_api
