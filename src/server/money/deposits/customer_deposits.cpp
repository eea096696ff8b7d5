/*
 * Reads, on the caller's transaction, what one customer's active received deposits still offer a
 * sale. One path lists price-held lines and converts each to base units before taking off what
 * other orders used; the other lists deposits with money left and attaches their product ids
 * through a second query. Nothing is written here, so the figures hold only as long as the row
 * locks do, and lock_customer_deposits has to run before either read.
 */
#include "money/deposits/customer_deposits.hpp"

#include <unordered_map>

#include "money/deposits/deposit_rules.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::deposits {

namespace {

// Taking the rows in id order matters: two transactions locking the same customer's deposits then
// queue up instead of each holding a row the other waits for.
constexpr db::NamedStatement kDepositsLockCustomerDeposits{
    "deposits.lock_customer_deposits",
    "SELECT id FROM deposits WHERE entity_id = $1 AND direction = 'received' AND status = 'active'"
    " ORDER BY id FOR UPDATE"};
// The subquery adds up what sale order items took from a line, leaving out order $3, so an order
// being saved again is not charged for its own earlier use. A deposit without a hold end passes
// for every date.
constexpr db::NamedStatement kDepositsUsableItems{
    "deposits.usable_items",
    "SELECT di.id, di.deposit_id, di.product_id, di.unit_price, di.quantity, di.unit,"
    " COALESCE((SELECT SUM(i.deposit_base_qty) FROM sale_order_items i"
    "           WHERE i.deposit_item_id = di.id AND i.sale_order_id <> $3), 0)"
    " FROM deposit_items di JOIN deposits d ON d.id = di.deposit_id"
    " WHERE d.entity_id = $1 AND d.direction = 'received' AND d.status = 'active' AND d.remaining > 0.01"
    " AND (d.price_hold_until IS NULL OR d.price_hold_until >= $2)"
    " ORDER BY d.deposit_date, d.created_at, d.id, di.id"};
// This locks oldest first, not by id, so the id order of locking is kept only when
// lock_customer_deposits has already taken these rows.
constexpr db::NamedStatement kDepositsActiveReceived{
    "deposits.active_received", "SELECT id, remaining FROM deposits WHERE entity_id = $1 AND direction = 'received'"
                                " AND status = 'active' AND remaining > 0.01"
                                " ORDER BY deposit_date, created_at, id FOR UPDATE"};
constexpr db::NamedStatement kDepositsActiveReceivedProducts{"deposits.active_received_products",
                                                             "SELECT DISTINCT deposit_id, product_id FROM deposit_items"
                                                             " WHERE deposit_id = ANY($1::text[])"};

}  // namespace

void lock_customer_deposits(db::Session& tx, std::string_view customer_id) {
    tx.query(kDepositsLockCustomerDeposits, customer_id);
}

std::vector<UsableDepositItem> load_usable_deposit_items(db::Session& tx, std::string_view customer_id,
                                                         std::int64_t order_date,
                                                         std::optional<std::string_view> excluded_order) {
    const std::string excluded(excluded_order.value_or(""));
    auto rows = tx.query(kDepositsUsableItems, customer_id, order_date, excluded);
    std::vector<UsableDepositItem> out;
    for (const auto& r : rows) {
        UsableDepositItem item;
        item.id = r.get<std::string>(0);
        item.deposit_id = r.get<std::string>(1);
        item.product_id = r.get<std::string>(2);
        item.unit_price = r.get<double>(3);
        const double quantity = r.get<double>(4);
        auto unit = r.get<std::optional<std::string>>(5);
        double factor = 1;
        // A missing or blank unit leaves the factor at 1 and unit_factor unset.
        if (unit && !core::is_blank(*unit)) {
            auto f = deposit_unit_factor(tx, item.product_id, *unit);
            // Without a factor the quantity cannot be put in base units, so the line is left out
            // rather than counted wrongly.
            if (!f) continue;
            factor = *f;
            item.unit_factor = factor;
        }
        // With 10 units at factor 12 and 30 base units used elsewhere, 10 * 12 - 30 leaves 90.
        item.remaining_base_qty = quantity * factor - r.get<double>(6);
        // The small threshold drops used-up lines whose subtraction left only floating-point
        // residue.
        if (item.remaining_base_qty <= 1e-9) continue;
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<ReceivedDeposit> active_received_deposits(db::Session& tx, std::string_view customer_id) {
    std::vector<ReceivedDeposit> out;
    for (const auto& r : tx.query(kDepositsActiveReceived, customer_id))
        out.push_back(ReceivedDeposit{r.get<std::string>(0), r.get<double>(1), {}});
    if (out.empty()) return out;
    std::vector<std::string> ids;
    for (const auto& d : out) ids.push_back(d.id);
    std::unordered_map<std::string, std::set<std::string>> products;
    for (const auto& r : tx.query(kDepositsActiveReceivedProducts, ids))
        products[r.get<std::string>(0)].insert(r.get<std::string>(1));
    // A deposit with no lines gets an empty set, because the lookup creates the missing entry.
    for (auto& d : out) d.products = std::move(products[d.id]);
    return out;
}

}  // namespace mervane::deposits
