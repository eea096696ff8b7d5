#pragma once
// Product and warehouse names for stock messages. They never fail: a record
// deleted meanwhile (or a failed read) gives a placeholder, so the message
// about the stock is still shown.
#include <string>
#include <string_view>

namespace mervane::db {
class Session;
}

namespace mervane::checks {

struct ProductLabel {
    std::string code;
    std::string name;
    std::string unit;
    bool operator==(const ProductLabel&) const = default;
};

// ("", "(mặt hàng đã xoá)", "") when there is no such product.
ProductLabel product_label(db::Session& db, std::string_view product_id) noexcept;
// "(kho đã xoá)" when there is no such warehouse or its name is NULL.
std::string warehouse_label(db::Session& db, std::string_view warehouse_id) noexcept;

}  // namespace mervane::checks
