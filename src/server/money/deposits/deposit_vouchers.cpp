/*
 * Ties cash vouchers to deposits when a voucher is about to be deleted. The guard reads the
 * deposit id out of the voucher's description and throws while that deposit still exists; the undo
 * follows the voucher's refund link, locks the deposit and adds the amount back. The guard only
 * reads, while the undo runs in the caller's transaction, so its change holds only once the caller
 * commits. The undo needs the voucher row still in place, since link and amount come from it.
 */
#include "money/deposits/deposit_vouchers.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <string>

#include "documents/order_settlement.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"

namespace mervane::deposits {
namespace {

constexpr db::NamedStatement kDepositsVoucherDepositNo{"deposits.voucher_deposit_no",
                                                       "SELECT deposit_no FROM deposits WHERE id = $1"};
constexpr db::NamedStatement kDepositsLockDepositNo{"deposits.lock_deposit_no",
                                                    "SELECT deposit_no FROM deposits WHERE id = $1 FOR UPDATE"};

constexpr std::string_view kDepositMarker = "#DEP:";

// True when a white-space character starts at byte `i` of `text`.
bool deposit_voucher_space_at(std::string_view text, std::size_t i) noexcept {
    // Trimming moves the start of the view only when a space stands at byte `i`, so comparing the
    // two data pointers answers the question without decoding characters here.
    const std::string_view rest = text.substr(i);
    return core::trim_unicode_space(rest).data() != rest.data();
}

}  // namespace

std::optional<std::string> deposit_id_in_description(std::string_view description) {
    const auto at = description.find(kDepositMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view piece = description.substr(at + kDepositMarker.size());
    // Cutting at the next marker keeps two ids from running together: "#DEP:d1#DEP:d2" gives "d1",
    // and "#DEP:#DEP:d2" leaves an empty piece, so no id.
    if (auto next = piece.find(kDepositMarker); next != std::string_view::npos) piece = piece.substr(0, next);
    // Leading space goes; the word ends at the first space after it.
    const std::string_view trimmed = core::trim_unicode_space(piece);
    if (trimmed.empty()) return std::nullopt;
    std::size_t end = 0;
    while (end < trimmed.size() && !deposit_voucher_space_at(trimmed, end)) ++end;
    return std::string(trimmed.substr(0, end));
}

void guard_deposit_voucher(db::Session& db, std::string_view voucher_type, std::optional<std::string_view> description,
                           bool is_receipt) {
    if (voucher_type != "deposit" || !description) return;
    const auto id = deposit_id_in_description(*description);
    if (!id) return;
    auto row = db.query_opt(kDepositsVoucherDepositNo, *id);
    // A deposit removed some other way leaves an ordinary voucher behind.
    if (!row) return;
    auto no = row->get<std::string>(0);
    auto message = fmt::format(
        "{} này sinh tự động từ phiếu đặt cọc {} — không xoá ở đây (cọc sẽ lệch với quỹ). Muốn huỷ: vào Thu chi – "
        "Tài chính › Đặt cọc, mở {} rồi Xoá — {} đi kèm tự xoá theo.",
        is_receipt ? "Phiếu thu" : "Phiếu chi", no, no, is_receipt ? "phiếu thu" : "phiếu chi");
    throw core::AppError::blocked(std::move(message), {core::new_doc_ref("deposit", *id, no)});
}

std::optional<RestoredDeposit> undo_deposit_refund(db::Tx& tx, const doc_tables::DocTable& table,
                                                   std::string_view voucher_id) {
    // Compares addresses, not contents, so even an equal copy of one of the two constants is
    // rejected before its name is put into the SQL text.
    if (&table != &doc_tables::kReceipts && &table != &doc_tables::kPayments)
        throw std::logic_error("undo_deposit_refund: not a voucher table");
    auto voucher = tx.query_opt(
        db::NamedStatement::shaped("deposits.refund_voucher",
                                   fmt::format("SELECT refund_deposit_id, amount FROM {} WHERE id = $1", table.table)),
        voucher_id);
    if (!voucher) return std::nullopt;
    auto deposit_id = voucher->get<std::optional<std::string>>(0);
    if (!deposit_id) return std::nullopt;
    const double amount = voucher->get<double>(1);
    // Lock, then read: a refund or sale spending this deposit now waits for
    // the delete's commit and then sees the restored remaining.
    auto deposit = tx.query_opt(kDepositsLockDepositNo, *deposit_id);
    if (!deposit) return std::nullopt;
    // With 700000 remaining and a refund voucher of 300000, the deposit holds 1000000 again and
    // that new figure is returned.
    const double remaining = documents::restore_deposit(tx, *deposit_id, amount);
    return RestoredDeposit{deposit->get<std::string>(0), remaining};
}

}  // namespace mervane::deposits
