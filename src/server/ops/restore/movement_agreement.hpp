#pragma once
// The stock movements a restored file carries beside its documents. The
// program replays on-hand, costs and marks from the movements, so a movement
// that disagrees with its documents would decide what may be sold and at what
// cost. A file whose movements definitely disagree with the documents they
// name is refused before it becomes the shop's books; where a kind's rule is
// not certain (a unit factor edited since, a cost the program recomputes),
// only what is certain is compared and the rest is left to the rebuild.
#include <string_view>

namespace mervane::db {
class Session;
}  // namespace mervane::db

namespace mervane::restore {

// Inside the restore's transaction, after the rows load and before the swap.
// Throws AppError::bad_request naming the first disagreeing document and
// product (kMovementDisagreesMessage ... kDataKeptTail) when
// - a movement names no document, a kind of document the program never
//   wrote, or a document the file does not hold (unless reversing movements
//   of that document, as older releases wrote when deleting one, cancel it);
// - an opening stock row and its movements differ in product, warehouse,
//   lot, quantity or cost, or either has no counterpart;
// - a sale's or purchase's line has no movement of its product, warehouse,
//   lot and direction, or such a movement has no line (a sale a
//   consignment report generated is left out: the hand-over moved its goods).
// Each movement counts by what it does to the stock (a negative quantity
// moves the other way), so no row slips past as what it is not.
void check_movement_agreement(db::Session& tx);

inline constexpr std::string_view kMovementDisagreesMessage =
    "File sao lưu có dòng xuất nhập kho không khớp chứng từ nên KHÔNG khôi phục: ";

}  // namespace mervane::restore
