#pragma once
// Replaying a stock position from its ledger: quantity and moving-average
// cost after each movement, with the closing costs of closed months (anchors)
// taking over once the replay passes a month's end while stock is on hand.
// Pure: rows in, positions out; the SQL that feeds them lives beside.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/inventory_ledger.hpp"

namespace mervane::cost_replay {

// Quantities at or below this count as no stock; final quantities whose size
// is below it are stored as 0.
inline constexpr double kOnHand = 1e-9;

struct Position {
    double quantity = 0;
    double avg_cost = 0;
    bool operator==(const Position&) const = default;
};

// "transfer" and "transfer_reverse" exactly: movements between warehouses
// that must not re-average a company-wide cost.
bool is_transfer_ref_type(std::string_view ref_type) noexcept;

// Walks a list of anchors (ascending) alongside a replay.
class AnchorCursor {
public:
    AnchorCursor() = default;
    explicit AnchorCursor(const std::vector<db::PeriodAnchor>* anchors) noexcept : anchors_(anchors) {}
    // Consumes every anchor whose month ended strictly before `date`: each
    // sets the average while the quantity is above kOnHand, else does nothing.
    void pass_before(std::int64_t date, Position& p) noexcept;
    // Consumes the rest (the last one wins while stock is on hand).
    void pass_all(Position& p) noexcept;

private:
    void consume(Position& p) noexcept;
    const std::vector<db::PeriodAnchor>* anchors_ = nullptr;
    std::size_t next_ = 0;
};

// One key's position after its whole ledger (rows in replay order) and every
// anchor; a final quantity below kOnHand in size is 0.
Position replay_key(const std::vector<db::LedgerRow>& rows, const std::vector<db::PeriodAnchor>& anchors);

// replay_key going on from `from`: the key's state after its movements dated
// up to `after` and its anchors of months ending up to then (a month set's
// row). `rows` are its movements dated after `after`; its anchors up to
// `after` are passed already and left out here. Gives what replay_key over
// the whole ledger gives, bit for bit.
Position replay_key_after(Position from, std::int64_t after, const std::vector<db::LedgerRow>& rows,
                          const std::vector<db::PeriodAnchor>& anchors);

// A lot-less movement of one product in any warehouse, for company-wide costing.
struct CompanyMovement {
    std::string warehouse_id;
    std::int64_t d = 0;
    std::string t;  // effective direction
    double q = 0;   // effective quantity
    double unit_cost = 0;
    std::string ref_type;
};

struct CompanyPosition {
    double quantity = 0;
    double avg_cost = 0;
    std::map<std::string, double> warehouse_quantities;  // every warehouse the ledger touched
    bool operator==(const CompanyPosition&) const = default;
};

// The company-wide position of one product: transfers move quantity between
// warehouse entries only; everything else moves the one company position.
class CompanyReplay {
public:
    explicit CompanyReplay(const std::vector<db::PeriodAnchor>* anchors) noexcept : anchors_(anchors) {}
    void apply(std::string_view warehouse_id, std::int64_t d, std::string_view t, double q, double unit_cost,
               std::string_view ref_type);
    // Consumes the remaining anchors and clears float dust from the quantities.
    CompanyPosition finish();
    // The running position (before finish): what an outbound row costs now.
    const Position& position() const noexcept { return position_; }

private:
    AnchorCursor anchors_;
    Position position_;
    std::map<std::string, double, std::less<>> warehouses_;
};

CompanyPosition replay_company(const std::vector<CompanyMovement>& rows, const std::vector<db::PeriodAnchor>& anchors);

}  // namespace mervane::cost_replay
