#pragma once
// Debt tags: a receipt or payment whose description carries "#TANGNO" records a
// debt increase without real money, "#GIAMNO" a decrease. The SQL of the debt
// rules tests them with ILIKE; this is the same test for code holding the text.
#include <optional>
#include <string_view>

namespace mervane::debt {

// The description upper-cased with the full Unicode mapping contains
// "#TANGNO"; no description is no tag.
bool has_tangno_tag(std::optional<std::string_view> description);

}  // namespace mervane::debt
