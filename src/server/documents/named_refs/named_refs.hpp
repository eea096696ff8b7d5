#pragma once
// A record that names another (an employee on an order, a product on a
// commission, the manager of a warehouse) checks the named row inside its
// save and holds it (FOR KEY SHARE) until the save ends, so that a user's
// typo is a clear refusal rather than the database's foreign-key failure,
// and a delete running at the same moment waits instead of leaving the
// record pointing at nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::db {
class Session;
}

namespace mervane::named_refs {

enum class RefTable { employee, product, warehouse };

// Holds every row of `ids` that exists until the transaction ends, taking
// them in ascending id order as every writer does (two saves naming the same
// products never wait on each other in a circle), and returns the ids that
// do not exist, sorted and distinct.
std::vector<std::string> hold_named_rows(db::Session& tx, RefTable table, std::vector<std::string> ids);

// True when the row exists; it is then held until the transaction ends.
bool hold_named_row(db::Session& tx, RefTable table, std::string_view id);

// BadRequest "Nhân viên '<id>' không tồn tại" for an employee that does not
// exist; nothing for none.
void require_named_employee(db::Session& tx, const std::optional<std::string>& id);

}  // namespace mervane::named_refs
