#pragma once
// How a netted amount is spent on the partners' open items: once on the
// customer's open sale orders then opening debt, once on the supplier's open
// purchase orders then opening debt, oldest first, each piece recorded in
// netting_allocations so that it can be taken back exactly. Both run on the
// caller's transaction and neither begins nor ends one.
#include <cstdint>
#include <string_view>

#include <vector>

#include "money/debt_nettings/netting_plan.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::debt_nettings_api {

// Writes the planned pieces: each order settled by the money applied to it,
// each opening debt lowered, every piece recorded. Throws db::Error.
void write_netting_pieces(db::Session& tx, std::string_view netting_id, const std::vector<NettingPiece>& pieces,
                          std::int64_t now);

// Locks the open orders it reads (FOR UPDATE), plans the pieces and writes
// them. Throws db::Error.
void apply_netting_to_orders(db::Session& tx, std::string_view netting_id, std::string_view customer_id,
                             std::string_view supplier_id, double amount, std::int64_t now);

// Gives every piece back and deletes the pieces. An order keeps what others
// paid: its remaining follows its total less what is still paid, so an order
// still paid in full past a lowered total stays "paid". Throws db::Error.
void undo_netting_allocations(db::Session& tx, std::string_view netting_id, std::int64_t now);

}  // namespace mervane::handlers::debt_nettings_api
