#pragma once
// Reading a voucher's lines and allocation rows, on the caller's
// transaction or connection.
#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "money/voucher_lines/voucher_lines.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::voucher_lines {

// The voucher's lines in line_no order; an allocate_to_orders text that is not
// a JSON array of strings reads as none.
std::vector<VoucherLine> load_voucher_lines(db::Session& s, std::string_view voucher_id,
                                            voucher_kinds::VoucherKind kind);

struct VoucherAllocationRow {
    std::string line_id;
    std::string order_id;
    double amount = 0;
};

// The voucher's allocation rows as the database returns them; a row whose
// line_id names none of `lines` (or is NULL) is given the first debt line of
// `lines`, else the first line, else "".
std::vector<VoucherAllocationRow> load_voucher_allocations(db::Session& s, std::string_view voucher_id,
                                                           voucher_kinds::VoucherKind kind,
                                                           const std::vector<VoucherLine>& lines);

// The lines of the detail routes, each with its allocations.
boost::json::array voucher_lines_detail_json(db::Session& s, std::string_view voucher_id,
                                             voucher_kinds::VoucherKind kind);

}  // namespace mervane::voucher_lines
