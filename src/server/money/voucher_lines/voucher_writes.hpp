#pragma once
// What the receipt and the payment writes share: the party money keys, the
// header columns a single line fills, the saved answer, the row version, the
// allocation header of a stored voucher, and the whole deletion.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "money/voucher_lines/allocation.hpp"
#include "money/voucher_lines/voucher_guards.hpp"
#include "money/voucher_lines/voucher_lines.hpp"

namespace mervane::db {
class Pool;
class Session;
class Tx;
}  // namespace mervane::db

namespace mervane::write_kit {
struct DocLocks;
}

namespace mervane::permissions {
class SalesScope;
}

namespace mervane::voucher_lines {

// The parties of the vouchers a write touches, named in the write's locks:
// their money keys are taken after the account keys and before the voucher
// row. A voucher without a party names none.
void add_voucher_parties(write_kit::DocLocks& locks, voucher_kinds::VoucherKind kind,
                         std::initializer_list<std::pair<std::string_view, std::optional<std::string>>> parties);

// A voucher of one line keeps that line's order and expense code in its
// header; with several lines the header names neither.
std::optional<std::string> only_line_order(const std::vector<VoucherLine>& lines);
std::optional<std::string> only_line_code(const std::vector<VoucherLine>& lines);

// {"data": {"id": id, "receipt_no" | "payment_no": number}}
boost::json::value voucher_saved_answer(voucher_kinds::VoucherKind kind, const std::string& id,
                                        const std::string& number);

// The stored version stamp: updated_at, else created_at.
std::int64_t voucher_version(db::Session& tx, voucher_kinds::VoucherKind kind, std::string_view id);

AllocationHeader stored_voucher_header(const std::string& id, const VoucherSnapshot& s);

// A deposit's voucher keeps its amount (within half a dong): BadRequest
// naming the deposit screen as the place to change it.
void refuse_deposit_amount_change(double new_amount, double stored_amount);

// The one edit a deposit's voucher takes here: its date, cash account and
// payer or payee, in one transaction (both account keys, the row as read,
// the stamp `expected`, both balances: the money moves from the stored
// account to the new one). Answers like a save.
struct DepositVoucherHeader {
    std::int64_t date = 0;
    std::string account_id;
    std::optional<std::string> payee;
    std::optional<std::int64_t> expected_updated_at;
    bool confirm_negative = false;
    std::string user_id;  // whose daily edit lock the dates are checked against
};
// `shop`: the settings the save read for its request.
boost::json::value save_deposit_voucher_header(db::Pool& pool, const shop_settings::ShopSettings& shop,
                                               voucher_kinds::VoucherKind kind, const std::string& id,
                                               const VoucherSnapshot& stored, const DepositVoucherHeader& header);

// DELETE of a stored voucher: NotFound "Không tìm thấy phiếu thu|chi"; the
// period and daily locks of its date; a deposit's voucher is refused while its
// deposit exists. Then one transaction: the account key, the party key, the
// row (as read), for a receipt the negative-balance question (its money
// leaves the account; `confirm_negative` answers it), the allocations undone,
// a deposit refund given back, the row deleted. Answers {"message": ...}.
// A receipt's delete takes the caller's sales scope, decided again under the
// row lock (NotFound as for a missing receipt).
boost::json::value delete_voucher(db::Pool& pool, const std::string& user_id, voucher_kinds::VoucherKind kind,
                                  const std::string& id, bool confirm_negative,
                                  const permissions::SalesScope* scope = nullptr);

}  // namespace mervane::voucher_lines
