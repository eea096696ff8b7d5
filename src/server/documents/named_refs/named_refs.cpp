#include "documents/named_refs/named_refs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "platform/core/app_error.hpp"
#include "platform/core/sorted_distinct.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::named_refs {

namespace {

// Key-share row locks: a delete of the row (which locks it for update)
// waits until the write ends, while other saves naming it go on.
std::string_view hold_rows_sql(RefTable table) {
    switch (table) {
        case RefTable::employee:
            return "SELECT id FROM local_users WHERE id = ANY($1::text[]) ORDER BY id FOR KEY SHARE";
        case RefTable::product: return "SELECT id FROM products WHERE id = ANY($1::text[]) ORDER BY id FOR KEY SHARE";
        case RefTable::warehouse:
            return "SELECT id FROM warehouses WHERE id = ANY($1::text[]) ORDER BY id FOR KEY SHARE";
    }
    return {};
}

}  // namespace

std::vector<std::string> hold_named_rows(db::Session& tx, RefTable table, std::vector<std::string> ids) {
    ids = core::sorted_distinct(std::move(ids));
    if (ids.empty()) return ids;
    std::vector<std::string> held;
    for (const auto& row :
         tx.query(db::NamedStatement::shaped("named_refs.hold_named_rows", hold_rows_sql(table)), ids))
        held.push_back(row.get<std::string>(0));
    // The database orders by its own collation; the difference is taken in
    // byte order.
    held = core::sorted_distinct(std::move(held));
    std::vector<std::string> missing;
    std::set_difference(ids.begin(), ids.end(), held.begin(), held.end(), std::back_inserter(missing));
    return missing;
}

bool hold_named_row(db::Session& tx, RefTable table, std::string_view id) {
    return hold_named_rows(tx, table, {std::string(id)}).empty();
}

void require_named_employee(db::Session& tx, const std::optional<std::string>& id) {
    if (id && !hold_named_row(tx, RefTable::employee, *id))
        throw core::AppError::bad_request(fmt::format("Nhân viên '{}' không tồn tại", *id));
}

}  // namespace mervane::named_refs
