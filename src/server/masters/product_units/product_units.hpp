#pragma once
// The unit lines of a product and the rules every writer of them shares.
// Document lines store their unit as plain text, so a unit that stored
// documents use can neither leave its product nor change its factor: the
// quantities and costs on those documents were converted with the old one.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json_codec.hpp"
#include "platform/core/record.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::product_units {

// One unit line of a request body; a member left out takes the value below.
struct ProductUnitInput {
    std::string unit_name;
    double conversion_factor = 0;
    double unit_price = 0;
    bool is_base = false;
};
MERVANE_RECORD(ProductUnitInput, (unit_name, conversion_factor, unit_price, is_base))
constexpr core::MemberRule mervane_member_rule(const ProductUnitInput*, std::string_view) {
    return core::MemberRule{.defaulted = true, .may_end_array = true};
}

// Throws AppError BadRequest with the message of the first rule a line breaks,
// lines taken in order (names trimmed and compared lower-cased; blank names
// skipped): a factor that is not a finite number above 0, a name given twice,
// a line that is not the base line but carries the base unit's name, a second
// base line, a base line named otherwise than the base unit, a base line
// whose factor is not 1. An empty list, or one without a base line, is valid.
void validate_product_units(const std::vector<ProductUnitInput>& units, std::string_view base_unit);

// Every ordinary table of the current schema with both a `product_id` and a
// `unit` column (the document line tables), sorted by name. Read from the
// catalogue each time, so a line table added later is covered. A failed read
// throws db::Error.
std::vector<std::string> unit_line_tables(db::Session& db);

// Whether some row of those tables has this product and exactly this unit
// text (no trimming, no case folding); stops at the first table that has one.
// Runs on the caller's session and sees what it sees. A failed read throws db::Error.
bool product_unit_in_use(db::Session& db, const std::vector<std::string>& tables, std::string_view product_id,
                         std::string_view unit_name);

// The refusals of removing a used unit and of changing its factor.
std::string unit_in_use_removal_message(std::string_view unit_name);
std::string unit_in_use_factor_message(std::string_view unit_name);

// Reconciling a product's stored unit rows with the lines of an update.
struct StoredUnit {
    std::string id;
    std::string unit_name;
    double conversion_factor = 0;
};
struct UnitRowUpdate {
    std::string id;
    double conversion_factor = 0;
    double unit_price = 0;
    bool is_base = false;
};
struct UnitPlan {
    std::vector<std::string> delete_ids;    // in stored order
    std::vector<ProductUnitInput> inserts;  // trimmed names, in body order
    std::vector<UnitRowUpdate> updates;     // in body order
};

// The pure core of the reconciliation. Stored rows that no requested line
// names (byte for byte, after trimming the requested name) are removed, each
// first asked `in_use` (a Conflict with the removal message when used);
// requested lines that match stored rows update them, and when a factor moves
// by more than 1e-9 `in_use` is asked first (a Conflict with the factor
// message); other lines are inserted. Removals are decided before any other
// line, so a refusal names the first used unit the body drops.
template <class InUse>
UnitPlan plan_unit_reconciliation(const std::vector<StoredUnit>& stored, const std::vector<ProductUnitInput>& requested,
                                  InUse&& in_use);

}  // namespace mervane::product_units

#include "masters/product_units/unit_plan.ipp"
