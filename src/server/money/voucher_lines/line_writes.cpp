/*
 * Stores a voucher's lines by deleting the rows it has and inserting the given ones, so a save
 * never matches old rows with new. Both steps run on the caller's transaction, and a failed insert
 * leaves it to the caller to roll back the delete.
 */
#include "money/voucher_lines/line_writes.hpp"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include "engines/voucher_kinds/voucher_tables.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/session.hpp"

namespace mervane::voucher_lines {

namespace {

// No list becomes SQL NULL, while an engaged empty list becomes the text [].
std::optional<std::string> line_writes_orders_text(const std::optional<std::vector<std::string>>& ids) {
    if (!ids) return std::nullopt;
    boost::json::array a;
    for (const auto& id : *ids) a.emplace_back(id);
    return boost::json::serialize(a);
}

}  // namespace

void save_voucher_lines(db::Session& tx, std::string_view voucher_id, const std::optional<std::string>& entity_id,
                        std::vector<VoucherLine>& lines, voucher_kinds::VoucherKind kind) {
    const auto& t = voucher_tables(kind);
    tx.exec(db::NamedStatement::shaped("voucher_lines.delete_lines",
                                       "DELETE FROM " + std::string(t.lines) + " WHERE voucher_id = $1"),
            voucher_id);
    const std::string insert = "INSERT INTO " + std::string(t.lines) +
                               " (id, voucher_id, line_no, line_kind, expense_code_id, entity_id, amount, " +
                               std::string(t.order_col) +
                               ", allocate_to_orders, note, affects_debt, mirror)"
                               " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, FALSE)";
    // Numbering starts at 1 and follows the vector, so three lines get 1, 2 and 3.
    std::int32_t line_no = 0;
    for (auto& l : lines) {
        // The id is set before the insert, so after an exception the vector may hold ids that were
        // not stored.
        l.id = core::new_ulid();
        ++line_no;
        tx.exec(db::NamedStatement::shaped("voucher_lines.insert_line", insert), l.id, voucher_id, line_no, l.line_kind,
                l.expense_code_id, l.affects_debt ? entity_id : std::optional<std::string>(), l.amount, l.order_id,
                line_writes_orders_text(l.allocate_to_orders), l.note, l.affects_debt);
    }
}

}  // namespace mervane::voucher_lines
