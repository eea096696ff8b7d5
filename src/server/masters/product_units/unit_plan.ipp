// The template body of plan_unit_reconciliation; included by product_units.hpp only.
#include <cmath>

#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::product_units {

template <class InUse>
UnitPlan plan_unit_reconciliation(const std::vector<StoredUnit>& stored, const std::vector<ProductUnitInput>& requested,
                                  InUse&& in_use) {
    std::vector<ProductUnitInput> lines;
    for (const auto& r : requested) {
        ProductUnitInput line = r;
        line.unit_name = core::trimmed(r.unit_name);
        if (!line.unit_name.empty()) lines.push_back(std::move(line));
    }
    UnitPlan plan;
    for (const auto& s : stored) {
        bool named = false;
        for (const auto& l : lines)
            if (l.unit_name == s.unit_name) named = true;
        if (named) continue;
        if (in_use(s.unit_name)) throw core::AppError::conflict(unit_in_use_removal_message(s.unit_name));
        plan.delete_ids.push_back(s.id);
    }
    for (const auto& l : lines) {
        std::vector<const StoredUnit*> rows;
        for (const auto& s : stored)
            if (s.unit_name == l.unit_name) rows.push_back(&s);
        if (rows.empty()) {
            plan.inserts.push_back(l);
            continue;
        }
        bool factor_moves = false;
        for (const auto* s : rows)
            if (!(std::fabs(s->conversion_factor - l.conversion_factor) <= 1e-9)) factor_moves = true;
        if (factor_moves && in_use(l.unit_name))
            throw core::AppError::conflict(unit_in_use_factor_message(l.unit_name));
        for (const auto* s : rows) plan.updates.push_back({s->id, l.conversion_factor, l.unit_price, l.is_base});
    }
    return plan;
}

}  // namespace mervane::product_units
