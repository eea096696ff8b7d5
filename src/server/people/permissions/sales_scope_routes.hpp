#pragma once
// How a route meets the sales scope, as its declaration says it (the routes
// that read, write, link to or create a sales record and the rule each
// takes, or why a route touches none, or is only for an owner or
// administrator, or the holder of a right that includes the all-sales
// right). A test walks the declarations, so a new route cannot be added
// without saying how the scope applies to it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace mervane::permissions {

// How a route meets the scope.
enum class ScopeUse : std::uint8_t {
    filter,       // a list or report: only the caller's own records and figures
    by_id,        // the record its path names: NotFound with the route's text outside the scope
    links,        // a write naming records in its body: Forbidden when one is a colleague's
    by_id_links,  // both: the record of its path and the records its body names
};

// A declaration's place: the rule it takes, or why it lies outside.
struct SalesScopePlace {
    std::optional<ScopeUse> use;
    std::string_view outside_because;
};

}  // namespace mervane::permissions
