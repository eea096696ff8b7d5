/*
 * Resolves the request's lines, then derives from them the total taken from each source, the first
 * source that is short, the head's warehouses and the pairs to lock. Catalogue data and balances
 * are passed in by the caller, and a refused line leaves as an AppError. The later steps take the
 * planned lines as they are, relying on filled-in warehouses and normalized lots.
 */
#include "stock/transfers/transfer_plan.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"

namespace mervane::handlers::stock_transfers_api {

using checks::LotKey;
using core::AppError;

std::vector<TransferLine> plan_transfer_lines(const CreateStockTransferRequest& req, const TransferCatalogue& cat) {
    if (req.items.empty()) throw AppError::bad_request("Phiếu điều chuyển phải có ít nhất 1 dòng");
    const auto header_from = core::non_blank(req.from_warehouse_id);
    const auto header_to = core::non_blank(req.to_warehouse_id);
    std::vector<TransferLine> lines;
    lines.reserve(req.items.size());
    for (const auto& item : req.items) {
        // NaN compares false with <= 0, so the sign test alone would let it through, and infinity
        // too.
        if (!std::isfinite(item.quantity) || item.quantity <= 0)
            throw AppError::bad_request("Số lượng điều chuyển phải lớn hơn 0");
        auto from = core::non_blank(item.from_warehouse_id);
        if (!from) from = header_from;
        if (!from) throw AppError::bad_request("Thiếu kho xuất cho một dòng điều chuyển");
        auto to = core::non_blank(item.to_warehouse_id);
        if (!to) to = header_to;
        if (!to) throw AppError::bad_request("Thiếu kho đích cho một dòng điều chuyển");
        // Compared after the header fallback, so a line that names only a target equal to the
        // header's source is refused as well.
        if (*from == *to) throw AppError::bad_request("Kho nguồn và kho đích phải khác nhau");
        auto product = cat.base_unit.find(item.product_id);
        if (product == cat.base_unit.end())
            throw AppError::bad_request("Hàng hoá trên phiếu điều chuyển không tồn tại");
        auto f = cat.factor.find({item.product_id, item.unit});
        // A pair without a factor counts one to one; 3 of a unit with factor 12 become 36.
        const double base_qty = item.quantity * (f == cat.factor.end() ? 1.0 : f->second);
        // Wholeness is judged on the base quantity, not the typed one: 2.5 at factor 12 is 30 and
        // passes, 2.5 at factor 1 is refused. The tolerance absorbs floating-point noise from the
        // multiplication.
        if (cat.must_round.contains(product->second) && std::fabs(base_qty - std::round(base_qty)) >= 1e-9)
            throw AppError::bad_request(
                fmt::format("Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({}) — đơn vị này bắt buộc làm tròn",
                            product->second, core::format_quantity(base_qty)));
        // The one lot rule of stock documents: trimmed, blank is no lot, so
        // the rows, the movements and the checks all name the same stock.
        lines.push_back({item.product_id, item.unit, std::move(*from), std::move(*to),
                         core::normalize_lot(item.lot_serial), item.quantity, base_qty});
    }
    // An unknown warehouse is the clerk's error, not a failed foreign key.
    for (const auto& l : lines)
        if (!cat.warehouses.contains(l.from_warehouse_id) || !cat.warehouses.contains(l.to_warehouse_id))
            throw AppError::bad_request("Kho trên phiếu điều chuyển không tồn tại");
    return lines;
}

// Lines sharing a source are summed, so two lines of 3 and 4 must find 7 there, though each alone
// might fit. A missing lot is keyed as the empty string.
std::map<LotKey, double> transfer_source_needs(const std::vector<TransferLine>& lines) {
    std::map<LotKey, double> need;
    for (const auto& l : lines)
        need[LotKey{l.product_id, l.from_warehouse_id, l.lot_serial.value_or("")}] += l.base_qty;
    return need;
}

std::optional<TransferShortfall> first_transfer_shortfall(const std::map<LotKey, double>& needs,
                                                          const std::vector<double>& balances) {
    std::size_t at = 0;
    for (const auto& [key, qty] : needs) {
        // Balances are paired by position, so they must be read in the map's key order; at()
        // throws if there are fewer balances than keys.
        const double balance = balances.at(at++);
        // The margin lets a need summed as 0.1 + 0.2 be met by a balance of 0.3.
        if (qty > balance + 1e-9) return TransferShortfall{key, balance, qty};
    }
    return std::nullopt;
}

std::string transfer_shortfall_message(const TransferShortfall& s, const checks::ProductLabel& product,
                                       const std::string& warehouse) {
    return fmt::format(
        "Kho {} không đủ tồn cho hàng {} – {}{} (còn {} {}, cần {} {}). Bật 'Cho phép tồn kho âm' trong Cài "
        "đặt nếu muốn.",
        warehouse, product.code, product.name, s.key.lot.empty() ? std::string() : " lô " + s.key.lot,
        core::format_quantity(s.balance), product.unit, core::format_quantity(s.need), product.unit);
}

std::string header_warehouse_fallback(const std::optional<std::string>& header, const std::vector<TransferLine>& lines,
                                      bool source_side) {
    if (header) return *header;
    if (lines.empty()) return "";
    return source_side ? lines.front().from_warehouse_id : lines.front().to_warehouse_id;
}

// Pairs are added to what the set already holds, and duplicates collapse. A pair carries no lot,
// so two lots of one product in a warehouse share a single entry.
void add_transfer_lock_pairs(const std::vector<TransferLine>& lines, std::set<core::StockKey>& pairs) {
    for (const auto& l : lines) {
        pairs.insert({l.product_id, l.from_warehouse_id});
        pairs.insert({l.product_id, l.to_warehouse_id});
    }
}

}  // namespace mervane::handlers::stock_transfers_api
