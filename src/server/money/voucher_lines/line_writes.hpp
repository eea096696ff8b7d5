#pragma once
// Writing a voucher's lines, on the caller's transaction.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/voucher_lines/voucher_lines.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::voucher_lines {

// Replaces every line of the voucher (its mirror line included, for good) by
// `lines`, in order, and gives each its new id. Lines that move no debt carry
// no party. Throws db::Error (a code or order id that does not exist).
void save_voucher_lines(db::Session& tx, std::string_view voucher_id, const std::optional<std::string>& entity_id,
                        std::vector<VoucherLine>& lines, voucher_kinds::VoucherKind kind);

}  // namespace mervane::voucher_lines
