#include "documents/named_refs/named_refs.hpp"

#include <fmt/format.h>

#include "platform/core/app_error.hpp"
#include "platform/db/session.hpp"

namespace mervane::named_refs {

bool hold_named_row(db::Session& tx, RefTable table, std::string_view id) {
    switch (table) {
        case RefTable::employee:
            return tx.query_opt("SELECT 1 FROM local_users WHERE id = $1 FOR KEY SHARE", id).has_value();
        case RefTable::product:
            return tx.query_opt("SELECT 1 FROM products WHERE id = $1 FOR KEY SHARE", id).has_value();
        case RefTable::warehouse:
            return tx.query_opt("SELECT 1 FROM warehouses WHERE id = $1 FOR KEY SHARE", id).has_value();
    }
    return false;
}

void require_named_employee(db::Session& tx, const std::optional<std::string>& id) {
    if (id && !hold_named_row(tx, RefTable::employee, *id))
        throw core::AppError::bad_request(fmt::format("Nhân viên '{}' không tồn tại", *id));
}

}  // namespace mervane::named_refs
