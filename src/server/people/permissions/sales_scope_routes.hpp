#pragma once
// Every API route as the sales scope sees it: the routes that read, write,
// link to or create a sales record and the rule each takes, and the route
// groups that touch none (or that only an owner or administrator, or the
// holder of a right that includes the all-sales right, may call). A test
// walks the route table against these lists, so a new route cannot be added
// without saying how the scope applies to it.
#include <string_view>
#include <vector>

namespace mervane::permissions {

// How a route meets the scope.
enum class ScopeUse {
    filter,        // a list or report: only the caller's own records and figures
    by_id,         // the record its path names: NotFound with the route's text outside the scope
    links,         // a write naming records in its body: Forbidden when one is a colleague's
    by_id_links,   // both: the record of its path and the records its body names
};

struct ScopedRoute {
    std::string_view method;  // GET, POST, PUT, DELETE
    std::string_view path;    // as in the route table
    ScopeUse use;
};

// The routes that take the sales scope.
const std::vector<ScopedRoute>& sales_scope_routes();

// A route group outside the scope, by path prefix (plain bytes), and why.
struct UnscopedRoutes {
    std::string_view prefix;
    std::string_view why;
};
const std::vector<UnscopedRoutes>& routes_outside_sales_scope();

}  // namespace mervane::permissions
