/*
 * Turns a request and the rows already read for it into either a refusal, thrown as an AppError,
 * or a plan of dates and balance changes. The functions touch no database, so the caller supplies
 * the account flags and, for an edit or a delete, both the row read before the locks and the row
 * read under them. Comparing those two rows is what catches a concurrent change.
 */
#include "money/internal_transfers/internal_transfer_plan.hpp"

#include <boost/json/value.hpp>

#include <cmath>

#include "platform/core/app_error.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::internal_transfers_api {

using core::AppError;

namespace {

// Under the locks the row must be the one the save read.
void refuse_moved_internal_transfer(const StoredInternalTransfer& before,
                                    const std::optional<StoredInternalTransfer>& now, std::string_view gone) {
    if (!now) throw AppError::not_found(std::string(gone));
    // The transfer's number takes no part in same_money, only its date, accounts and amount do.
    if (!now->same_money(before)) throw AppError::conflict(std::string(kInternalTransferMoved));
}

void refuse_inactive_transfer_accounts(const TransferAccounts& accounts) {
    if (!accounts.from_active) throw AppError::not_found("Tài khoản chuyển đi không tồn tại hoặc đã ngừng sử dụng");
    if (!accounts.to_active) throw AppError::not_found("Tài khoản nhận không tồn tại hoặc đã ngừng sử dụng");
}

}  // namespace

InternalTransferBody read_internal_transfer_body(const boost::json::value& body) {
    InternalTransferBody b;
    b.req = http::decode_body_value<CreateInternalTransferRequest>(body, "Dữ liệu phiếu chuyển tiền không hợp lệ: ");
    // Only a JSON true confirms; the string "true", the number 1 or a missing key leaves confirmed
    // false.
    if (const auto* o = body.if_object())
        if (const auto* c = o->if_contains("confirm_negative_balance")) b.confirmed = c->is_bool() && c->get_bool();
    return b;
}

void check_internal_transfer_amounts(const CreateInternalTransferRequest& req) {
    // The finite test is needed beside the sign test: NaN <= 0 is false and infinity is above 0,
    // so both would pass the second half alone.
    if (!std::isfinite(req.amount) || req.amount <= 0) throw AppError::bad_request("Số tiền chuyển phải lớn hơn 0");
    if (req.from_account_id == req.to_account_id)
        throw AppError::bad_request("Tài khoản chuyển đi và tài khoản nhận phải khác nhau");
}

InternalTransferPlan plan_create_internal_transfer(const CreateInternalTransferRequest& req,
                                                   const TransferAccounts& accounts, std::int64_t now) {
    check_internal_transfer_amounts(req);
    refuse_inactive_transfer_accounts(accounts);
    // Only the paying account goes down.
    return {req.transfer_date.value_or(now), {req.from_account_id, req.amount}, {}};
}

InternalTransferPlan plan_update_internal_transfer(const CreateInternalTransferRequest& req,
                                                   const StoredInternalTransfer& before,
                                                   const InternalTransferEditContext& ctx) {
    check_internal_transfer_amounts(req);
    refuse_inactive_transfer_accounts(ctx.accounts);
    refuse_moved_internal_transfer(before, ctx.now, kInternalTransferGoneOnEdit);
    InternalTransferPlan plan;
    // An edit without a date keeps the stored one, while a new transfer without a date takes the
    // current time.
    plan.date = req.transfer_date.value_or(before.date);
    // Positive is a gain here, unlike the outflow, where a positive amount is a loss. Changing 300
    // from A to B into 50 from B to C gives A +300, B -300, B -50 and C +50, so B ends 350 lower.
    plan.changes = {{before.from, before.amount},
                    {before.to, -before.amount},
                    {req.from_account_id, -req.amount},
                    {req.to_account_id, req.amount}};
    return plan;
}

InternalTransferPlan plan_delete_internal_transfer(const StoredInternalTransfer& before,
                                                   const std::optional<StoredInternalTransfer>& now) {
    refuse_moved_internal_transfer(before, now, kInternalTransferGone);
    // Only the receiving account goes down when the transfer disappears.
    return {before.date, {before.to, before.amount}, {}};
}

}  // namespace mervane::handlers::internal_transfers_api
