#pragma once
// What a sale takes from the customer's received deposits: the row locks that
// make two orders of one customer use held quantities and deposit money one
// after the other, the price-held lines still free, and the deposits with
// money left. Everything runs on the saving transaction.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::db {
class Session;
}

namespace mervane::deposits {

// A price-held deposit line with what is still free of it, in base units.
struct UsableDepositItem {
    std::string id;
    std::string deposit_id;
    std::string product_id;
    double unit_price = 0;
    std::optional<double> unit_factor;  // none: the line has no unit of its own
    double remaining_base_qty = 0;
};

struct ReceivedDeposit {
    std::string id;
    double remaining = 0;
    std::set<std::string> products;
};

// Locks the customer's active received deposits, by id, before anything of
// them is read.
void lock_customer_deposits(db::Session& tx, std::string_view customer_id);
// Price-held deposit lines usable on the date, oldest deposit first, with the
// other orders' use deducted.
std::vector<UsableDepositItem> load_usable_deposit_items(db::Session& tx, std::string_view customer_id,
                                                         std::int64_t order_date,
                                                         std::optional<std::string_view> excluded_order);
// Active received deposits with more than 0.01 left, oldest first, locked,
// each with the products its lines name.
std::vector<ReceivedDeposit> active_received_deposits(db::Session& tx, std::string_view customer_id);

}  // namespace mervane::deposits
